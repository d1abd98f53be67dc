"""Stand-ins for the desktop's notification server and the portal's
GlobalShortcuts on a private session bus, steered by the tests through a
control object.

usage: fake_desktop_bus.py --log FILE [--notifications CAPS] [--slow SECONDS] [--hold WHAT]
                           [--notify-error] [--portal MODE] [--scheme N] [--hold-portal]
  CAPS  comma-separated capabilities the notification server advertises
  SECONDS  the notification server answers GetCapabilities and Notify only
        this long after each call arrived (a slow or busy server)
  WHAT  "all" or "notify": the notification server holds its answers to
        GetCapabilities and Notify ("all") or to Notify alone ("notify")
        until the control object's Release answers every call held so far
        (a server that does not answer until the test says so)
  --notify-error: Notify fails with an error reply
  MODE  "ok": sessions and binds are answered with Response 0;
        "refuse": CreateSession is answered with Response 1;
        "error": CreateSession fails with an UnknownInterface error reply;
        "hold": requests wait until the test answers them (RespondSession).
  N  the portal's Settings answers the appearance's "color-scheme" with N
        (ReadOne, and Read wrapped once more); without --portal the portal
        offers only that
  --hold-portal: the portal holds its answers to Register, ReadOne and Read
        until Release (a portal that does not answer until the test says so)
Every method call received is written to FILE as one JSON line; the control
object (bus name com.orvane.test.Fake, path /control) emits the signals a
test asks for, including ActionInvoked from a second, rogue connection.
Its Configure(as) takes the same arguments as the command line and puts
the stand-in in the state a new one started with them would have (the
services it no longer offers give their names up), so one stand-in serves
a whole class of tests, set anew before each."""
import argparse
import json

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFY_IFACE = "org.freedesktop.Notifications"
NOTIFY_PATH = "/org/freedesktop/Notifications"
SHORTCUTS_IFACE = "org.freedesktop.portal.GlobalShortcuts"
REGISTRY_IFACE = "org.freedesktop.host.portal.Registry"
SETTINGS_IFACE = "org.freedesktop.portal.Settings"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_IFACE = "com.orvane.test.Control"

# What the desktop reports it bound, by shortcut id.
BOUND = {"answer": "Press <Control><Alt>a", "decline": "<Super>d"}


def plain(v):
    """dbus-python values as JSON-friendly ones."""
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, (dbus.String, dbus.ObjectPath)):
        return str(v)
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(v)
    return v


class Log:
    def __init__(self, path):
        self.path = path

    def write(self, **entry):
        with open(self.path, "a") as f:
            f.write(json.dumps(plain(entry)) + "\n")


def sender_text(sender):
    return sender[1:].replace(".", "_")


def emit(conn, path, iface, name, signature, *args):
    msg = dbus.lowlevel.SignalMessage(path, iface, name)
    msg.append(*args, signature=signature)
    conn.send_message(msg)


class Notifications(dbus.service.Object):
    def __init__(self, bus, log, caps, slow=0.0, hold=None, notify_error=False):
        super().__init__(bus, NOTIFY_PATH)
        self.log, self.caps, self.next_id, self.slow = log, caps, 1, slow
        self.hold, self.notify_error = hold, notify_error
        self.held = []  # (ok, value, method) of the answers held until Release

    def answer(self, ok, value, method):
        if self.hold == "all" or (self.hold == "notify" and method == "Notify"):
            self.held.append((ok, value, method))
        elif self.slow:
            GLib.timeout_add(int(self.slow * 1000), lambda: ok(value) and False)
        else:
            ok(value)

    def release(self):
        held, self.held = self.held, []
        for ok, value, method in held:
            self.log.write(m="Released", method=method)
            ok(value)

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="as", async_callbacks=("ok", "err"))
    def GetCapabilities(self, ok, err):
        self.log.write(m="GetCapabilities")
        self.answer(ok, dbus.Array(self.caps, signature="s"), "GetCapabilities")

    @dbus.service.method(NOTIFY_IFACE, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("ok", "err"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, ok, err):
        nid = self.next_id
        self.next_id += 1
        self.log.write(m="Notify", id=nid, app=app, replaces=replaces, summary=summary, body=body,
                       actions=actions, hints=sorted(hints.keys()), timeout=timeout)
        if self.notify_error:
            err(dbus.exceptions.DBusException("cannot show", name="org.freedesktop.DBus.Error.Failed"))
            return
        self.answer(ok, dbus.UInt32(nid), "Notify")

    @dbus.service.method(NOTIFY_IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.log.write(m="CloseNotification", id=nid)

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "test", "1", "1.2")


class Portal(dbus.service.Object):
    def __init__(self, bus, log, mode, scheme=None, hold=False):
        super().__init__(bus, PORTAL_PATH)
        self.bus, self.log, self.mode = bus, log, mode
        self.scheme, self.hold = scheme, hold
        self.requests = []  # (request path, session path) of held CreateSession calls
        self.held = []  # (ok, value, method) of the answers held until Release

    def answer(self, ok, value, method):
        if self.hold:
            self.held.append((ok, value, method))
        else:
            ok(*value)

    def release(self):
        held, self.held = self.held, []
        for ok, value, method in held:
            self.log.write(m="Released", method=method)
            ok(*value)

    @dbus.service.method(REGISTRY_IFACE, in_signature="sa{sv}", out_signature="", async_callbacks=("ok", "err"))
    def Register(self, app_id, options, ok, err):
        self.log.write(m="Register", app_id=app_id)
        self.answer(ok, (), "Register")

    def setting(self, ns, key, err):
        if self.scheme is None or ns != "org.freedesktop.appearance" or key != "color-scheme":
            err(dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound"))
            return None
        return dbus.UInt32(self.scheme)

    @dbus.service.method(SETTINGS_IFACE, in_signature="ss", out_signature="v", async_callbacks=("ok", "err"))
    def ReadOne(self, ns, key, ok, err):
        self.log.write(m="ReadOne", ns=ns, key=key)
        value = self.setting(ns, key, err)
        if value is not None:
            self.answer(ok, (value,), "ReadOne")

    @dbus.service.method(SETTINGS_IFACE, in_signature="ss", out_signature="v", async_callbacks=("ok", "err"))
    def Read(self, ns, key, ok, err):
        self.log.write(m="Read", ns=ns, key=key)
        value = self.setting(ns, key, err)
        if value is not None:
            self.answer(ok, (dbus.types.Variant(value, variant_level=1),), "Read")

    @dbus.service.method(SHORTCUTS_IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("handle_token", ""))
        request = f"{PORTAL_PATH}/request/{sender_text(sender)}/{token}"
        session = f"{PORTAL_PATH}/session/{sender_text(sender)}/{options.get('session_handle_token', '')}"
        self.log.write(m="CreateSession", options=options, request=request)
        if self.mode == "error":
            raise dbus.exceptions.DBusException("no GlobalShortcuts backend",
                                                name="org.freedesktop.DBus.Error.UnknownInterface")
        self.requests.append((request, session))
        if self.mode == "ok":
            GLib.idle_add(self.respond, request, 0, {"session_handle": dbus.ObjectPath(session)})
        elif self.mode == "refuse":
            GLib.idle_add(self.respond, request, 1, {})
        return dbus.ObjectPath(request)

    @dbus.service.method(SHORTCUTS_IFACE, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        request = f"{PORTAL_PATH}/request/{sender_text(sender)}/{options.get('handle_token', '')}"
        self.log.write(m="BindShortcuts", session=session, shortcuts=shortcuts, request=request)
        bound = dbus.Array([dbus.Struct((sid, dbus.Dictionary({"trigger_description": dbus.String(BOUND[sid])},
                                                               signature="sv")))
                            for sid, _ in shortcuts if sid in BOUND], signature="(sa{sv})")
        GLib.idle_add(self.respond, request, 0, {"shortcuts": bound})
        return dbus.ObjectPath(request)

    def respond(self, request, code, results):
        emit(self.bus, request, "org.freedesktop.portal.Request", "Response", "ua{sv}",
             dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
        return False


def parser():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--notifications")
    ap.add_argument("--slow", type=float, default=0.0)
    ap.add_argument("--hold", choices=("all", "notify"))
    ap.add_argument("--notify-error", action="store_true")
    ap.add_argument("--portal")
    ap.add_argument("--scheme", type=int)
    ap.add_argument("--hold-portal", action="store_true")
    return ap


class Control(dbus.service.Object):
    def __init__(self, bus, rogue):
        super().__init__(bus, "/control")
        self.bus, self.rogue = bus, rogue
        self.log = Log(None)
        self.portal = self.notifications = None
        self.names = []

    def configure(self, args):
        """The services args asks for, each as new; the others gone."""
        for obj in (self.notifications, self.portal):
            if obj is not None:
                obj.remove_from_connection()
        for name in self.names:
            self.bus.release_name(name)
        self.portal = self.notifications = None
        self.names = []
        self.log.path = args.log
        if args.notifications is not None:
            self.notifications = Notifications(self.bus, self.log,
                                               [c for c in args.notifications.split(",") if c],
                                               args.slow, args.hold, args.notify_error)
            self.own("org.freedesktop.Notifications")
        if args.portal or args.scheme is not None or args.hold_portal:
            self.portal = Portal(self.bus, self.log, args.portal, args.scheme, args.hold_portal)
            self.own("org.freedesktop.portal.Desktop")

    def own(self, name):
        self.bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        self.names.append(name)

    @dbus.service.method(CONTROL_IFACE, in_signature="as", out_signature="")
    def Configure(self, argv):
        self.configure(parser().parse_args([str(a) for a in argv]))

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="")
    def Release(self):
        if self.notifications:
            self.notifications.release()
        if self.portal:
            self.portal.release()

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="")
    def Ping(self):
        """Nothing: its answer comes after every answer given before it."""

    @dbus.service.method(CONTROL_IFACE, in_signature="us", out_signature="")
    def Invoke(self, nid, action):
        emit(self.bus, NOTIFY_PATH, NOTIFY_IFACE, "ActionInvoked", "us", dbus.UInt32(nid), action)

    @dbus.service.method(CONTROL_IFACE, in_signature="us", out_signature="")
    def RogueInvoke(self, nid, action):
        emit(self.rogue, NOTIFY_PATH, NOTIFY_IFACE, "ActionInvoked", "us", dbus.UInt32(nid), action)

    @dbus.service.method(CONTROL_IFACE, in_signature="uu", out_signature="")
    def Closed(self, nid, reason):
        emit(self.bus, NOTIFY_PATH, NOTIFY_IFACE, "NotificationClosed", "uu", dbus.UInt32(nid), dbus.UInt32(reason))

    @dbus.service.method(CONTROL_IFACE, in_signature="iu", out_signature="")
    def RespondSession(self, index, code):
        request, session = self.portal.requests[index]
        self.portal.respond(request, code, {"session_handle": dbus.ObjectPath(session)} if code == 0 else {})

    @dbus.service.method(CONTROL_IFACE, in_signature="os", out_signature="")
    def Activate(self, session, sid):
        emit(self.bus, PORTAL_PATH, SHORTCUTS_IFACE, "Activated", "osta{sv}",
             session, sid, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))


def main():
    args = parser().parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    rogue = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)
    control = Control(bus, rogue)
    control.configure(args)

    def watch(_conn, msg):
        if msg.get_type() == 1 and msg.get_interface() == "org.freedesktop.portal.Session":
            control.log.write(m="SessionClose", path=msg.get_path())
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    bus.add_message_filter(watch)
    keep = [rogue, control, dbus.service.BusName("com.orvane.test.Fake", bus)]
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
