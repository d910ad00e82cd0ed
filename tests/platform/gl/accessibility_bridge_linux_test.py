#!/usr/bin/python3
"""The launcher as a screen reader meets it on Linux: the real launcher on a
private Xvfb display, with an accessibility bus (at-spi-bus-launcher) and
its registry in a private D-Bus session, read by an AT-SPI client (pyatspi,
the packaged Python bindings of libatspi), against the development game
service at the launcher's built-in address, in a network namespace of this
test's own. One player's journey, each step checked through the client:

0. while no client listens, the launcher makes no description: the first
   one arrives (its objects added) only once the client listens;
1. the sign-in view's elements with their roles, names and states;
2. "Register" pressed through its action: the account-creation view has the
   third field; "Back" pressed the same way returns;
3. Tab moves the focused state to the password field and a focus event
   arrives; Shift+Tab moves it back; a key listener that consumes keys (as
   a screen reader does its commands) keeps them from the form, and once
   it is gone they act again;
4. a value set on the name field obeys the field's filters; the name typed
   is the field's value;
5. a failed sign-in's message arrives as an event of the message line;
6. the progress value grows during the download of a 32 MiB game (the
   namespace's loopback shaped to 100 Mbit/s);
7. the ready view's PLAY action starts the game, which gets the ticket;

and all along neither password appears anywhere in the tree or its events:
a password field holds only the stars the screen shows.

  accessibility_bridge_linux_test.py LAUNCHER GAME_SERVICE GAME_STUB CA_CERT SERVER_CERT SERVER_KEY RELEASE_SECRET_KEY

Every wait is bounded. Exit status 0 when the journey is done, 1 when a step
fails, 77 when no network namespace can be made (not root)."""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from desktop_session import STEP_SECONDS, DesktopSession, StepFailed, run_journey  # noqa: E402

PLAYER = "zoe_duelist"
PASSWORD = "moon-pass-42"
WRONG_PASSWORD = "wrong-pass-99"
GAME_PADDING = 32 * 1024 * 1024
WINDOW_NAME = "Quorl  |  Moonvale Duels"
CHECK_MESSAGE = "Check your name, case and password."


class Journey(DesktopSession):
    def __init__(self, folder, launcher, service, stub, ca_cert, server_cert, server_key, release_key):
        super().__init__(folder)
        self.launcher = launcher
        self.service = (service, stub, launcher, ca_cert, server_cert, server_key, release_key)
        # (type, source name, source role, detail1, text, data: a value's
        # reading), in arrival order
        self.events = []
        self.report = os.path.join(folder, "report.json")
        self.environment["MOONVALE_STUB_REPORT"] = self.report
        self.pyatspi = None
        self.glib = None

    # --- waiting, with the client's events dispatched meanwhile --------------
    def pump(self):
        context = self.glib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def wait_until(self, what, condition, seconds=STEP_SECONDS):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump()
            try:
                value = condition()
            except Exception:  # an object that went away with a view
                value = None
            if value:
                return value
            time.sleep(0.05)
        raise StepFailed(f"timed out after {seconds} s: {what}")

    def connect_client(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import GLib
        import pyatspi
        self.pyatspi = pyatspi
        self.glib = GLib
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:focused",
                                               "object:property-change:accessible-name",
                                               "object:property-change:accessible-value", "object:text-changed",
                                               "object:state-changed:checked", "object:state-changed:showing",
                                               "object:children-changed", "focus:")

    def on_event(self, event):
        try:
            source_name = event.source.name
            source_role = event.source.getRoleName()
        except Exception:
            source_name = source_role = None
        text = event.any_data if isinstance(event.any_data, str) else None
        data = event.any_data
        if event.type == "object:property-change:accessible-value":
            # The event names the object whose value changed; the value is read from it.
            try:
                data = event.source.queryValue().currentValue
            except Exception:
                data = None
        self.events.append((event.type, source_name, source_role, event.detail1, text, data))

    def keys_answered(self, *keys):
        """Presses each key while this client goes on answering: a
        synchronous key listener answers before the launcher acts."""
        for key in keys:
            pressing = subprocess.Popen(["xdotool", "key", key], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while pressing.poll() is None and time.monotonic() < deadline:
                self.pump()
                time.sleep(0.005)
            if pressing.poll() is None:
                pressing.kill()
                raise StepFailed(f"pressing {key} did not end")
        self.settle()

    def settle(self, seconds=0.5):
        """Dispatches the client's events for a while: what a key would do
        has been done by then."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump()
            time.sleep(0.01)

    def check_keys_consumed(self):
        consumed = {"Tab": "Tab", "Return": "Return", "a": "a", "KP_Enter": "KP_Enter"}
        seen = []

        def listener(event):
            seen.append(event.event_string)
            return event.event_string in consumed.values()
        kinds = (self.pyatspi.KEY_PRESSED_EVENT, self.pyatspi.KEY_RELEASED_EVENT)
        masks = list(self.pyatspi.allModifiers())
        self.pyatspi.Registry.registerKeystrokeListener(listener, mask=masks, kind=kinds, synchronous=True,
                                                        preemptive=True)
        self.settle()
        for key, told in consumed.items():
            self.keys_answered(key)
            now = self.elements()
            if told not in seen:
                raise StepFailed(f"the key listener was not told of {key}: {seen}")
            if "username" not in now or "status" in now:
                raise StepFailed(f"{key}, consumed by a listener, acted on the form: {sorted(now)}")
            if "focused" not in now["username"][3] or now["username"][2] != "":
                raise StepFailed(f"{key}, consumed by a listener, reached the name field: {now['username']}")
        self.pyatspi.Registry.deregisterKeystrokeListener(listener, mask=masks, kind=kinds)
        self.settle()
        self.keys_answered("Tab")
        if "focused" not in self.elements()["password"][3]:
            raise StepFailed("Tab did not act once the key listener was gone")
        self.keys("shift+Tab")

    # --- the launcher's tree --------------------------------------------------
    def window(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "Moonvale Duels":
                for window in app:
                    if window is not None and window.name == WINDOW_NAME:
                        return window
        return None

    def elements(self):
        """The window's elements as {id: (role, name, text, states)}."""
        window = self.window()
        result = {}
        for child in window:
            states = {self.pyatspi.stateToString(s) for s in child.getState().getStates()}
            try:
                text = child.queryText().getText(0, -1)
            except NotImplementedError:
                text = None
            result[child.get_accessible_id()] = (child.getRoleName(), child.name, text, states)
        return result

    def element(self, identifier):
        for child in self.window():
            if child.get_accessible_id() == identifier:
                return child
        raise StepFailed(f"no element {identifier}")

    def wait_for_elements(self, what, condition):
        """The window's elements once they meet the condition."""
        def met():
            elements = self.elements()
            return elements if condition(elements) else None
        return self.wait_until(what, met)

    def check_no_password(self, where):
        """Neither password appears in any element's name, text or
        description, nor in any event so far."""
        longest = max(len(PASSWORD), len(WRONG_PASSWORD))
        for identifier, (role, name, text, _) in self.elements().items():
            for secret in (PASSWORD, WRONG_PASSWORD):
                for shown in (name, text, self.element(identifier).description):
                    if shown and secret in shown:
                        raise StepFailed(f"{where}: a password is in {identifier} ({role})")
            if role == "password text" and text and (set(text) != {"*"} or len(text) > longest):
                raise StepFailed(f"{where}: the password field shows {text!r}, not stars")
        for event in self.events:
            if any(value and (PASSWORD in value or WRONG_PASSWORD in value) for value in (event[1], event[4])):
                raise StepFailed(f"{where}: a password is in the event {event}")
            if event[2] == "password text" and event[4] and set(event[4]) != {"*"}:
                raise StepFailed(f"{where}: a password field's event holds more than stars: {event}")

    def events_of(self, kind, source_name=None):
        return [e for e in self.events if e[0].startswith(kind) and (source_name is None or e[1] == source_name)]

    # --- the journey ----------------------------------------------------------
    def tell_what_was_seen(self):
        for event in self.events[-20:]:
            print("  event:", event[:5], flush=True)

    def run(self):
        self.start_buses()
        self.start_service(*self.service, PLAYER, PASSWORD, GAME_PADDING)
        self.log = open(os.path.join(self.folder, "launcher.log"), "wb")
        self.spawn([self.launcher], cwd=self.folder, stdout=self.log, stderr=subprocess.STDOUT)
        launcher = self.processes[-1]

        # 0. A bus and no client: the window shows, a key ends the splash,
        # and the form is drawn for a while before anyone listens.
        shown = subprocess.run(["xdotool", "search", "--sync", "--name", WINDOW_NAME], capture_output=True,
                               text=True, timeout=STEP_SECONDS)
        if shown.returncode != 0:
            raise StepFailed("the launcher's window did not appear")
        self.keys("shift")
        time.sleep(2)
        self.connect_client()
        self.wait_for_elements("the first description, once a client listens", lambda e: "username" in e)
        added = len(self.events_of("object:children-changed:add"))
        if added < len(self.elements()):
            raise StepFailed(f"the form's objects were there before a client listened ({added} added since)")
        print(f"ok: no description before a client listened; {added} objects added once one did", flush=True)

        # 1. The sign-in view, after the splash.
        sign_in = self.wait_for_elements("the sign-in view", lambda e: "username" in e)
        expected = {"username": ("text", "Username"), "password": ("password text", "Password"),
                    "login": ("push button", "Login"), "register": ("push button", "Register"),
                    "remember": ("check box", "Remember me"), "message": ("label", "Usernames are case-sensitive.")}
        for identifier, (role, name) in expected.items():
            found = sign_in.get(identifier)
            if found is None or found[:2] != (role, name):
                raise StepFailed(f"sign-in view: {identifier} is {found}, not {role} {name!r}")
            if "showing" not in found[3] or "enabled" not in found[3]:
                raise StepFailed(f"sign-in view: {identifier} is not shown and enabled: {found[3]}")
        if "focused" not in sign_in["username"][3] or "focused" in sign_in["password"][3]:
            raise StepFailed("sign-in view: the focus is not on the player name")
        if "checked" not in sign_in["remember"][3]:
            raise StepFailed("sign-in view: Remember me starts unchecked on a fresh install")
        if sign_in["username"][2] != "" or sign_in["password"][2] != "":
            raise StepFailed("sign-in view: the fields are not empty")
        extents = self.element("login").queryComponent().getExtents(self.pyatspi.WINDOW_COORDS)
        if (extents.x, extents.y, extents.width, extents.height) != (70, 452, 163, 55):
            raise StepFailed(f"sign-in view: Login lies at {extents}")
        # Moved, the window's elements lie at their new places on the screen.
        window = shown.stdout.split()[0]
        subprocess.run(["xdotool", "windowmove", "--sync", window, "40", "30"], capture_output=True,
                       timeout=STEP_SECONDS)

        seen = []

        def login_on_screen():
            on_screen = self.element("login").queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            seen[:] = [(on_screen.x, on_screen.y)]
            return seen[0] == (40 + 70, 30 + 452)
        try:
            self.wait_until("Login's place on the screen after the window moved", login_on_screen, 10)
        except StepFailed as failure:
            raise StepFailed(f"{failure}; it lies at {seen}") from failure
        print("ok: the sign-in view's elements", flush=True)

        # 2. "Remember me" toggled, account creation and back, through the actions.
        self.events.clear()
        self.element("remember").queryAction().doAction(0)
        self.wait_until("the check box's event", lambda: any(
            e[3] == 0 for e in self.events_of("object:state-changed:checked", "Remember me")))
        if "checked" in self.elements()["remember"][3]:
            raise StepFailed("the toggle action left Remember me checked")
        self.element("register").queryAction().doAction(0)
        creation = self.wait_for_elements("the account-creation view", lambda e: "confirm-password" in e)
        if creation["confirm-password"][:2] != ("password text", "Confirm password") or \
                creation.get("create-account", ("",))[:2] != ("push button", "Create account"):
            raise StepFailed(f"account-creation view: {creation}")
        self.element("back").queryAction().doAction(0)
        self.wait_for_elements("the sign-in view again", lambda e: "login" in e and "confirm-password" not in e)
        print("ok: Remember me toggles; the account-creation view has the third field", flush=True)

        # 3. Tab moves the focus, and the screen reader hears of it.
        self.events.clear()
        self.keys("Tab")
        self.wait_until("a focus event of the password field", lambda: any(
            e[3] == 1 for e in self.events_of("object:state-changed:focused", "Password")))
        now = self.elements()
        if "focused" not in now["password"][3] or "focused" in now["username"][3]:
            raise StepFailed("Tab: the focused state did not move to the password field")
        self.keys("shift+Tab")
        self.wait_until("a focus event of the name field", lambda: any(
            e[3] == 1 for e in self.events_of("object:state-changed:focused", "Username")))
        print("ok: Tab moves the focused state, with an event", flush=True)
        self.check_keys_consumed()
        print("ok: keys a listener consumes do nothing in the form; without it they act", flush=True)

        # 4. The name field's value: set through the client, then typed.
        self.element("username").queryEditableText().setTextContents("pib-wick \u00e9")
        self.wait_for_elements("the value set on the name field", lambda e: e["username"][2] == "pibwick")
        self.element("username").queryEditableText().setTextContents("")
        self.wait_for_elements("the name field emptied", lambda e: e["username"][2] == "")
        self.events.clear()
        self.keys(text=PLAYER)
        self.wait_for_elements("the typed name as the field's value", lambda e: e["username"][2] == PLAYER)
        if not self.events_of("object:text-changed:insert", "Username"):
            raise StepFailed("typing the name sent no text event")
        self.keys("Tab")
        self.keys(text="pa")
        self.wait_for_elements("two stars in the password field", lambda e: e["password"][2] == "**")
        self.check_no_password("two characters typed into the password field")
        self.keys("BackSpace", "BackSpace", "shift+Tab")
        print("ok: the typed name is the field's value", flush=True)

        # 5. A failed sign-in: its message arrives as an event.
        self.events.clear()
        self.keys("Tab")
        self.keys("Return", text=WRONG_PASSWORD)
        self.wait_until("the failed sign-in's message as an event", lambda: any(
            e[4] == CHECK_MESSAGE for e in self.events_of("object:text-changed:insert")) and any(
            e[1] == CHECK_MESSAGE for e in self.events_of("object:property-change:accessible-name")) and any(
            e[1] == CHECK_MESSAGE and e[3] == 1 for e in self.events_of("object:state-changed:showing")))
        if self.elements()["message"][1] != CHECK_MESSAGE:
            raise StepFailed("the message line does not name the failure")
        self.check_no_password("after the failed sign-in")
        print("ok: a failed sign-in's message arrives as an event", flush=True)

        # 6. The right password: the progress value grows while the game
        # downloads, as the bar's value read at each of its events says.
        self.events.clear()

        def ready():
            return any(e[1] == "PLAY" and e[3] == 1 for e in self.events_of("object:state-changed:focused"))
        self.keys("Return", text=PASSWORD)
        self.wait_until("the ready view", ready)
        values = [e[5] for e in self.events_of("object:property-change:accessible-value")]
        grew = [v for v in values if isinstance(v, (int, float)) and v > 0]
        if len(grew) < 2 or grew != sorted(grew) or grew[-1] <= grew[0]:
            raise StepFailed(f"the progress value did not grow during the download: {values}")
        self.check_no_password("after the download")
        print(f"ok: the progress value grows during the download ({len(grew)} values, "
              f"{grew[0]:.2f} to {grew[-1]:.2f})", flush=True)

        # 7. PLAY through its action starts the game.
        ready_view = self.elements()
        if ready_view.get("player", ("",))[1] != PLAYER or ready_view["play"][:2] != ("push button", "PLAY"):
            raise StepFailed(f"ready view: {ready_view}")
        self.element("play").queryAction().doAction(0)
        report = self.wait_until("the game's report", lambda: os.path.exists(self.report) and json.load(
            open(self.report, encoding="utf-8")))
        if report.get("arguments") != ["--multiplayer", "--ticket-stdin"] or report.get("user") != PLAYER:
            raise StepFailed(f"the game started by PLAY reported {report}")
        try:
            status = launcher.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired:
            raise StepFailed("the launcher did not end after PLAY")
        if status != 0:
            raise StepFailed(f"the launcher ended with {status}")
        print("ok: the PLAY action starts the game", flush=True)
        print("1 passed, 0 failed", flush=True)


def main(arguments):
    return run_journey(__file__, arguments, "moonvale-accessibility-", Journey)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
