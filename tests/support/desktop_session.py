"""A private desktop for tests that read the launcher as a screen reader
does: a folder of the test's own as HOME and runtime folder, a private D-Bus
session with the accessibility bus (at-spi-bus-launcher) and its registry,
and the development game service at the launcher's built-in address, in a
network namespace of the test's own (the caller re-executes itself there
with enter_private_network). Every wait is bounded."""
import json
import os
import shutil
import subprocess
import tempfile
import time

SERVICE_PORT = "47443"  # the launcher's built-in service address is https://localhost:47443
STEP_SECONDS = 90
SKIPPED = 77
NAMESPACE_MARK = "MOONVALE_DESKTOP_IN_NAMESPACE"
SUPPORT = os.path.dirname(os.path.abspath(__file__))


class StepFailed(Exception):
    pass


def enter_private_network(script, arguments):
    """Re-executes `script` with `arguments` in a network namespace of its
    own on a private Xvfb display; returns SKIPPED when no namespace can be
    made (not root), None once inside."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        return None
    if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
        print("skipped: no network namespace of our own (needs root)")
        return SKIPPED
    os.environ[NAMESPACE_MARK] = "1"
    os.execvp("unshare", ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                          os.path.join(SUPPORT, "with-xvfb.sh"), "/usr/bin/python3", os.path.abspath(script),
                          *arguments])


class DesktopSession:
    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.environment = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                                XDG_CONFIG_HOME=os.path.join(folder, "config"),
                                XDG_DATA_HOME=os.path.join(folder, "data"),
                                XDG_CACHE_HOME=os.path.join(folder, "cache"),
                                LOCALAPPDATA=os.path.join(folder, "appdata"),
                                ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
        self.environment.pop("NO_AT_BRIDGE", None)
        self.environment.pop("AT_SPI_BUS_ADDRESS", None)

    def spawn(self, arguments, **options):
        options.setdefault("env", self.environment)
        process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def start_buses(self):
        """The session bus and the accessibility bus; this process joins them."""
        os.makedirs(self.environment["XDG_RUNTIME_DIR"], mode=0o700)
        address = "unix:path=" + os.path.join(self.folder, "session-bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--address=" + address], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = address
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                     "XDG_CACHE_HOME"):
            os.environ[name] = self.environment[name]
        self.wait_for_name("org.freedesktop.DBus")
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        self.wait_for_name("org.a11y.Bus")

    def wait_for_name(self, name):
        def owned():
            reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                   env=self.environment, capture_output=True, text=True, timeout=30)
            return "boolean true" in reply.stdout
        deadline = time.monotonic() + STEP_SECONDS
        while not owned():
            if time.monotonic() > deadline:
                raise StepFailed(f"{name} never appeared on the session bus")
            time.sleep(0.1)

    def start_service(self, service, stub, launcher, ca_cert, server_cert, server_key, release_key, player,
                      password, game_padding=0, rate="100mbit"):
        """The development service with a published game (the stub, padded
        with zero bytes) and a registered player; the namespace's loopback
        shaped to `rate`."""
        subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst", "256kb",
                        "latency", "50ms"], check=True, capture_output=True, timeout=30)
        data = os.path.join(self.folder, "service")
        game = os.path.join(self.folder, "game")
        shutil.copyfile(stub, game)
        with open(game, "ab") as f:
            f.write(b"\0" * game_padding)
        subprocess.run([service, "publish", "--data", data, "--secret-key", release_key, "--version", "0.1.6",
                        "--launcher-build", "6", "--game", game, "--launcher", launcher],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        running = self.spawn([service, "--data", data, "--cert", server_cert, "--key", server_key, "--port",
                              SERVICE_PORT], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if "listening on" not in running.stdout.readline():
            raise StepFailed("the game service did not start")
        login = json.dumps({"username": player, "password": password})
        status = subprocess.run(["curl", "--silent", "--max-time", "30", "--cacert", ca_cert, "--output",
                                 "/dev/null", "--write-out", "%{http_code}", "--header",
                                 "Content-Type: application/json", "--data-binary", login,
                                 f"https://localhost:{SERVICE_PORT}/register"],
                                capture_output=True, text=True, timeout=60).stdout
        if status != "200":
            raise StepFailed(f"registering the player answered {status!r}")

    def keys(self, *keys, text=None):
        """Types `text` (if any), then presses each key, through xdotool."""
        if text is not None:
            subprocess.run(["xdotool", "type", "--delay", "30", text], capture_output=True, timeout=60)
        for key in keys:
            subprocess.run(["xdotool", "key", key], capture_output=True, timeout=30)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)


def run_journey(script, arguments, prefix, journey_class):
    """Runs journey_class(folder, *arguments) in a private network and a
    scratch folder of its own, removed afterwards. The journey's run()
    returns its status; on a failure its tell_what_was_seen() prints what
    it met before it, and the launcher's log is shown."""
    skipped = enter_private_network(script, arguments)
    if skipped is not None:
        return skipped
    folder = tempfile.mkdtemp(prefix=prefix)
    journey = journey_class(folder, *arguments)
    try:
        return journey.run()
    except (StepFailed, subprocess.SubprocessError, OSError, ValueError) as failure:
        print(f"FAILED: {failure}", flush=True)
        journey.tell_what_was_seen()
        log = os.path.join(folder, "launcher.log")
        if os.path.exists(log):
            print(open(log, encoding="utf-8", errors="replace").read()[-3000:], flush=True)
        print("0 passed, 1 failed", flush=True)
        return 1
    finally:
        journey.close()
        shutil.rmtree(folder, ignore_errors=True)
