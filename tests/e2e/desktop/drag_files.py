"""Drags local files onto a point of the screen as a file manager would.

A small GTK window of this process offers the files as a URI list; XTest
presses the pointer on it, moves it to the target in steps and releases it
there, so the X server carries the drag (XDND) to whatever window lies under
the target. Exits 0 once the drag has ended with a drop, 1 otherwise.

Usage: /usr/bin/python3 drag_files.py X Y FILE... (run on the tests' X display)
"""

import ctypes
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

STEPS = 25
STEP_MS = 40
LIMIT_MS = 20000


def main():
    target = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(os.path.abspath(f), None) for f in sys.argv[3:]]
    xlib = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(xlib.XOpenDisplay(None))

    def pointer(x, y):
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        xlib.XFlush(display)

    def button(down):
        xtst.XTestFakeButtonEvent(display, 1, down, 0)
        xlib.XFlush(display)

    outcome = {"ended": False, "failed": False}
    source = Gtk.EventBox()
    source.add(Gtk.Label(label="files"))
    source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                           Gdk.DragAction.COPY)
    source.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))

    def failed(*_):
        outcome["failed"] = True
        return False

    def ended(*_):
        outcome["ended"] = True
        GLib.timeout_add(300, Gtk.main_quit)

    source.connect("drag-failed", failed)
    source.connect("drag-end", ended)
    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.set_default_size(60, 60)
    area = Gdk.Display.get_default().get_monitor(0).get_geometry()
    start = area.x + area.width - 40, area.y + area.height - 40
    window.move(start[0] - 30, start[1] - 30)
    window.add(source)
    window.show_all()

    steps = iter(range(STEPS + 12))

    def step():
        i = next(steps, None)
        if i is None:
            return False
        if i == 0:
            pointer(*start)
        elif i == 1:
            button(True)
        elif i < STEPS:
            f = i / (STEPS - 1)
            pointer(start[0] + (target[0] - start[0]) * f, start[1] + (target[1] - start[1]) * f)
        elif i < STEPS + 10:
            pointer(target[0] + (i % 2), target[1])  # the target asks for the data while the drag moves
        else:
            button(False)
        return True

    def mapped(*_):
        # Once the source window is drawn, the pointer walks its way.
        GLib.timeout_add(200, lambda: GLib.timeout_add(STEP_MS, step) and False)
        return False

    window.connect("map-event", mapped)
    GLib.timeout_add(LIMIT_MS, Gtk.main_quit)
    Gtk.main()
    sys.exit(0 if outcome["ended"] and not outcome["failed"] else 1)


if __name__ == "__main__":
    main()
