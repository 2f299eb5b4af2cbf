"""Starts the program on this bus, finds its tray item's menu and clicks
"quit" over D-Bus; prints the program's exit code."""
import subprocess
import sys
import time

from gi.repository import Gio, GLib

proc = subprocess.Popen([sys.argv[1]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
name = f"org.kde.StatusNotifierItem-{proc.pid}-1"
deadline = time.time() + 20
while time.time() < deadline:
    owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (name,)), None, 0, 5000, None)
    if owner.unpack()[0]:
        break
    time.sleep(0.1)
tooltip = bus.call_sync(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                        GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "ToolTip")), None, 0, 5000, None)
print("tooltip", tooltip.unpack()[0][2])
menu_path = bus.call_sync(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), None, 0, 5000, None).unpack()[0]
layout = bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                       GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None).unpack()
entries = {child[1]["label"]: child[0] for child in layout[1][2]}
print("entries", sorted(entries))
assert list(entries) == ["Mirola'yı Aç", "Çıkış"], entries
bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
              GLib.Variant("(isvu)", (entries["Çıkış"], "clicked", GLib.Variant("i", 0), 0)), None, 0, 5000, None)
print("exit", proc.wait(20))
