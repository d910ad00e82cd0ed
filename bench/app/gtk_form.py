#!/usr/bin/python3
"""The GTK 3 peer of the launcher's idle form: a window with a name entry
that has the focus (its caret blinks), a password entry, a check box and a
button, open until it is ended. GTK stops the blink after 10 s without
input unless --blink-all-along keeps it going, as the launcher's caret
does. Usage: gtk_form.py [--blink-all-along]"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

if "--blink-all-along" in sys.argv[1:]:
    Gtk.Settings.get_default().set_property("gtk-cursor-blink-timeout", 2147483647)
window = Gtk.Window(title="Idle form peer")
window.set_default_size(1000, 600)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8, margin=70)
name = Gtk.Entry(placeholder_text="Username")
password = Gtk.Entry(visibility=False, placeholder_text="Password")
remember = Gtk.CheckButton(label="Remember me")
login = Gtk.Button(label="Login")
for widget in (name, password, remember, login):
    box.pack_start(widget, False, False, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
name.grab_focus()
Gtk.main()
