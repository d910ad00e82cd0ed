#!/usr/bin/python3
"""The launcher heard through a real screen reader: Orca (Debian's orca and
speech-dispatcher, speaking to ALSA's null device) on a private desktop
(Xvfb, openbox, a private D-Bus session with the accessibility bus, a HOME,
settings and runtime folder of the test's own), driven by xdotool through
the sign-in journey against the development service, in a network namespace
of the test's own. Orca's own record of what it speaks (--debug-file, its
"SPEECH OUTPUT" lines) must hold:

1. the window's title and "Username" on start;
2. the typed name's keys echoed;
3. each Tab spoken with the label and role of the element it reaches, and
   a mask character for each key typed into the password field;
4. the check box's state, and its change on Space;
5. Orca's "Where am I" (keypad Enter) on Login answered by Orca, the form
   not submitted; then a failed sign-in's message, and the focus back;
6. the ready view's PLAY after the right password;

and neither password's characters anywhere in the record.

A small GTK 3 window with the same fields goes through the same keys in the
same run, as the peer of the figures printed at the end (never asserted):
Orca's time per event, the time from each Tab to its speech, and a client's
call answered while the window waits, each as the launcher's against GTK's.

  screen_reader_orca_test.py LAUNCHER GAME_SERVICE GAME_STUB CA_CERT SERVER_CERT SERVER_KEY RELEASE_SECRET_KEY

Every wait is bounded. Exit status 0 when the journey is heard, 1 when a
step fails, 77 when no network namespace can be made (not root) or Orca is
not installed."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from desktop_session import SKIPPED, DesktopSession, StepFailed, run_journey  # noqa: E402

PLAYER = "zoe"
PASSWORD = "moonpass42"
WRONG_PASSWORD = "wrongpass99"
WINDOW_NAME = "Quorl  |  Moonvale Duels"
PEER_NAME = "Moonvale peer"
CHECK_MESSAGE = "Check your name, case and password."
SPEECH_SECONDS = 30
CALLS = 80
# Orca's words for a run of one mask character typed at once.
MASK_COUNT = re.compile(r"(\d+) (?:star|black circle) characters")

# Orca writes its record through a buffered file: this runs it with that
# file line-buffered, so that each line can be read (and timed) as it comes.
ORCA_LINE_BUFFERED = """
import builtins, runpy, sys
record = sys.argv[1]
opened = builtins.open
def line_buffered(file, mode="r", *args, **kwargs):
    if file == record and mode == "w" and not args:
        kwargs.setdefault("buffering", 1)
    return opened(file, mode, *args, **kwargs)
builtins.open = line_buffered
sys.argv = ["/usr/bin/orca", "--debug-file=" + record]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""

# The peer: the sign-in form's fields in GTK 3, in the same focus order.
GTK_PEER = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="%s")
grid = Gtk.Grid(row_spacing=8, column_spacing=8, margin=24)
window.add(grid)
def field(row, label, hidden):
    caption = Gtk.Label(label=label, xalign=0)
    entry = Gtk.Entry(visibility=not hidden)
    caption.set_mnemonic_widget(entry)
    grid.attach(caption, 0, row * 2, 1, 1)
    grid.attach(entry, 0, row * 2 + 1, 1, 1)
    return entry
name = field(0, "Username", False)
field(1, "Password", True)
grid.attach(Gtk.Button(label="Login"), 0, 4, 1, 1)
grid.attach(Gtk.Button(label="Register"), 0, 5, 1, 1)
remember = Gtk.CheckButton(label="Remember me")
remember.set_active(True)
grid.attach(remember, 0, 6, 1, 1)
grid.attach(Gtk.Label(label="Usernames are case-sensitive."), 0, 7, 1, 1)
window.connect("destroy", Gtk.main_quit)
window.show_all()
name.grab_focus()
Gtk.main()
""" % PEER_NAME


def spoken_form(text):
    return " ".join(text.split())


class OrcaRecord:
    """Orca's record as it is written: each line with the moment it was read."""

    def __init__(self, path):
        self.path = path
        self.lines = []  # (monotonic seconds, text)
        self.lock = threading.Lock()
        self.stopping = False
        self.reader = threading.Thread(target=self.follow, daemon=True)
        self.reader.start()

    def follow(self):
        while not os.path.exists(self.path) and not self.stopping:
            time.sleep(0.01)
        with open(self.path, encoding="utf-8", errors="replace") as record:
            pending = ""
            while not self.stopping:
                chunk = record.readline()
                if not chunk:
                    time.sleep(0.002)
                    continue
                pending += chunk
                if pending.endswith("\n"):
                    with self.lock:
                        self.lines.append((time.monotonic(), pending.rstrip("\n")))
                    pending = ""

    def mark(self):
        with self.lock:
            return len(self.lines)

    def speech(self, since=0):
        """(moment, words) of each SPEECH OUTPUT line from line `since` on."""
        with self.lock:
            lines = self.lines[since:]
        spoken = []
        for moment, text in lines:
            found = re.search(r"SPEECH OUTPUT: '(.*?)'\s*(\[?\{.*)?$", text)
            if found:
                spoken.append((moment, spoken_form(found.group(1))))
        return spoken

    def wait_for_speech(self, what, heard, since, seconds=SPEECH_SECONDS):
        """The first speech from line `since` on that `heard` accepts."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for moment, words in self.speech(since):
                if heard(words):
                    return moment, words
            time.sleep(0.01)
        raise StepFailed(f"Orca did not say {what}; it said: {[w for _, w in self.speech(since)][-15:]}")

    def processing_times(self, since, until):
        with self.lock:
            lines = self.lines[since:until]
        return [float(m.group(1)) for _, text in lines for m in [re.search(r"TOTAL PROCESSING TIME: ([0-9.]+)", text)]
                if m]

    def text(self):
        with self.lock:
            return "\n".join(text for _, text in self.lines)

    def stop(self):
        self.stopping = True
        self.reader.join(timeout=5)


class HeardJourney(DesktopSession):
    def __init__(self, folder, launcher, service, stub, ca_cert, server_cert, server_key, release_key):
        super().__init__(folder)
        self.launcher = launcher
        self.service = (service, stub, launcher, ca_cert, server_cert, server_key, release_key)
        self.record = None
        self.tab_delays = {"launcher": [], "gtk": []}
        self.event_times = {}
        self.answer_times = {}

    # --- the desktop ----------------------------------------------------------
    def start_speech(self):
        """speech-dispatcher's settings: ALSA, whose default is the null
        device; without a working output Orca stops after its second
        sentence."""
        with open(os.path.join(self.folder, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        settings = os.path.join(self.environment["XDG_CONFIG_HOME"], "speech-dispatcher")
        shutil.copytree("/etc/speech-dispatcher", settings)
        with open(os.path.join(settings, "speechd.conf"), "a") as f:
            f.write('\nAudioOutputMethod "alsa"\n')
        said = subprocess.run(["spd-say", "--wait", "ready"], env=self.environment, capture_output=True,
                              timeout=60)
        if said.returncode != 0:
            raise StepFailed(f"speech-dispatcher does not speak: {said.stderr[-300:]!r}")

    def start_orca(self):
        path = os.path.join(self.folder, "orca-record.txt")
        self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.record = OrcaRecord(path)
        self.spawn(["/usr/bin/python3", "-c", ORCA_LINE_BUFFERED, path], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        self.record.wait_for_speech("that it is on", lambda w: "Screen reader on" in w, 0, 60)

    def press(self, key, who=None, expected=None):
        """Presses a key; with `expected`, waits for Orca to speak it and
        notes the delay from the key to the speech."""
        since = self.record.mark()
        pressed = time.monotonic()
        self.keys(key)
        if expected is None:
            return None
        moment, words = self.record.wait_for_speech(expected.__doc__ or key, expected, since)
        if who is not None and key == "Tab":
            self.tab_delays[who].append(moment - pressed)
        return words

    def check_echo(self, text, since):
        """Each character of `text` was spoken on its own, in order."""
        spoken = [w for _, w in self.record.speech(since)]
        position = 0
        for character in text:
            while position < len(spoken) and spoken[position].lower() != character:
                position += 1
            if position == len(spoken):
                raise StepFailed(f"the typed {text!r} was not echoed key by key: {spoken[-20:]}")
            position += 1

    # --- the client's call, answered while the window waits -------------------
    def answer_time(self, window_name):
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi
        deadline = time.monotonic() + SPEECH_SECONDS
        target = None
        while target is None and time.monotonic() < deadline:
            for app in pyatspi.Registry.getDesktop(0):
                for window in app or []:
                    if window is not None and window.name == window_name:
                        target = window
            time.sleep(0.1)
        if target is None:
            raise StepFailed(f"no window {window_name!r} on the accessibility bus")
        times = []
        for _ in range(CALLS):
            started = time.perf_counter()
            target.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            times.append(time.perf_counter() - started)
            time.sleep(0.02)
        return statistics.median(times)

    # --- the two journeys -----------------------------------------------------
    def launcher_journey(self):
        since_start = self.record.mark()
        self.log = open(os.path.join(self.folder, "launcher.log"), "wb")
        launcher = self.spawn([self.launcher], cwd=self.folder, stdout=self.log, stderr=subprocess.STDOUT)
        title = spoken_form(WINDOW_NAME)
        self.record.wait_for_speech("the window's title", lambda w: title in w, since_start)
        self.record.wait_for_speech("Username on start", lambda w: "Username" in w, since_start)
        print("ok: the title and Username on start", flush=True)
        self.answer_times["launcher"] = self.answer_time(WINDOW_NAME)
        self.common_keys("launcher")

        # A wrong password, submitted from Login: the message is spoken.
        since = self.record.mark()
        self.press("shift+Tab", "launcher", lambda w: "Register" in w)
        self.press("shift+Tab", "launcher", lambda w: "Login" in w)
        # Orca's own command, "Where am I" (keypad Enter), is Orca's: the
        # launcher does not submit the form.
        since = self.record.mark()
        self.keys("KP_Enter")
        self.record.wait_for_speech("where the focus is", lambda w: "Login" in w, since)
        time.sleep(1)
        if any("Signing in" in w for _, w in self.record.speech(since)):
            raise StepFailed("keypad Enter, Orca's command, submitted the form")
        print("ok: Orca's own command stays Orca's", flush=True)
        since = self.record.mark()
        self.keys("Return")
        self.record.wait_for_speech("the failed sign-in's message", lambda w: CHECK_MESSAGE in w, since, 60)
        # The form is back with the focus where the keyboard's is: on the
        # password, which the failure leaves filled.
        self.record.wait_for_speech("the focus back on the password", lambda w: "Password password text" in w,
                                    since)
        print("ok: the failed sign-in's message is spoken; the focus is back on the password", flush=True)

        # The right password: the ready view's PLAY.
        since = self.record.mark()
        for _ in WRONG_PASSWORD:
            self.keys("BackSpace")
        self.keys("Return", text=PASSWORD)
        self.record.wait_for_speech("the ready view's PLAY", lambda w: "PLAY" in w, since, 90)
        print("ok: the ready view's PLAY is spoken", flush=True)
        self.event_times["launcher"] = self.record.processing_times(since_start, self.record.mark())
        launcher.terminate()
        launcher.wait(timeout=30)

    def focused_speech(self, since):
        return " ".join(w for _, w in self.record.speech(since))

    def common_keys(self, who):
        """The keys both windows get: the name typed, Tab through the
        fields and buttons to the check box, Space on it."""
        since = self.record.mark()
        self.keys(text=PLAYER)
        self.record.wait_for_speech("the name's last key", lambda w: w.lower() == PLAYER[-1], since)
        self.check_echo(PLAYER, since)
        print(f"ok: {who}: the typed name is echoed key by key", flush=True)

        def says(*words):
            def heard(spoken):
                return all(word in spoken for word in words)
            heard.__doc__ = " ".join(words)
            return heard
        self.press("Tab", who, says("Password", "password text"))
        since = self.record.mark()
        self.keys(text=WRONG_PASSWORD)
        deadline = time.monotonic() + SPEECH_SECONDS
        while self.masks_spoken(since) < len(WRONG_PASSWORD) and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.masks_spoken(since) != len(WRONG_PASSWORD):
            raise StepFailed(f"{who}: {self.masks_spoken(since)} mask characters heard for "
                             f"{len(WRONG_PASSWORD)} keys typed into the password")
        self.check_no_password(f"{who}: typing the password")
        self.press("Tab", who, says("Login", "push button"))
        self.press("Tab", who, says("Register", "push button"))
        self.press("Tab", who, says("Remember me", "check box"))
        heard = self.focused_speech(self.record.mark() - 50)
        if "not checked" in heard:
            raise StepFailed(f"{who}: Remember me is heard unchecked: {heard[-200:]}")
        self.press("space", None, says("not checked"))
        print(f"ok: {who}: each Tab is spoken with its label and role; the check box's state", flush=True)

    def peer_journey(self):
        since_start = self.record.mark()
        peer = self.spawn(["/usr/bin/python3", "-c", GTK_PEER], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        self.record.wait_for_speech("the peer's title", lambda w: PEER_NAME in w, since_start)
        self.record.wait_for_speech("the peer's Username", lambda w: "Username" in w, since_start)
        self.answer_times["gtk"] = self.answer_time(PEER_NAME)
        self.common_keys("gtk")
        self.event_times["gtk"] = self.record.processing_times(since_start, self.record.mark())
        peer.terminate()
        peer.wait(timeout=30)

    def masks_spoken(self, since):
        """The mask characters (GTK's dots, the launcher's stars) spoken
        from line `since` on, in utterances of nothing else. Several that
        arrive at once Orca may say as a count ("4 star characters")."""
        count = 0
        for _, words in self.record.speech(since):
            if words and set(words) <= {"\u25cf", "*"}:
                count += len(words)
            elif (repeated := MASK_COUNT.fullmatch(words or "")) is not None:
                count += int(repeated.group(1))
        return count

    def check_no_password(self, where):
        record = self.record.text()
        for secret in (PASSWORD, WRONG_PASSWORD):
            if secret in record or secret in record.replace("'", "").replace(" ", ""):
                raise StepFailed(f"{where}: a password is in Orca's record")

    def tell_what_was_seen(self):
        if self.record is not None:
            for _, words in self.record.speech()[-30:]:
                print("  said:", words, flush=True)

    def close(self):
        if self.record is not None:
            self.record.stop()
        super().close()

    def run(self):
        if not os.path.exists("/usr/bin/orca") or shutil.which("spd-say") is None:
            print("skipped: Orca or speech-dispatcher is not installed")
            return SKIPPED
        self.start_buses()
        self.start_service(*self.service, PLAYER, PASSWORD)
        self.start_speech()
        self.start_orca()
        self.peer_journey()
        self.launcher_journey()
        self.check_no_password("the whole journey")
        # Each password's characters, typed one after another, as Orca
        # would have echoed them.
        for secret in (PASSWORD, WRONG_PASSWORD):
            echoed = "".join(w for _, w in self.record.speech() if len(w) == 1)
            if secret in echoed:
                raise StepFailed("a password's characters were echoed")
        print("ok: neither password is anywhere in Orca's record", flush=True)
        if os.environ.get("MOONVALE_ORCA_SAID"):
            print("\n".join(w for _, w in self.record.speech()), flush=True)
        self.print_figures()
        print("1 passed, 0 failed", flush=True)
        return 0

    def print_figures(self):
        per_event = {who: statistics.mean(times) for who, times in self.event_times.items()}
        print(f"figure: Orca's time per event: launcher {per_event['launcher'] * 1000:.1f} ms over "
              f"{len(self.event_times['launcher'])} events, GTK {per_event['gtk'] * 1000:.1f} ms over "
              f"{len(self.event_times['gtk'])}; ratio {per_event['launcher'] / per_event['gtk']:.2f}", flush=True)
        for who, delays in self.tab_delays.items():
            print(f"figure: Tab to speech, {who}: " + ", ".join(f"{d * 1000:.0f}" for d in delays) +
                  f" ms (longest {max(delays) * 1000:.0f})", flush=True)
        print(f"figure: a client's call answered while the window waits (median of {CALLS}): launcher "
              f"{self.answer_times['launcher'] * 1000:.2f} ms, GTK {self.answer_times['gtk'] * 1000:.2f} ms; "
              f"ratio {self.answer_times['launcher'] / self.answer_times['gtk']:.2f}", flush=True)


def main(arguments):
    return run_journey(__file__, arguments, "moonvale-orca-", HeardJourney)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
