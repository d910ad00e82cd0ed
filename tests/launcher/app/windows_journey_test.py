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
3. the next start signs in with it, nothing typed;
4. the service publishes a newer launcher build: the launcher installs it and
   hands it the session; PLAY in the new launcher starts the game;
5. the old launcher, started again, hands over to the installed newer build.

  windows_journey_test.py WINE_RUN LAUNCHER NEXT_LAUNCHER GAME_STUB GAME_SERVICE PKI_DIR BUILD NEXT_BUILD

PKI_DIR holds the development PKI both launchers were built to trust (ca.pem,
server.pem, server.key, release.key); BUILD and NEXT_BUILD are the build
numbers of the two launchers. Every wait is bounded. Exit status 0
when the journey is done, 1 when a step fails, 77 when no network namespace
can be made (not root)."""
import json
import os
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
HERE = os.path.dirname(os.path.abspath(__file__))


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


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


class Journey:
    def __init__(self, folder, wine_run, launcher, next_launcher, game, service, pki, build, next_build):
        self.folder = folder
        self.wine_run = wine_run
        self.launcher = launcher
        self.next_launcher = next_launcher
        self.game = game
        self.service_program = service
        self.pki = pki
        self.build = int(build)
        self.next_build = int(next_build)
        self.prefix = os.path.join(folder, "wine-prefix")
        self.install = os.path.join(self.prefix, "drive_c", "users", USER, "AppData", "Local", "Moonvale Duels",
                                    "installed", "windows-x64")
        self.report = os.path.join(folder, "report.json")
        self.data = os.path.join(folder, "service")
        self.processes = []
        # The stand-in game writes its report here (wine's Z: is the Linux root).
        self.environment = dict(os.environ, USER=USER, MOONVALE_STUB_REPORT="Z:" + self.report.replace("/", "\\"))

    # --- the service -------------------------------------------------------
    def publish(self, launcher_build, launcher):
        subprocess.run([self.service_program, "publish", "--data", self.data, "--secret-key",
                        os.path.join(self.pki, "release.key"), "--version", f"0.1.{launcher_build}",
                        "--launcher-build", str(launcher_build), "--game", self.game, "--launcher", launcher],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def start_service(self):
        service = subprocess.Popen([self.service_program, "--data", self.data, "--cert",
                                    os.path.join(self.pki, "server.pem"), "--key", os.path.join(self.pki, "server.key"),
                                    "--port", SERVICE_PORT], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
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

    # --- the launcher under wine ---------------------------------------------
    def start_launcher(self, program, *arguments, standard_input=None):
        launcher = subprocess.Popen([self.wine_run, self.prefix, program, *arguments], cwd=self.folder,
                                    env=self.environment,
                                    stdin=subprocess.PIPE if standard_input is not None else subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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

    def installed(self):
        try:
            return sorted(os.listdir(self.install))
        except OSError:
            return []

    # --- the steps -------------------------------------------------------------
    def run(self):
        self.publish(self.build, self.launcher)
        self.start_service()
        self.start_window_manager()

        print("1. sign in from standard input while minimised, install, restore, PLAY", flush=True)
        login_line = json.dumps({"username": PLAYER, "password": PASSWORD}) + "\n"
        first = self.start_launcher(self.launcher, "--login-stdin", standard_input=login_line)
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
        subprocess.run(["xdotool", "windowmap", "--sync", window], capture_output=True, timeout=30)
        self.play()
        self.ends_well(first, "the launcher after PLAY")
        if read(os.path.join(self.install, "remember-me")) is not None:
            raise StepFailed("a login read from standard input was remembered")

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
        subprocess.run(["wineserver", "-w"], env=dict(self.environment, WINEPREFIX=self.prefix), timeout=STEP_SECONDS)
        registry = read(os.path.join(self.prefix, "user.reg")) or ""
        if "Moonvale Duels.com.quorl.moonvaleduels.launcher" not in registry:
            raise StepFailed("no generic credential of the launcher in the Windows credential store")

        print("3. the next start signs in with the saved login", flush=True)
        third = self.start_launcher(self.launcher)
        self.play()
        self.ends_well(third, "the launcher after PLAY")

        print("4. a newer launcher build is installed and takes over the session", flush=True)
        before = set(self.installed())
        self.publish(self.next_build, self.next_launcher)
        fourth = self.start_launcher(self.launcher)
        self.ends_well(fourth, "the launcher after handing over to the newer build")
        added = set(self.installed()) - before
        if "2.json" not in added or not any(name.endswith(".exe") for name in added):
            raise StepFailed(f"the newer launcher was not installed: {sorted(added)}")
        self.play()  # in the newer launcher, resumed with the session it was handed

        print("5. the old launcher hands over to the installed newer build", flush=True)
        fifth = self.start_launcher(self.launcher)
        self.ends_well(fifth, "the old launcher handing over")
        self.play()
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


def main():
    if os.environ.get(NAMESPACE_MARK) != "1":
        # A network namespace of our own (nothing else may hold the built-in
        # port) with a display of our own inside it.
        if os.geteuid() != 0 or subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
            print("skipped: no network namespace of our own (needs root)")
            return SKIPPED
        os.environ[NAMESPACE_MARK] = "1"
        with_xvfb = os.path.join(HERE, "..", "..", "support", "with-xvfb.sh")
        os.execvp("unshare", ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                              with_xvfb, sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
    folder = tempfile.mkdtemp(prefix="moonvale-journey-")
    journey = Journey(folder, *sys.argv[1:9])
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
    sys.exit(main())
