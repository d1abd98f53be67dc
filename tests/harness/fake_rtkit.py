"""A stand-in for RealtimeKit on a private bus: answers its properties and
grants (or refuses) real-time priority and nice levels the way the real
service does, checking what it checks.

usage: fake_rtkit.py --log FILE --mode ok|refuse
  ok      MakeThreadRealtime puts the thread under SCHED_RR (with
          SCHED_RESET_ON_FORK) at the priority asked, when the priority is
          within MaxRealtimePriority, the thread belongs to the caller and
          the caller's RLIMIT_RTTIME is within RTTimeUSecMax;
          MakeThreadHighPriority sets the thread's nice level when it is
          not below MinNiceLevel
  refuse  both methods answer org.freedesktop.DBus.Error.AccessDenied
Every method call is written to FILE as one JSON line."""
import argparse
import json
import os
import resource

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.RealtimeKit1"
PATH = "/org/freedesktop/RealtimeKit1"
MAX_PRIO = 20
MIN_NICE = -15
RTTIME_MAX = 200000


class Denied(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


class RealtimeKit(dbus.service.Object):
    def __init__(self, bus, log, mode):
        super().__init__(bus, PATH)
        self.bus, self.log, self.mode = bus, log, mode

    def _caller(self, sender):
        dbo = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        return int(dbo.GetConnectionUnixProcessID(sender,
                                                  dbus_interface="org.freedesktop.DBus"))

    def _write(self, **entry):
        with open(self.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def _check(self, method, thread, sender, **extra):
        pid = self._caller(sender)
        own = os.path.exists(f"/proc/{pid}/task/{int(thread)}")
        rttime = resource.prlimit(pid, resource.RLIMIT_RTTIME)
        self._write(method=method, pid=pid, thread=int(thread), own=own,
                    rttime=list(rttime), **extra)
        if self.mode != "ok" or not own:
            raise Denied("refused")
        return pid, rttime

    @dbus.service.method(NAME, in_signature="tu", out_signature="", sender_keyword="sender")
    def MakeThreadRealtime(self, thread, priority, sender=None):
        _, rttime = self._check("MakeThreadRealtime", thread, sender, priority=int(priority))
        if not 0 < priority <= MAX_PRIO:
            raise Denied("priority")
        if rttime[1] == resource.RLIM_INFINITY or rttime[1] > RTTIME_MAX:
            raise Denied("RLIMIT_RTTIME")
        os.sched_setscheduler(int(thread), os.SCHED_RR | os.SCHED_RESET_ON_FORK,
                              os.sched_param(int(priority)))

    @dbus.service.method(NAME, in_signature="ti", out_signature="", sender_keyword="sender")
    def MakeThreadHighPriority(self, thread, priority, sender=None):
        self._check("MakeThreadHighPriority", thread, sender, priority=int(priority))
        if priority < MIN_NICE:
            raise Denied("nice")
        os.setpriority(os.PRIO_PROCESS, int(thread), int(priority))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        values = {"MaxRealtimePriority": dbus.Int32(MAX_PRIO),
                  "MinNiceLevel": dbus.Int32(MIN_NICE),
                  "RTTimeUSecMax": dbus.Int64(RTTIME_MAX)}
        if iface != NAME or prop not in values:
            raise dbus.DBusException("no such property",
                                     name="org.freedesktop.DBus.Error.InvalidArgs")
        return values[prop]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--mode", default="ok")
    args = ap.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    obj = RealtimeKit(bus, args.log, args.mode)
    bus.request_name(NAME)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del obj


if __name__ == "__main__":
    main()
