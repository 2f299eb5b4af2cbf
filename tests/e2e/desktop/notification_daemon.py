"""Notification daemon stand-in: owns org.freedesktop.Notifications on the
session bus and appends every Notify call as a JSON line to the given file.
It announces the capabilities listed, one a line, in that file's name + ".caps"
(read at each GetCapabilities call), else only "body"."""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""

out_path = sys.argv[1]
counter = [0]


def capabilities():
    try:
        with open(out_path + ".caps") as f:
            return f.read().split()
    except FileNotFoundError:
        return ["body"]


def on_call(conn, sender, path, iface, method, params, inv):
    if method == "Notify":
        app, _, _, title, body, _, _, _ = params.unpack()
        counter[0] += 1
        with open(out_path, "a") as f:
            f.write(json.dumps({"app": app, "title": title, "body": body}) + "\n")
        inv.return_value(GLib.Variant("(u)", (counter[0],)))
    elif method == "GetCapabilities":
        inv.return_value(GLib.Variant("(as)", (capabilities(),)))
    elif method == "GetServerInformation":
        inv.return_value(GLib.Variant("(ssss)", ("stand-in", "omnidesk", "1", "1.2")))
    else:
        inv.return_value(None)


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, None)
GLib.MainLoop().run()
