"""A stand-in for the desktop portal's Settings interface on a private bus:
answers the colour scheme and announces changes written to a control file.

usage: fake_portal.py <initial scheme number> <control file>
The control file, when it appears, holds the new number; it is then deleted
and SettingChanged is emitted."""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.portal.Settings"


class Settings(dbus.service.Object):
    def __init__(self, bus, scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme

    def value(self, ns, key):
        if ns == "org.freedesktop.appearance" and key == "color-scheme":
            return dbus.UInt32(self.scheme)
        raise dbus.exceptions.DBusException("no such setting",
                                            name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.method(IFACE, in_signature="ss", out_signature="v")
    def ReadOne(self, ns, key):
        return self.value(ns, key)

    @dbus.service.method(IFACE, in_signature="ss", out_signature="v")
    def Read(self, ns, key):
        return dbus.types.Variant(self.value(ns, key), variant_level=1)

    @dbus.service.signal(IFACE, signature="ssv")
    def SettingChanged(self, ns, key, value):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)  # noqa: F841
    portal = Settings(bus, int(sys.argv[1]))
    control = sys.argv[2]

    def poll():
        if os.path.exists(control):
            with open(control) as f:
                portal.scheme = int(f.read().strip() or 0)
            os.remove(control)
            portal.SettingChanged("org.freedesktop.appearance", "color-scheme", dbus.UInt32(portal.scheme))
        return True
    GLib.timeout_add(50, poll)
    open(control + ".ready", "w").close()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
