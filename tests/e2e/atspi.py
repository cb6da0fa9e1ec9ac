#!/usr/bin/python3
"""What a screen reader gets of a program over AT-SPI, for the e2e tests.

  atspi.py enable        turns on the session's screen reader flag, as a
                         screen reader does when it starts
  atspi.py read NAME     prints the object named NAME as JSON: its bus name
                         and path, its role, and for text its text, caret and
                         selections
  atspi.py listen FILE   asks for text, caret and selection events and writes
                         each one as a JSON line to FILE, with the bus name
                         and path of the object that sent it, until killed;
                         "ready" on stdout once it listens

The accessibility bus is the session bus's; D-Bus through python3-dbus.
"""
import json
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
PROPERTIES = "org.freedesktop.DBus.Properties"
REGISTRY = "org.a11y.atspi.Registry"
ROOT = "/org/a11y/atspi/accessible/root"
EVENTS = ["object:text-changed", "object:text-caret-moved", "object:text-selection-changed"]


def session_object():
    return dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus")


def accessibility_bus(**options):
    address = dbus.Interface(session_object(), "org.a11y.Bus").GetAddress()
    return dbus.bus.BusConnection(address, **options)


def find(bus, name, wanted, path=ROOT, depth=0):
    obj = bus.get_object(name, path)
    accessible = dbus.Interface(obj, ACCESSIBLE)
    if str(dbus.Interface(obj, PROPERTIES).Get(ACCESSIBLE, "Name")) == wanted:
        return name, path, obj
    if depth > 12:
        return None
    for child_name, child_path in accessible.GetChildren():
        found = find(bus, str(child_name), wanted, str(child_path), depth + 1)
        if found is not None:
            return found
    return None


def read(wanted):
    bus = accessibility_bus()
    for app_name, app_path in dbus.Interface(bus.get_object(REGISTRY, ROOT), ACCESSIBLE).GetChildren():
        where = find(bus, str(app_name), wanted, str(app_path))
        if where is None:
            continue
        name, path, obj = where
        accessible = dbus.Interface(obj, ACCESSIBLE)
        found = {"sender": name, "path": path, "role": str(accessible.GetRoleName()),
                 "interfaces": [str(i) for i in accessible.GetInterfaces()]}
        if TEXT in found["interfaces"]:
            text = dbus.Interface(obj, TEXT)
            properties = dbus.Interface(obj, PROPERTIES)
            found["text"] = str(text.GetText(0, -1))
            found["characters"] = int(properties.Get(TEXT, "CharacterCount"))
            found["caret"] = int(properties.Get(TEXT, "CaretOffset"))
            found["selections"] = [[int(start), int(end)] for start, end in
                                   (text.GetSelection(i) for i in range(int(text.GetNSelections())))]
        print(json.dumps(found))
        return 0
    print(json.dumps({}))
    return 1


def listen(out_path):
    import dbus.mainloop.glib
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = accessibility_bus(mainloop=dbus.mainloop.glib.DBusGMainLoop())
    out = open(out_path, "a", buffering=1)

    def event(kind, detail1, detail2, any_data, *rest, **where):
        out.write(json.dumps({"event": str(where.get("member")), "kind": str(kind),
                              "sender": str(where.get("sender")), "path": str(where.get("path")),
                              "detail1": int(detail1), "detail2": int(detail2),
                              "data": str(any_data) if isinstance(any_data, dbus.String) else None}) + "\n")

    bus.add_signal_receiver(event, dbus_interface="org.a11y.atspi.Event.Object", member_keyword="member",
                            sender_keyword="sender", path_keyword="path")
    registry = dbus.Interface(bus.get_object(REGISTRY, "/org/a11y/atspi/registry"), REGISTRY)
    for name in EVENTS:
        registry.RegisterEvent(name, dbus.Array([], signature="s"), "")
    print("ready", flush=True)
    GLib.MainLoop().run()


def main():
    if sys.argv[1:2] == ["enable"]:
        dbus.Interface(session_object(), PROPERTIES).Set("org.a11y.Status", "ScreenReaderEnabled", True)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        return read(sys.argv[2])
    if len(sys.argv) == 3 and sys.argv[1] == "listen":
        listen(sys.argv[2])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
