"""The lines' server for the line-feature tests: a scripted far end
(harness.sippeer) that answers REGISTER 200 by itself, can report another
public address in its Via, and sends NOTIFYs in the dialog of a SUBSCRIBE
the phone sent. Phones register their lines through it."""
import secrets

import contextlib
import os

from core_phone import CorePhone
from harness.procs import on_free_port
from harness.sippeer import Msg, SipPeer


class LineServer(SipPeer):
    RESERVE_TCP = True   # a test connects from its port over TCP

    def __init__(self):
        self.received = None     # (ip, port) to report in REGISTER 200s
        self.register_status = 200
        self.notify_cseq = 1
        super().__init__("server")

    def on_datagram(self, data, addr):
        super().on_datagram(data, addr)
        m = Msg(data, addr)
        if m.is_request and m.method == "REGISTER":
            self._answer_register(m)

    def _answer_register(self, req):
        via = req.all("via")
        if self.received:
            ip, port = self.received
            via[0] = via[0].replace(";rport", "") + f";received={ip};rport={port}"
        lines = [f"SIP/2.0 {self.register_status} OK" if self.register_status < 300 else
                 f"SIP/2.0 {self.register_status} Refused"]
        lines += [f"Via: {v}" for v in via]
        to = req.header("to")
        lines += [f"From: {req.header('from')}", f"To: {to};tag=reg1",
                  f"Call-ID: {req.call_id}", f"CSeq: {req.header('cseq')}"]
        if self.register_status < 300:
            lines += [f"Contact: {req.header('contact')}", "Expires: 600"]
        lines += ["Content-Length: 0", "", ""]
        self.send("\r\n".join(lines), req.src)

    def subscribe(self, event, timeout=5.0, start=None):
        """The next SUBSCRIBE of an event package."""
        return self.wait(lambda m: m.is_request and m.method == "SUBSCRIBE" and
                         (m.header("event") or "").split(";")[0] == event, timeout, start)

    def accept(self, sub, tag="srv1", status=200, headers=()):
        self.reply(sub, status, "OK" if status < 300 else "Refused", tag,
                   headers=["Expires: 3600", *headers] if status < 300 else list(headers))

    def notify(self, sub, body, ctype, tag="srv1", state="active;expires=3600", event=None):
        """A NOTIFY in the dialog of sub; returns the phone's answer."""
        self.notify_cseq += 1
        frm = sub.header("to")
        if ";tag=" not in frm:
            frm += f";tag={tag}"
        lines = [f"NOTIFY {sub.contact_uri()} SIP/2.0",
                 f"Via: SIP/2.0/UDP 127.0.0.1:{self.port};branch=z9hG4bK{secrets.token_hex(8)};rport",
                 "Max-Forwards: 70", f"From: {frm}", f"To: {sub.header('from')}",
                 f"Call-ID: {sub.call_id}", f"CSeq: {self.notify_cseq} NOTIFY",
                 f"Event: {event or sub.header('event')}", f"Subscription-State: {state}",
                 f"Contact: {self.contact}", f"Content-Type: {ctype}",
                 f"Content-Length: {len(body.encode('latin-1'))}", "", body]
        start = len(self.messages)
        self.send("\r\n".join(lines), sub.src)
        return self.wait(lambda m: not m.is_request and m.cseq_method == "NOTIFY" and
                         m.call_id == sub.call_id, start=start)

    def notify_outside(self, core_port, event, body, ctype, user="alice"):
        """A NOTIFY outside any dialog from the server's own socket
        (address and port); returns the phone's answer."""
        call_id = secrets.token_hex(8)
        lines = [f"NOTIFY sip:{user}@127.0.0.1:{core_port} SIP/2.0",
                 f"Via: SIP/2.0/UDP 127.0.0.1:{self.port};branch=z9hG4bK{secrets.token_hex(8)};rport",
                 "Max-Forwards: 70", f"From: <sip:orkiv.test>;tag={secrets.token_hex(4)}",
                 f"To: <sip:{user}@orkiv.test>", f"Call-ID: {call_id}", "CSeq: 1 NOTIFY",
                 f"Event: {event}", f"Content-Type: {ctype}",
                 f"Content-Length: {len(body.encode('latin-1'))}", "", body]
        start = len(self.messages)
        self.send("\r\n".join(lines), ("127.0.0.1", core_port))
        return self.wait(lambda m: not m.is_request and m.cseq_method == "NOTIFY" and
                         m.call_id == call_id, start=start)


def line(id, user, server, **extra):
    return {"id": id, "uri": f"sip:{user}@orkiv.test", "password": "pw", "proxy": server.uri,
            **extra}


def add_line(phone, server, id="alice", user="alice", **extra):
    """Adds a registering line through server and waits until it is registered."""
    m = phone.mark()
    r = phone.call("account.add", account=line(id, user, server, **extra))
    assert r["ok"], r
    phone.wait_event("account.state", lambda e: e.get("account") == id and
                     e["state"] == "registered", since=m)
    return m


def phone_with_server(tmp_path, options=None, timer_div=None, tries=5):
    """(phone, its SIP port on 127.0.0.1, a LineServer)"""
    server = LineServer()
    try:
        p, port = on_free_port(lambda port, attempt: CorePhone(
            os.path.join(str(tmp_path), f"p{attempt}"),
            {"log_level": "debug", **(options or {}), "sip_listen": f"127.0.0.1:{port}"}, timer_div=timer_div),
            tries=tries)
    except AssertionError:
        server.close()
        raise
    return p, port, server


def logs(phone, since=0):
    """The log texts from an event mark on, a line each."""
    return "".join(e.get("msg", "") + "\n" for e in phone.named("log", since))


@contextlib.contextmanager
def line_rig(tmp_path, options=None, timer_div=None):
    """phone_with_server for a with block: the phone must still run at its
    end; both are stopped after."""
    p, port, server = phone_with_server(tmp_path, options, timer_div)
    try:
        yield p, port, server
        assert p.proc.poll() is None
    finally:
        if p.proc.poll() is None:
            p.close(10)
        server.close()
