#!/usr/bin/env python3
"""The whole life of moonvale-duels-setup.exe under wine, in a fresh wine
prefix of a Windows user named "Zoë Ångström", against the development game
service (a Linux process) at the launcher's built-in address, in a network
namespace and on an Xvfb display of this test's own, with a home folder of
its own that wine leaves as it found it (no desktop entries, menus or icons
for the shortcut):

1. a silent install (/S): the program in %LOCALAPPDATA%\\Programs\\Moonvale
   Duels, its Start-menu shortcut and its entry under "Apps & features";
   an uninstaller that cannot have the saved login cleared removes nothing;
2. the installed launcher, while it runs, keeps the uninstaller from
   removing anything and the installer from replacing it; it signs the
   player in through the form with "Remember me" ticked and PLAY starts the
   game, which, while it runs from the launcher's install folder, keeps the
   uninstaller out too;
3. an installer of a newer launcher over it replaces the program and keeps
   the install folder and the saved login;
4. with the launcher's file removed (as an anti-virus program might), a
   silent uninstall, waited for to the end of the uninstaller's own copy:
   the saved login's credential is deleted all the same, and nothing of
   the launcher's is left, neither files, shortcut and entry nor the
   credential; a file the game keeps beside the launcher's install folder
   (replays\\duel-001.replay) stays, and so do the player's links inside it
   (saves, and one named like a kept download) and all that they lead to;
   before that, while another program holds a file of the launcher's there,
   the uninstaller removes the rest, keeps that file, itself and the entry,
   and ends with status 2;
5. an install into a folder of the player's choice (/D=), installed over
   without /D= (it stays in that folder); an uninstaller that cannot delete
   the program (another program holds its file) keeps the shortcut and the
   entry; then uninstalled with the launcher in place, which clears the
   saved login itself.

  installer_test.py WINE_RUN SETUP LAUNCHER NEXT_LAUNCHER GAME_STUB GAME_SERVICE PKI_DIR BUILD NEXT_BUILD
                    FILE_HOLDER

SETUP is the build's installer and LAUNCHER the launcher packed into it;
NEXT_LAUNCHER, the launcher with the next build number, is packed here into
an installer of its own; FILE_HOLDER holds a file open so that it cannot
be deleted (file_holder_windows.cpp). Every wait is
bounded. Exit status 0 when the life is done, 1 when a step fails, 77 when no
network namespace can be made (not root)."""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
# The journey's steps, imported without leaving compiled files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "launcher", "app"))
from windows_journey_test import (CREDENTIAL_TARGET, STEP_SECONDS, USER, Journey, StepFailed,  # noqa: E402
                                  read, run_alone, wait_until)

UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Moonvale Duels"
LOCAL = "C:\\users\\" + USER + "\\AppData\\Local"
PROGRAM_FOLDER = LOCAL + "\\Programs\\Moonvale Duels"
INSTALL_FOLDER = LOCAL + "\\Moonvale Duels\\installed\\windows-x64"
CHOSEN_FOLDER = "C:\\Games\\Moonvale Duels"
CREDENTIALS_KEY = "HKCU\\Software\\Wine\\Credential Manager"
REFUSED = 2  # the exit status of an installer or uninstaller that ended early
CONTENT_NAME = "0123456789abcdef" * 4  # a SHA-256 in the form the launcher names files with


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class InstallerLife(Journey):
    def __init__(self, folder, wine_run, setup, launcher, next_launcher, game, service, pki, build, next_build,
                 file_holder):
        super().__init__(folder, wine_run, None, next_launcher, game, service, pki, build, next_build)
        self.setup = setup
        self.file_holder = file_holder
        self.packed_launcher = launcher
        user_folder = os.path.join(self.prefix, "drive_c", "users", USER)
        self.program_folder = os.path.join(user_folder, "AppData", "Local", "Programs", "Moonvale Duels")
        self.data_folder = os.path.join(user_folder, "AppData", "Local", "Moonvale Duels")
        self.shortcut = os.path.join(user_folder, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                     "Programs", "Moonvale Duels.lnk")
        # The launcher as the shortcut starts it, by its Windows path.
        self.launcher = PROGRAM_FOLDER + "\\moonvale-launcher.exe"
        # Where wine would put desktop entries, menus and icons.
        self.home = os.path.join(folder, "home")
        os.makedirs(self.home)
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"):
            self.environment.pop(name, None)
        self.environment["HOME"] = self.home

    def run_wine(self, *command, timeout=STEP_SECONDS):
        """Runs a program to its end; its exit status. Its output is not
        read: wine's own processes that it starts (the desktop) inherit that
        output and live on while another program of the prefix runs."""
        return subprocess.run([self.wine_run, self.prefix, *command], cwd=self.folder, env=self.environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout)

    def wineserver(self, option):
        subprocess.run(["wineserver", option], env=dict(self.environment, WINEPREFIX=self.prefix),
                       capture_output=True, timeout=STEP_SECONDS)

    def run_setup(self, setup):
        done = self.run_wine(setup, "/S")
        if done.returncode != 0:
            raise StepFailed(f"{os.path.basename(setup)} /S ended with {done.returncode}")

    def uninstall_in_place(self):
        """Runs the uninstaller from the program folder itself (_?=), so that
        its exit status tells the outcome. NSIS takes the rest of the command
        line after _?= unquoted: the folder goes as words of its own."""
        return self.run_wine(PROGRAM_FOLDER + "\\uninstall.exe", "/S", *("_?=" + PROGRAM_FOLDER).split(" ")).returncode

    def uninstall(self, folder):
        """A silent uninstall as the entry's quiet command runs it, waited
        for to the end of the uninstaller's own copy in %TEMP%."""
        self.run_wine(folder + "\\uninstall.exe", "/S")
        self.wineserver("-w")

    def check_uninstalled(self, program_folder, kept_in_install=()):
        """Nothing of the launcher's is left; the game's replay stays beside
        the install folder, which is gone unless it holds what the player
        put there (kept_in_install)."""
        left = [path for path in (program_folder, self.shortcut) if os.path.exists(path)]
        if not kept_in_install and os.path.exists(os.path.join(self.data_folder, "installed")):
            left.append(os.path.join(self.data_folder, "installed"))
        if left:
            raise StepFailed(f"left after uninstalling: {left}")
        if kept_in_install and sorted(os.listdir(self.install)) != sorted(kept_in_install):
            raise StepFailed(f"the install folder holds {sorted(os.listdir(self.install))}, not {kept_in_install}")
        if read(self.replay) != "the game's own file":
            raise StepFailed("the game's replay beside the install folder is gone")
        if sorted(os.listdir(self.data_folder)) != sorted(["replays", *(["installed"] if kept_in_install else [])]):
            raise StepFailed(f"the launcher's folder holds {sorted(os.listdir(self.data_folder))}")
        if self.uninstall_entry() is not None:
            raise StepFailed("the uninstall entry is still there")
        registry = self.registry()
        if CREDENTIAL_TARGET in registry or "Uninstall\\\\Moonvale Duels" in registry:
            raise StepFailed("the credential or the uninstall entry is still in the registry")

    def uninstall_entry(self):
        """The values of the uninstall entry as text (a number as "dword:"
        and its eight hex digits), or None without the entry. Read from
        reg's export, a UTF-16 file: its console output is in a code page
        that lacks most of the user's name."""
        exported = os.path.join(self.folder, "entry.reg")
        if os.path.exists(exported):
            os.remove(exported)
        if self.run_wine("reg", "export", UNINSTALL_KEY, "Z:" + exported.replace("/", "\\"), "/y").returncode != 0:
            return None
        entry = {}
        with open(exported, encoding="utf-16") as f:
            for line in f.read().splitlines():
                name, equals, value = line.partition("=")
                if equals and name.startswith('"'):
                    if value.startswith('"'):
                        value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
                    entry[name[1:-1]] = value
        return entry

    def check_installed(self, launcher_bytes, version):
        installed = sorted(os.listdir(self.program_folder))
        if installed != ["moonvale-launcher.exe", "uninstall.exe"]:
            raise StepFailed(f"the program folder holds {installed}")
        if file_bytes(os.path.join(self.program_folder, "moonvale-launcher.exe")) != launcher_bytes:
            raise StepFailed("the installed launcher is not the one packed")
        link = file_bytes(self.shortcut) if os.path.exists(self.shortcut) else b""
        if "moonvale-launcher.exe".encode("utf-16-le") not in link and b"moonvale-launcher.exe" not in link:
            raise StepFailed("no Start-menu shortcut to the launcher")
        entry = self.uninstall_entry()
        uninstaller = f'"{PROGRAM_FOLDER}\\uninstall.exe"'
        expected = {"DisplayName": "Moonvale Duels", "DisplayVersion": version, "Publisher": "Quorl",
                    "DisplayIcon": PROGRAM_FOLDER + "\\moonvale-launcher.exe,0", "InstallLocation": PROGRAM_FOLDER,
                    "UninstallString": uninstaller, "QuietUninstallString": uninstaller + " /S",
                    "NoModify": "dword:00000001", "NoRepair": "dword:00000001"}
        if entry is None or any(entry.get(name) != value for name, value in expected.items()):
            raise StepFailed(f"the uninstall entry is {entry}, not {expected}")
        size_kib = int(entry.get("EstimatedSize", "dword:0").removeprefix("dword:"), 16)
        if not len(launcher_bytes) // 1024 <= size_kib <= 2 * len(launcher_bytes) // 1024:
            raise StepFailed(f"an estimated size of {size_kib} KiB for a launcher of {len(launcher_bytes)} bytes")

    def check_home_untouched(self):
        """Wine made nothing in the home folder: no desktop entry
        (.local/share/applications/wine), menu (.config/menus), icon
        (.local/share/icons) or any other file."""
        made = sorted(os.path.relpath(os.path.join(top, name), self.home)
                      for top, folders, files in os.walk(self.home) for name in folders + files)
        if made:
            raise StepFailed(f"made in the home folder: {made[:12]}")

    def hold(self, windows_path):
        """Starts the file holder on a file; closing its standard input lets go."""
        ready = os.path.join(self.folder, "held")
        if os.path.exists(ready):
            os.remove(ready)
        holder = self.wine(self.file_holder, [windows_path, "Z:" + ready.replace("/", "\\")], self.environment,
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.processes.append(holder)
        wait_until(f"{windows_path} held", lambda: os.path.exists(ready))
        return holder

    def let_go(self, holder):
        holder.stdin.close()
        self.ends_well(holder, "the file holder")

    def plant_players_links(self):
        """Links of the player's inside the install folder to a folder of
        the player's: "saves", and one named like a kept download. Made on
        the Linux side (wine's mklink makes no junctions); wine shows them
        as folders, as Windows shows a junction. Returns their names."""
        players = os.path.join(self.prefix, "drive_c", "Moonvale saves")
        os.makedirs(players)
        with open(os.path.join(players, "precious.txt"), "w") as f:
            f.write("the player's own file")
        self.players_file = os.path.join(players, "precious.txt")
        links = ["saves", CONTENT_NAME + ".partial"]
        for name in links:
            os.symlink(players, os.path.join(self.install, name))
        return links

    def check_players_file(self):
        if read(self.players_file) != "the player's own file":
            raise StepFailed("the uninstaller removed the file of the player's that a link inside the install "
                             "folder leads to")

    def start_next_setup(self):
        """Starts packing the next launcher into an installer of its own
        (several seconds of compression, while the first steps run)."""
        self.next_setup = os.path.join(self.folder, "next", "moonvale-duels-setup.exe")
        builder = subprocess.Popen([os.path.join(SOURCE_DIR, "packaging", "windows", "build-installer"),
                                    self.next_launcher, self.next_setup], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(builder)
        return builder

    def run(self):
        next_setup_builder = self.start_next_setup()
        self.publish(self.build, self.packed_launcher)
        self.start_service()

        print("1. silent install", flush=True)
        self.run_setup(self.setup)
        self.check_installed(file_bytes(self.packed_launcher), f"1.0.{self.build}.0")
        # A file where the launcher's folder belongs: the launcher cannot
        # clear the saved login, so the uninstaller removes nothing.
        with open(self.data_folder, "w") as blocker:
            blocker.write("not a folder")
        if self.uninstall_in_place() != REFUSED:
            raise StepFailed("the uninstaller went on without clearing the saved login")
        self.check_installed(file_bytes(self.packed_launcher), f"1.0.{self.build}.0")
        os.remove(self.data_folder)

        print("2. the installed launcher: Remember me, PLAY; no uninstall while it or the game runs", flush=True)
        # The game the launcher starts keeps running after its report.
        self.environment["MOONVALE_STUB_LINGER_MS"] = "60000"
        launcher = self.start_launcher(self.launcher)
        wait_until("the launcher window", self.window)
        shown = time.monotonic()
        if self.uninstall_in_place() != REFUSED or not os.path.exists(self.launcher_file()):
            raise StepFailed("the uninstaller did not refuse while the launcher ran")
        if self.run_wine(self.setup, "/S").returncode != REFUSED:
            raise StepFailed("the installer did not refuse while the launcher ran")
        time.sleep(max(0.0, 3 - (time.monotonic() - shown)))  # the studio splash
        self.sign_in_through_form()
        self.play()
        self.ends_well(launcher, "the launcher after PLAY")
        if self.uninstall_in_place() != REFUSED or not os.path.exists(os.path.join(self.install, "remember-me")):
            raise StepFailed("the uninstaller did not refuse while the game ran")
        self.wineserver("-k")
        del self.environment["MOONVALE_STUB_LINGER_MS"]

        print("3. a newer launcher's installer over it", flush=True)
        game_files = sorted(os.listdir(self.install))
        self.ends_well(next_setup_builder, "packing the next launcher into an installer")
        self.run_setup(self.next_setup)
        self.check_installed(file_bytes(self.next_launcher), f"1.0.{self.next_build}.0")
        if sorted(os.listdir(self.install)) != game_files or read(os.path.join(self.install, "remember-me")) != "on":
            raise StepFailed(f"the install folder changed: {sorted(os.listdir(self.install))} for {game_files}")
        if CREDENTIAL_TARGET not in self.registry():
            raise StepFailed("the saved login is gone from the Windows credential store")

        print("4. silent uninstall with the launcher's file removed; the game's replay stays", flush=True)
        saved_login = os.path.join(self.folder, "credentials.reg")
        if self.run_wine("reg", "export", CREDENTIALS_KEY, "Z:" + saved_login.replace("/", "\\"), "/y").returncode:
            raise StepFailed("the credential store could not be exported")
        self.replay = os.path.join(self.data_folder, "replays", "duel-001.replay")
        os.makedirs(os.path.dirname(self.replay))
        with open(self.replay, "w") as f:
            f.write("the game's own file")
        os.remove(self.launcher_file())
        links = self.plant_players_links()
        held_name = CONTENT_NAME + ".patch"
        with open(os.path.join(self.install, held_name), "w") as f:
            f.write("a patch another program reads")
        holder = self.hold(INSTALL_FOLDER + "\\" + held_name)
        status = self.uninstall_in_place()
        self.let_go(holder)
        self.check_players_file()
        if status != REFUSED:
            raise StepFailed(f"the uninstaller that could not delete a file of the launcher's ended with {status}")
        if sorted(os.listdir(self.install)) != sorted([held_name, *links]):
            raise StepFailed(f"the install folder holds {sorted(os.listdir(self.install))}, not the held file and the "
                             "player's links alone")
        if self.uninstall_entry() is None or not os.path.exists(os.path.join(self.program_folder, "uninstall.exe")):
            raise StepFailed("the uninstaller that left a file of the launcher's removed itself or its entry")
        self.uninstall(PROGRAM_FOLDER)
        self.check_players_file()
        self.check_uninstalled(self.program_folder, kept_in_install=links)
        for name in links:
            os.remove(os.path.join(self.install, name))
        os.rmdir(self.install)
        os.rmdir(os.path.dirname(self.install))

        print("5. an install with /D=, installed over; its program held open; uninstalled by the launcher's own clearing",
              flush=True)
        chosen_folder = os.path.join(self.prefix, "drive_c", "Games", "Moonvale Duels")
        done = self.run_wine(self.setup, "/S", *("/D=" + CHOSEN_FOLDER).split(" "))
        if done.returncode != 0 or not os.path.exists(os.path.join(chosen_folder, "moonvale-launcher.exe")):
            raise StepFailed(f"the install with /D= ended with {done.returncode}")
        self.run_setup(self.setup)
        if os.path.exists(self.program_folder) or sorted(os.listdir(chosen_folder)) != ["moonvale-launcher.exe",
                                                                                          "uninstall.exe"]:
            raise StepFailed("the reinstall did not go to the folder chosen with /D=")
        if (self.uninstall_entry() or {}).get("InstallLocation") != CHOSEN_FOLDER:
            raise StepFailed(f"the entry is {self.uninstall_entry()}")
        holder = self.hold(CHOSEN_FOLDER + "\\moonvale-launcher.exe")
        status = self.run_wine(CHOSEN_FOLDER + "\\uninstall.exe", "/S",
                               *("_?=" + CHOSEN_FOLDER).split(" ")).returncode
        self.let_go(holder)
        if status != REFUSED or not os.path.exists(os.path.join(chosen_folder, "moonvale-launcher.exe")):
            raise StepFailed(f"the uninstaller that could not delete the program ended with {status}")
        if (self.uninstall_entry() or {}).get("InstallLocation") != CHOSEN_FOLDER or not os.path.exists(self.shortcut):
            raise StepFailed("the uninstaller removed the entry or the shortcut of a program it left behind")
        if self.run_wine("reg", "import", "Z:" + saved_login.replace("/", "\\")).returncode:
            raise StepFailed("the saved login could not be put back")
        if CREDENTIAL_TARGET not in self.registry():
            raise StepFailed("the saved login put back is not in the registry")
        self.uninstall(CHOSEN_FOLDER)
        self.check_uninstalled(chosen_folder)
        self.check_home_untouched()
        print("1 passed, 0 failed", flush=True)

    def launcher_file(self):
        return os.path.join(self.program_folder, "moonvale-launcher.exe")


if __name__ == "__main__":
    sys.exit(run_alone(InstallerLife, __file__, sys.argv[1:11]))
