#!/usr/bin/env python3
"""A player's whole journey with the Windows launcher under wine, against the
development game service (a Linux process) at the launcher's built-in
address, in a network namespace and on an Xvfb display of this test's own:

1. sign in from standard input with the window minimised (a window manager,
   openbox, runs on the display); the game is installed under the
   LOCALAPPDATA of a Windows user named "Zoë Ångström" meanwhile; once the
   window is restored PLAY starts the stand-in game with the ticket on its
   standard input;
2. sign in through the form with "Remember me" ticked, name and password
   pasted from the X clipboard (wine's clipboard) with Shift+Insert and
   Ctrl+V, with characters the fields refuse, line breaks, more than the
   name field holds and more than the 4096 bytes a paste reads: the login
   goes into the Windows credential store;
3. the next start signs in with it, nothing typed; the service publishes
   a release with a changed game, and the next start installs it from the
   patch the service made from the installed game (the service's log shows
   the patch requested, not the whole game) and PLAY starts the new game;
4. the service publishes a newer launcher build: the launcher installs it and
   hands it the session; PLAY in the new launcher starts the game;
5. the old launcher, started again, hands over to the installed newer build.

All the while an OpenSSL configuration lies at every folder the launcher's
program file names for OpenSSL and at OPENSSL_CONF, naming a DLL beside it
as a provider and an engine to load and allowing no algorithm: the launcher
never opens any of them (the first sign-in runs under wine's file trace) and
the DLLs are never loaded. OpenSSL itself would read them: a probe program
linked with the same OpenSSL shows each one taking effect first.

  windows_journey_test.py WINE_RUN LAUNCHER NEXT_LAUNCHER GAME_STUB GAME_SERVICE PKI_DIR BUILD NEXT_BUILD
                          MARKER_DLL OPENSSL_PROBE

PKI_DIR holds the development PKI both launchers were built to trust (ca.pem,
server.pem, server.key, release.key); BUILD and NEXT_BUILD are the build
numbers of the two launchers. MARKER_DLL leaves the file "planted-dll-loaded"
beside itself when it is loaded; OPENSSL_PROBE lets OpenSSL read its
configuration and exits 0 when it took effect. Every wait is bounded. Exit status 0
when the journey is done, 1 when a step fails, 77 when no network namespace
can be made (not root)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

USER = "Zo\u00eb \u00c5ngstr\u00f6m"
PLAYER = "zoe_duelist_moonvale"  # the 20 bytes a player name may have
PASSWORD = "moon-pass-42"
WINDOW_TITLE = "^Quorl  \\|  Moonvale Duels$"
SERVICE_PORT = "47443"  # the launcher's built-in service address is https://localhost:47443
STEP_SECONDS = 120
SKIPPED = 77
NAMESPACE_MARK = "MOONVALE_JOURNEY_IN_NAMESPACE"
# The target name of the launcher's generic credential.
CREDENTIAL_TARGET = "Moonvale Duels.com.quorl.moonvaleduels.launcher"
HERE = os.path.dirname(os.path.abspath(__file__))


# Allows only what no provider offers, then loads the DLL as a provider and
# as an engine: read by OpenSSL, it both shows and leaves its mark.
PLANTED_CONFIGURATION = """openssl_conf = planted_init
[planted_init]
alg_section = planted_algorithms
providers = planted_providers
engines = planted_engines
[planted_algorithms]
default_properties = fips=yes
[planted_providers]
planted = planted_provider
[planted_provider]
module = {dll}
activate = 1
[planted_engines]
planted = planted_engine
[planted_engine]
dynamic_path = {dll}
init = 1
"""
DLL_MARK = "planted-dll-loaded"


class StepFailed(Exception):
    pass


def wait_until(what, condition, seconds=STEP_SECONDS, interval=0.25):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise StepFailed(f"timed out after {seconds} s: {what}")


def read(path, errors="strict"):
    try:
        with open(path, encoding="utf-8", errors=errors) as f:
            return f.read()
    except OSError:
        return None


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Journey:
    def __init__(self, folder, wine_run, launcher, next_launcher, game, service, pki, build, next_build, marker_dll=None,
                 openssl_probe=None):
        self.folder = folder
        self.wine_run = wine_run
        self.launcher = launcher
        self.next_launcher = next_launcher
        self.game = game
        self.service_program = service
        self.pki = pki
        self.build = int(build)
        self.next_build = int(next_build)
        self.marker_dll = marker_dll
        self.openssl_probe = openssl_probe
        self.planted = []  # folders holding a planted configuration and DLL
        self.prefix = os.path.join(folder, "wine-prefix")
        self.install = os.path.join(self.prefix, "drive_c", "users", USER, "AppData", "Local", "Moonvale Duels",
                                    "installed", "windows-x64")
        self.report = os.path.join(folder, "report.json")
        self.data = os.path.join(folder, "service")
        self.service_log = os.path.join(folder, "service.log")
        self.processes = []
        # The stand-in game writes its report here (wine's Z: is the Linux root).
        self.environment = dict(os.environ, USER=USER, MOONVALE_STUB_REPORT="Z:" + self.report.replace("/", "\\"))

    # --- the service -------------------------------------------------------
    def publish(self, launcher_build, launcher, game=None):
        subprocess.run([self.service_program, "publish", "--data", self.data, "--secret-key",
                        os.path.join(self.pki, "release.key"), "--version", f"0.1.{launcher_build}",
                        "--launcher-build", str(launcher_build), "--game", game or self.game, "--launcher", launcher],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def published_game(self):
        """The game artifact of the manifest the service now serves."""
        envelope = json.loads(read(os.path.join(self.data, "releases", "windows-x64.json")))
        return json.loads(envelope["payload"])["game"]

    def requests_for(self, name):
        return sum(1 for line in (read(self.service_log) or "").splitlines() if f"GET /releases/{name} " in line)

    def start_service(self):
        service = subprocess.Popen([self.service_program, "--data", self.data, "--cert",
                                    os.path.join(self.pki, "server.pem"), "--key", os.path.join(self.pki, "server.key"),
                                    "--port", SERVICE_PORT], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=open(self.service_log, "w"), text=True)
        self.processes.append(service)
        line = service.stdout.readline()
        if "listening on" not in line:
            raise StepFailed(f"the game service did not start: {line!r}")
        login = json.dumps({"username": PLAYER, "password": PASSWORD})
        status = subprocess.run(["curl", "--silent", "--max-time", "30", "--cacert", os.path.join(self.pki, "ca.pem"),
                                 "--output", "/dev/null", "--write-out", "%{http_code}", "--header",
                                 "Content-Type: application/json", "--data-binary", login,
                                 f"https://localhost:{SERVICE_PORT}/register"],
                                capture_output=True, text=True, timeout=60).stdout
        if status != "200":
            raise StepFailed(f"registering the player answered {status!r}")

    # --- OpenSSL configurations planted for the launcher ------------------------
    def host_path(self, windows_path):
        """Where a path of the Windows side lies for this test: C: is the wine
        prefix's drive_c, Z: and a path without a drive (the launcher runs in
        this test's folder, on Z:) are the Linux root."""
        path = windows_path.replace("\\", "/")
        drive = re.match(r"^([A-Za-z]):(.*)$", path)
        if drive is None:
            return path
        if drive.group(1).lower() == "c":
            return os.path.join(self.prefix, "drive_c", drive.group(2).lstrip("/"))
        return drive.group(2)

    @staticmethod
    def windows_path(host_path):
        return "Z:" + host_path.replace("/", "\\")

    def plant(self, folder):
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(self.marker_dll, os.path.join(folder, "planted.dll"))
        with open(os.path.join(folder, "openssl.cnf"), "w", encoding="utf-8") as f:
            # A backslash is an escape character in OpenSSL's configuration.
            dll = self.windows_path(os.path.join(folder, "planted.dll")).replace("\\", "/")
            f.write(PLANTED_CONFIGURATION.format(dll=dll))
        self.planted.append(folder)

    def plant_openssl_configurations(self):
        """An openssl.cnf and a DLL in every folder OpenSSL has compiled into
        the launcher, and at OPENSSL_CONF. Each must be one OpenSSL reads."""
        with open(self.launcher, "rb") as f:
            program = f.read()
        found = re.findall(rb'(?:OPENSSLDIR|ENGINESDIR|MODULESDIR): "([^"]+)"', program)
        named = sorted(set(folder.decode() for folder in found))
        if not named:
            raise StepFailed("the launcher names no OpenSSL folder; the pattern that finds them is out of date")
        without = {k: v for k, v in self.environment.items() if k != "OPENSSL_CONF"}
        # Before anything is planted OpenSSL has SHA-256 (this also makes the
        # wine prefix, through wine-run).
        if self.run_to_end(self.openssl_probe, without).returncode != 1:
            raise StepFailed("the OpenSSL probe finds no SHA-256 before anything is planted")
        for folder in named:
            self.plant(self.host_path(folder))
        self.plant(os.path.join(self.folder, "openssl-conf"))
        self.environment["OPENSSL_CONF"] = self.windows_path(os.path.join(self.folder, "openssl-conf", "openssl.cnf"))
        # OpenSSL itself takes each configuration: from OPENSSL_CONF, and from
        # the configuration folder it has compiled in when none is named. The
        # file trace shows it being opened.
        for environment in (self.environment, without):
            trace = os.path.join(self.folder, "probe-trace.log")
            if self.run_to_end(self.openssl_probe, environment, trace=trace).returncode != 0:
                raise StepFailed(f"a planted configuration did not take effect in OpenSSL: {named}")
            if "openssl.cnf" not in (read(trace, errors="replace") or "").lower():
                raise StepFailed("the file trace does not show OpenSSL opening its configuration")
        for folder in self.planted:  # an OpenSSL that can load DLLs loaded it just now
            if os.path.exists(os.path.join(folder, DLL_MARK)):
                os.remove(os.path.join(folder, DLL_MARK))
        print(f"   planted in {named} and at OPENSSL_CONF; OpenSSL reads them", flush=True)

    def wine(self, program, arguments, environment, trace=None, **options):
        """A program under wine in this test's prefix: through wine-run, or
        with wine's file trace written to the file `trace`."""
        if trace is None:
            return subprocess.Popen([self.wine_run, self.prefix, program, *arguments], cwd=self.folder,
                                    env=environment, stderr=subprocess.DEVNULL, **options)
        with open(trace, "w", encoding="utf-8") as log:
            return subprocess.Popen(["wine", program, *arguments], cwd=self.folder, stderr=log,
                                    env=dict(environment, WINEPREFIX=self.prefix, WINEDEBUG="trace+file", WINEARCH="win64",
                                             WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"), **options)

    def run_to_end(self, program, environment, trace=None):
        process = self.wine(program, [], environment, trace, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.processes.append(process)
        try:
            process.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"{program} did not end")
        return process

    def check_no_dll_loaded(self, after):
        loaded = [folder for folder in self.planted if os.path.exists(os.path.join(folder, DLL_MARK))]
        if loaded:
            raise StepFailed(f"{after}: a DLL named by a planted OpenSSL configuration was loaded: {loaded}")

    # --- the launcher under wine ---------------------------------------------
    def start_launcher(self, program, *arguments, standard_input=None, trace=None):
        launcher = self.wine(program, arguments, self.environment, trace,
                             stdin=subprocess.PIPE if standard_input is not None else subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL)
        self.processes.append(launcher)
        if standard_input is not None:
            launcher.stdin.write(standard_input.encode())
            launcher.stdin.close()
        return launcher

    def window(self):
        found = subprocess.run(["xdotool", "search", "--name", WINDOW_TITLE], capture_output=True, text=True,
                               timeout=30).stdout.split()
        return found[-1] if found else None

    def keys(self, *keys, text=None):
        window = wait_until("the launcher window", self.window)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=30)
        if text is not None:
            subprocess.run(["xdotool", "type", "--delay", "40", text], capture_output=True, timeout=60)
        for key in keys:
            subprocess.run(["xdotool", "key", key], capture_output=True, timeout=30)

    def start_window_manager(self):
        manager = subprocess.Popen(["openbox", "--sm-disable"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(manager)
        wait_until("the window manager", lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True, timeout=30).stdout,
            seconds=30, interval=0.1)

    def window_state(self, window):
        return subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True,
                              timeout=30).stdout

    def paste(self, text, chord):
        """Serves the text as the X clipboard (xclip) and pastes it into the
        launcher's focused field with the key chord."""
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(owner)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_until("the clipboard serving the text", lambda: subprocess.run(
            ["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=30).stdout == text.encode(),
            seconds=30, interval=0.1)
        self.keys(chord)

    def play(self):
        """Presses Return in the launcher's window until the stand-in game has
        reported (Return is PLAY in the signed-in view), and returns the report."""
        if os.path.exists(self.report):
            os.remove(self.report)

        def reported():
            if not os.path.exists(self.report):
                self.keys("Return")
                return None
            return json.loads(read(self.report))
        report = wait_until("the game started by PLAY", reported, interval=1.0)
        if report.get("arguments") != ["--multiplayer", "--ticket-stdin"]:
            raise StepFailed(f"the game got the arguments {report.get('arguments')}")
        if report.get("input") != "ticket" or report.get("user") != PLAYER or not report.get("end_of_input"):
            raise StepFailed(f"the game did not get exactly the ticket line: {report}")
        return report

    @staticmethod
    def ends_well(process, what):
        try:
            status = process.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"{what} did not end")
        if status != 0:
            raise StepFailed(f"{what} ended with {status}")

    def sign_in_through_form(self):
        """Types the player's login into the form, with "Remember me" ticked
        as it is on a fresh install, and waits until the login is remembered."""
        self.keys(text=PLAYER)
        self.keys("Tab")
        self.keys("Return", text=PASSWORD)
        wait_until("the login remembered", lambda: read(os.path.join(self.install, "remember-me")) == "on")

    def registry(self):
        """The user's registry as wine has written it out, once no program runs."""
        subprocess.run(["wineserver", "-w"], env=dict(self.environment, WINEPREFIX=self.prefix), timeout=STEP_SECONDS)
        return read(os.path.join(self.prefix, "user.reg")) or ""

    def installed(self):
        try:
            return sorted(os.listdir(self.install))
        except OSError:
            return []

    # --- the steps -------------------------------------------------------------
    def parts_requested(self, name):
        """The ranges of the 206 replies the service logged for the file."""
        return [line.rsplit(" ", 1)[1] for line in (read(self.service_log) or "").splitlines()
                if f"GET /releases/{name} 206 bytes=" in line]

    def run(self):
        # The stand-in program with 12 MiB after its image (which the loader
        # ignores): a game large enough to be downloaded in several parts.
        padded = os.path.join(self.folder, "game.exe")
        shutil.copyfile(self.game, padded)
        with open(padded, "ab") as appended:
            appended.write(os.urandom(12 << 20))
        self.game = padded
        self.publish(self.build, self.launcher)
        self.start_service()
        self.plant_openssl_configurations()
        self.start_window_manager()

        print("1. sign in from standard input while minimised, install, restore, PLAY", flush=True)
        login_line = json.dumps({"username": PLAYER, "password": PASSWORD}) + "\n"
        trace = os.path.join(self.folder, "sign-in-trace.log")
        first = self.start_launcher(self.launcher, "--login-stdin", standard_input=login_line, trace=trace)
        window = wait_until("the launcher window", self.window)

        def minimised():
            # A window not yet mapped cannot be minimised: ask again until it is.
            subprocess.run(["xdotool", "windowminimize", window], capture_output=True, timeout=30)
            time.sleep(0.2)
            return "Iconic" in self.window_state(window)
        wait_until("the window minimised", minimised, seconds=60, interval=0.5)
        wait_until("the game installed under the user's LOCALAPPDATA",
                   lambda: any(name.endswith(".exe") for name in self.installed()) and "1.json" in self.installed())
        if "Iconic" not in self.window_state(window):
            raise StepFailed("the window did not stay minimised during the install")
        game_file = self.published_game()["sha256"] + ".bin"
        parts = wait_until("the game's parts logged", lambda: len(self.parts_requested(game_file)) >= 4 and
                           self.parts_requested(game_file), seconds=30)
        if sum(1 for part in parts if not part.endswith("-")) < 3:
            raise StepFailed(f"the game was not asked for in parts of their own: {parts}")
        subprocess.run(["xdotool", "windowmap", "--sync", window], capture_output=True, timeout=30)
        self.play()
        self.ends_well(first, "the launcher after PLAY")
        if read(os.path.join(self.install, "remember-me")) is not None:
            raise StepFailed("a login read from standard input was remembered")
        # A trace holds whatever bytes wine logs, not only UTF-8.
        opened = [line for line in (read(trace, errors="replace") or "").splitlines() if "openssl.cnf" in line.lower()]
        if opened:
            raise StepFailed(f"the launcher opened an OpenSSL configuration: {opened[0][:300]}")
        self.check_no_dll_loaded("the sign-in")

        print("2. sign in through the form with Remember me ticked", flush=True)
        second = self.start_launcher(self.launcher)
        wait_until("the launcher window", self.window)
        time.sleep(3)  # the studio splash
        # The name field keeps its first 20 bytes of what it accepts; the
        # password field drops the "\u00e9", the line break and the tabs.
        self.paste("zoe_duel-ist_moonvale\u00e9 and more\n", "shift+Insert")
        self.keys("Tab")
        # The read stops after 4096 bytes: the "X" after them never arrives.
        cut = "\u00e9\r\n"  # 4 bytes in UTF-8
        cut += "\t" * (4096 - len(cut.encode()) - len(PASSWORD))
        self.paste(cut + PASSWORD + "X", "ctrl+v")
        self.keys("Return")
        wait_until("the login remembered", lambda: read(os.path.join(self.install, "remember-me")) == "on")
        self.play()
        self.ends_well(second, "the launcher after PLAY")
        if CREDENTIAL_TARGET not in self.registry():
            raise StepFailed("no generic credential of the launcher in the Windows credential store")

        print("3. the next start signs in with the saved login", flush=True)
        third = self.start_launcher(self.launcher)
        self.play()
        self.ends_well(third, "the launcher after PLAY")

        print("3b. the next release's game arrives as a patch of the installed one", flush=True)
        next_game = os.path.join(self.folder, "next-game.exe")
        shutil.copyfile(self.game, next_game)
        with open(next_game, "ab") as appended:
            appended.write(b"the next build of the stand-in game\n" * 64)
        self.publish(self.build, self.launcher, game=next_game)
        game = self.published_game()
        if not game.get("patches"):
            raise StepFailed(f"the release carries no patch for the game: {game}")
        patch = game["patches"][0]["sha256"] + ".bin"
        patched = self.start_launcher(self.launcher)
        report = self.play()
        self.ends_well(patched, "the launcher after PLAY")
        with open(next_game, "rb") as expected:
            if read_bytes(os.path.join(self.install, game["sha256"] + ".exe")) != expected.read():
                raise StepFailed("the installed game is not the new one")
        if not report.get("executable", "").lower().endswith(game["sha256"] + ".exe"):
            raise StepFailed(f"PLAY did not start the new game: {report.get('executable')}")
        if self.requests_for(patch) != 1 or self.requests_for(game["sha256"] + ".bin") != 0:
            raise StepFailed(f"the patch was not what was downloaded: {read(self.service_log)}")

        print("4. a newer launcher build is installed and takes over the session", flush=True)
        before = set(self.installed())
        self.publish(self.next_build, self.next_launcher)
        fourth = self.start_launcher(self.launcher)
        self.ends_well(fourth, "the launcher after handing over to the newer build")
        added = set(self.installed()) - before
        if "3.json" not in added or not any(name.endswith(".exe") for name in added):
            raise StepFailed(f"the newer launcher was not installed: {sorted(added)}")
        self.play()  # in the newer launcher, resumed with the session it was handed

        print("5. the old launcher hands over to the installed newer build", flush=True)
        fifth = self.start_launcher(self.launcher)
        self.ends_well(fifth, "the old launcher handing over")
        self.play()
        self.check_no_dll_loaded("the whole journey")
        print("1 passed, 0 failed", flush=True)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)
        subprocess.run(["wineserver", "-k"], env=dict(self.environment, WINEPREFIX=self.prefix),
                       capture_output=True, timeout=60)


def run_alone(journey_class, script, arguments):
    """Runs journey_class(folder, *arguments).run() from the test script
    `script` in a network namespace of its own (nothing else may hold the
    built-in port) with a display of its own inside it, and a temporary
    folder removed afterwards: the script's exit status."""
    if os.environ.get(NAMESPACE_MARK) != "1":
        if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
            print("skipped: no network namespace of our own (needs root)")
            return SKIPPED
        os.environ[NAMESPACE_MARK] = "1"
        with_xvfb = os.path.join(HERE, "..", "..", "support", "with-xvfb.sh")
        os.execvp("unshare", ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                              with_xvfb, sys.executable, os.path.abspath(script), *arguments])
    folder = tempfile.mkdtemp(prefix="moonvale-journey-")
    journey = journey_class(folder, *arguments)
    try:
        journey.run()
        return 0
    except (StepFailed, subprocess.SubprocessError, OSError, ValueError) as failure:
        print(f"FAILED: {failure}", flush=True)
        print("0 passed, 1 failed", flush=True)
        return 1
    finally:
        journey.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_alone(Journey, __file__, sys.argv[1:11]))
