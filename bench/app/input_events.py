#!/usr/bin/python3
"""Sends input events to the X display through XTest, one at a time, and
prints the monotonic time (CLOCK_MONOTONIC, nanoseconds) just before each
was sent, one per line. Usage:
  input_events.py keys COUNT GAP_MS     alternately "a" and BackSpace
  input_events.py moves COUNT GAP_MS X0 Y0 X1 Y1   the pointer between two
                                        points of the screen, alternately"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
kind, count, gap = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) / 1000.0
keys = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(name)) for name in (b"a", b"BackSpace")]
points = [(int(sys.argv[4]), int(sys.argv[5])), (int(sys.argv[6]), int(sys.argv[7]))] if kind == "moves" else []
for i in range(count):
    sent = time.monotonic_ns()
    if kind == "keys":
        xtst.XTestFakeKeyEvent(display, keys[i % 2], 1, 0)
        xtst.XTestFakeKeyEvent(display, keys[i % 2], 0, 0)
    else:
        x, y = points[i % 2]
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, 0)
    print(sent, flush=True)
    time.sleep(gap)
