#!/usr/bin/python3
"""A screen reader's load on the launcher, for the window benchmark: connects
to the accessibility bus of DBUS_SESSION_BUS_ADDRESS, listens to every object
and focus event, and for each event reads its source's name, role and states
(as a screen reader does before it speaks), and walks the launcher's whole
tree once a second. Prints "connected" once it has found the launcher's
window, then runs until it is ended."""
import signal
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

WINDOW_NAME = "Quorl  |  Moonvale Duels"


def launcher_window():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Moonvale Duels":
            for window in app:
                if window is not None and window.name == WINDOW_NAME:
                    return window
    return None


def on_event(event):
    try:
        event.source.name, event.source.getRoleName(), event.source.getState().getStates()
    except Exception:  # an element that went with its view
        pass


def walk(window):
    for child in window:
        child.name, child.getRoleName(), child.getState().getStates()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    pyatspi.Registry.registerEventListener(on_event, "object:", "focus:")
    context = GLib.MainContext.default()
    window = None
    deadline = time.monotonic() + 60
    while window is None and time.monotonic() < deadline:
        window = launcher_window()
        time.sleep(0.1)
    if window is None:
        print("no launcher window", flush=True)
        return 1
    print("connected", flush=True)
    next_walk = time.monotonic()
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= next_walk:
            try:
                walk(window)
            except Exception:
                pass
            next_walk += 1.0
        time.sleep(0.01)


if __name__ == "__main__":
    sys.exit(main())
