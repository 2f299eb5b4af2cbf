#!/usr/bin/python3
# What a program shows, as assistive technology sees it: prints the screen
# centre "x y" of the first element of the program with the given process id,
# role and name that is showing on screen, or nothing; with WITHIN, only one
# inside a showing element of that role (a question's "alert" rather than the
# page). Names are compared without the icon-font glyphs that precede some of
# them.
#   a11y.py PID ROLE NAME [WITHIN]   e.g. a11y.py 4242 "push button" Yükle
# With --focused-text, prints the text of the program's focused text field
# instead (nothing when none has the focus):
#   a11y.py --focused-text PID
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def plain(name):
    return "".join(c for c in (name or "") if not 0xE000 <= ord(c) <= 0xF8FF).strip()


def showing(node):
    """The node's box on screen while it is showing, else None."""
    box = node.get_extents(Atspi.CoordType.SCREEN)
    if node.get_state_set().contains(Atspi.StateType.SHOWING) and box.width > 0 and box.height > 0:
        return box
    return None


def find(node, role, name, within=None, depth=0):
    """The box of the first showing element of `role` and `name` below `node`;
    with `within`, only below a showing element of that role."""
    if depth > 60:
        return None
    try:
        here = node.get_role_name()
        if within is None and here == role and plain(node.get_name()) == name:
            box = showing(node)
            if box:
                return box
        if within is not None and here == within:
            if not showing(node):
                return None
            within = None
        count = node.get_child_count()
    except Exception:
        return None
    for i in range(count):
        try:
            found = find(node.get_child_at_index(i), role, name, within, depth + 1)
        except Exception:
            found = None
        if found:
            return found
    return None


def focused_text(node, depth=0):
    """The text of the focused text field below `node`, or None."""
    if depth > 60:
        return None
    try:
        states = node.get_state_set()
        if node.get_role_name() == "text" and states.contains(Atspi.StateType.FOCUSED):
            return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
        count = node.get_child_count()
    except Exception:
        return None
    for i in range(count):
        try:
            found = focused_text(node.get_child_at_index(i), depth + 1)
        except Exception:
            found = None
        if found is not None:
            return found
    return None


def apps(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            yield app


def main():
    if sys.argv[1] == "--focused-text":
        for app in apps(int(sys.argv[2])):
            text = focused_text(app)
            if text is not None:
                sys.stdout.write(text)
                return
        return
    pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    within = sys.argv[4] if len(sys.argv) > 4 else None
    for app in apps(pid):
        box = find(app, role, name, within)
        if box:
            print(box.x + box.width // 2, box.y + box.height // 2)
            return


main()
