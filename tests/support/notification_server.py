"""A notification server on the session bus named by DBUS_SESSION_BUS_ADDRESS.

    notification_server.py MODE [DELAY]

MODE says how it answers GetServerInformation: "answer" at once, "late" after
DELAY seconds, "silent" never, "error" with an error reply. It prints "ready"
once it owns org.freedesktop.Notifications and "replied" after each late
answer has gone out.
"""
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
  </interface>
</node>
"""

mode = sys.argv[1]
delay = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
unanswered = []  # silent mode keeps its calls, so that none is answered for it


def reply(invocation, announce):
    invocation.return_value(GLib.Variant("(ssss)", ("test-server", "tests", "1.0", "1.2")))
    if announce:
        print("replied", flush=True)
    return GLib.SOURCE_REMOVE


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if mode == "error":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "refused")
    elif mode == "late":
        GLib.timeout_add(int(delay * 1000), reply, invocation, True)
    elif mode == "silent":
        unanswered.append(invocation)
    else:
        reply(invocation, False)


connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
connection.register_object(PATH, node.interfaces[0], on_call, None, None)
owned = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "RequestName",
                             GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                             Gio.DBusCallFlags.NONE, -1, None)
if owned.unpack()[0] != 1:
    sys.exit(1)
print("ready", flush=True)

loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
