#!/usr/bin/python3
"""What a screen reader gets of a program over AT-SPI, for the e2e tests.

  atspi.py enable        turns on the session's screen reader flag, as a
                         screen reader does when it starts
  atspi.py read NAME     prints the object named NAME as JSON: its bus name
                         and path, its name, its role and the role's number
                         (AtspiRole, which screen readers go by), and for
                         text its text, caret and selections
  atspi.py role ROLE     the same for the first object whose role is ROLE
                         ("status bar")
  atspi.py listeners     prints the events some client listens for, one a
                         line (a screen reader's once it is up)
  atspi.py listen FILE [EVENT...]
                         asks for the events named (text, caret and selection
                         events unless given) and writes each one as a JSON
                         line to FILE, with the bus name and path of the
                         object that sent it and the role and name it has
                         when the event comes, until killed; "ready" on
                         stdout once it listens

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


def name_of(obj):
    return str(dbus.Interface(obj, PROPERTIES).Get(ACCESSIBLE, "Name"))


def named(wanted):
    return lambda obj: name_of(obj) == wanted


def in_role(wanted):
    return lambda obj: str(dbus.Interface(obj, ACCESSIBLE).GetRoleName()) == wanted


def find(bus, name, matches, path=ROOT, depth=0):
    obj = bus.get_object(name, path)
    accessible = dbus.Interface(obj, ACCESSIBLE)
    if matches(obj):
        return name, path, obj
    if depth > 12:
        return None
    for child_name, child_path in accessible.GetChildren():
        found = find(bus, str(child_name), matches, str(child_path), depth + 1)
        if found is not None:
            return found
    return None


def read(matches):
    bus = accessibility_bus()
    for app_name, app_path in dbus.Interface(bus.get_object(REGISTRY, ROOT), ACCESSIBLE).GetChildren():
        where = find(bus, str(app_name), matches, str(app_path))
        if where is None:
            continue
        name, path, obj = where
        accessible = dbus.Interface(obj, ACCESSIBLE)
        found = {"sender": name, "path": path, "name": name_of(obj), "role": str(accessible.GetRoleName()),
                 "role_id": int(accessible.GetRole()),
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


def listen(out_path, events):
    import dbus.mainloop.glib
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = accessibility_bus(mainloop=dbus.mainloop.glib.DBusGMainLoop())
    out = open(out_path, "a", buffering=1)

    def source(sender, path):
        # What the source is as the event comes: a screen reader asks the same.
        try:
            obj = bus.get_object(sender, path)
            return str(dbus.Interface(obj, ACCESSIBLE).GetRoleName()), name_of(obj)
        except dbus.DBusException:
            return None, None

    def event(kind, detail1, detail2, any_data, *rest, **where):
        role, name = source(where.get("sender"), where.get("path"))
        out.write(json.dumps({"event": str(where.get("member")), "kind": str(kind),
                              "sender": str(where.get("sender")), "path": str(where.get("path")),
                              "detail1": int(detail1), "detail2": int(detail2),
                              "data": str(any_data) if isinstance(any_data, dbus.String) else None,
                              "role": role, "name": name}) + "\n")

    bus.add_signal_receiver(event, dbus_interface="org.a11y.atspi.Event.Object", member_keyword="member",
                            sender_keyword="sender", path_keyword="path")
    registry = dbus.Interface(bus.get_object(REGISTRY, "/org/a11y/atspi/registry"), REGISTRY)
    for name in events:
        registry.RegisterEvent(name, dbus.Array([], signature="s"), "")
    print("ready", flush=True)
    GLib.MainLoop().run()


def main():
    if sys.argv[1:2] == ["enable"]:
        dbus.Interface(session_object(), PROPERTIES).Set("org.a11y.Status", "ScreenReaderEnabled", True)
        return 0
    if sys.argv[1:2] == ["listeners"]:
        registry = dbus.Interface(accessibility_bus().get_object(REGISTRY, "/org/a11y/atspi/registry"), REGISTRY)
        for _bus_name, event_name in registry.GetRegisteredEvents():
            print(str(event_name))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        return read(named(sys.argv[2]))
    if len(sys.argv) == 3 and sys.argv[1] == "role":
        return read(in_role(sys.argv[2]))
    if len(sys.argv) >= 3 and sys.argv[1] == "listen":
        listen(sys.argv[2], sys.argv[3:] or EVENTS)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
