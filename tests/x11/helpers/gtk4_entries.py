#!/usr/bin/python3
# A GTK 4 window with a plain entry and a hidden one (Gtk.Entry with visibility off), the way
# GTK 4 programs ask for a password without Gtk.PasswordEntry.
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gtk  # noqa: E402


def activate(app):
    window = Gtk.ApplicationWindow(application=app)
    window.set_title("qv-gtk4-entries")
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    plain = Gtk.Entry()
    hidden = Gtk.Entry()
    hidden.set_visibility(False)
    box.append(plain)
    box.append(hidden)
    window.set_child(box)
    window.present()
    plain.grab_focus()


app = Gtk.Application(application_id="app.quillvane.tests.gtk4entries")
app.connect("activate", activate)
sys.exit(app.run(None))
