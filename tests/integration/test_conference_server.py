"""The server conference against a scripted far end (harness.sippeer) that
is at once the two participants, the conference factory and the room: the
factory URI, the "isfocus" Contact, the REFERs into the room, the
"conference" subscription and its participant list, removal by REFER with
"method=BYE", and every fallback to local mixing. SIPp far ends stand for
the participants once, with the scripted far end as factory and room."""
import re
import threading
import time

import pytest

from core_phone import CorePhone
from harness.sippeer import Dialog, RtpPeer, SipPeer, sdp
from test_calls_sipp import SIPP, finish, scen, sipp_on_free_port

ROOM = "adhoc-42"


class ConfServer(SipPeer):
    """Answers by itself: participants answer, take re-INVITEs and REFERs
    (202, then a NOTIFY "200 OK"); the factory answers as factory_mode
    says; the room takes SUBSCRIBE (200 and a first NOTIFY) and REFERs
    that remove (202, then a NOTIFY with remove_status)."""

    def __init__(self):
        super().__init__("far")
        self.rtp = RtpPeer()
        self.factory_mode = "focus"
        self.remove_status = "403 Forbidden"
        self.sub = None
        self.n = 0
        self.lock = threading.Lock()

    @property
    def room_uri(self):
        return f"sip:{ROOM}@127.0.0.1:{self.port}"

    def close(self):
        self.rtp.close()
        super().close()

    def on_datagram(self, data, addr):
        if not data.strip():
            return
        # held while the message is kept and handled: a test that saw it
        # waits in room_notify() until its answer went out
        with self.lock:
            super().on_datagram(data, addr)
            with self._cond:
                m = self.messages[-1]
            if m.is_request:
                self.handle(m)

    def answer_sdp(self, req):
        d = req.sdp_dir()
        back = {"sendonly": "recvonly", "inactive": "inactive"}.get(d)
        return sdp(self.rtp.port, [0], ["0 PCMU/8000"], back)

    def notify(self, dlg, event, body, ctype, state="active;expires=300"):
        self.send_in(dlg, "NOTIFY", body=body, ctype=ctype,
                     headers=[f"Event: {event}", f"Subscription-State: {state}"])

    def handle(self, req):
        self.n += 1
        tag = f"t{self.n}"
        user = re.match(r"sips?:([^@;>]+)@", req.ruri or "")
        user = user.group(1) if user else ""
        has_tag = req.tag("to") is not None
        if req.method == "INVITE" and not has_tag:
            if user == "orconf-adhoc":
                if self.factory_mode == "silent":
                    return
                if self.factory_mode == "busy":
                    self.reply(req, 486, "Busy Here", tag)
                    return
                contact = (f"<{self.room_uri}>;isfocus" if self.factory_mode == "focus"
                           else None)
                self.reply(req, 200, "OK", tag, body=self.answer_sdp(req), contact=contact)
                return
            self.reply(req, 200, "OK", tag, body=self.answer_sdp(req))
        elif req.method == "INVITE":
            self.reply(req, 200, "OK", body=self.answer_sdp(req))
        elif req.method in ("BYE", "CANCEL"):
            self.reply(req, 200, "OK")
        elif req.method == "REFER" and has_tag:
            self.reply(req, 202, "Accepted")
            dlg = Dialog(req.call_id, req.header("to"), req.header("from"),
                         req.contact_uri(), req.src)
            self.notify(dlg, "refer", "SIP/2.0 200 OK\r\n", "message/sipfrag;version=2.0",
                        "terminated;reason=noresource")
        elif req.method == "REFER":
            self.reply(req, 202, "Accepted", tag)
            dlg = self.dialog_of_invite(req, tag)
            self.notify(dlg, "refer", f"SIP/2.0 {self.remove_status}\r\n",
                        "message/sipfrag;version=2.0", "terminated;reason=noresource")
        elif req.method == "SUBSCRIBE" and not has_tag:
            self.reply(req, 200, "OK", tag, headers=["Expires: 300"],
                       contact=f"<{self.room_uri}>")
            self.sub = self.dialog_of_invite(req, tag)
        elif req.method == "SUBSCRIBE":
            self.reply(req, 200, "OK", headers=["Expires: 300"])

    def room_notify(self, body):
        with self.lock:
            self.notify(self.sub, "conference", body, "application/conference-info+xml")


def info(version, *users):
    v = f' version="{version}"' if version is not None else ""
    us = "".join(f'<user entity="{e}"><display-text>{d}</display-text>'
                 f'<endpoint><status>connected</status></endpoint></user>' for e, d in users)
    return (f'<?xml version="1.0"?><conference-info xmlns="urn:ietf:params:xml:ns:'
            f'conference-info" entity="sip:{ROOM}@conf"{v}><users>{us}</users>'
            f'</conference-info>')


@pytest.fixture
def rig(tmp_path):
    peer = ConfServer()
    p = CorePhone(tmp_path / "a", {"log_level": "info"})
    try:
        for acc in ("alice", "al2"):
            r = p.call("account.add", account={
                "id": acc, "uri": f"sip:{acc}@orkiv.test", "password": "x",
                "proxy": peer.uri, "register": False})
            assert r["ok"], r
        assert p.call("settings.set", key="calls.conference", value="server")["ok"]
        yield p, peer
    finally:
        if p.proc.poll() is None:
            p.close(10)
        peer.close()


def state(p, word, start, call=None, timeout=10):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == word and
                  (call is None or e["call"] == call), timeout, start)


def dial(p, to, account="alice"):
    m = p.mark()
    r = p.call("call.dial", to=to, account=account)
    assert r["ok"], r
    state(p, "established", m, r["data"]["call"])
    return r["data"]["call"]


def records(p):
    return {c["call"]: c for c in p.call("call.list")["data"]["calls"]}


def changed(p, pred, start, timeout=10):
    return p.wait(lambda e: e["ev"] == "conference.changed" and pred(e), timeout, start)


def test_merge_into_the_room_list_and_remove(rig):
    p, peer = rig
    ab = dial(p, "bob")
    ac = dial(p, "carol")

    # calls on two lines: refused, nothing changes
    ax = dial(p, "xavier", account="al2")
    n = len(peer.messages)
    r = p.call("conference.merge", calls=[ab, ax])
    assert r["error"] == "not_same_line", r
    assert not any(m.is_request and "orconf-adhoc" in m.first for m in peer.messages[n:])
    m = p.mark()
    assert p.call("call.hangup", call=ax)["ok"]
    state(p, "ended", m, ax)

    m = p.mark()
    assert p.call("conference.merge")["ok"]
    inv = peer.wait(lambda x: x.is_request and x.method == "INVITE" and
                    "orconf-adhoc" in x.first, 10, 0)
    assert inv.ruri == "sip:orconf-adhoc@orkiv.test"
    ev = changed(p, lambda e: e["mode"] == "server" and e["ready"], m)
    room_call = ev["call"]

    refers = [peer.wait(lambda x: x.is_request and x.method == "REFER" and
                        x.call_id == cid, 10, 0) for cid in (ab, ac)]
    for x in refers:
        assert x.header("refer-to") == f"<{peer.room_uri}>"
    for cid in (ab, ac):
        state(p, "ended", m, cid)

    sub = peer.wait(lambda x: x.is_request and x.method == "SUBSCRIBE", 10, 0)
    assert sub.ruri == peer.room_uri
    assert sub.header("event") == "conference" and sub.header("expires") == "300"
    assert sub.header("accept") == "application/conference-info+xml"

    m = p.mark()
    peer.room_notify(info(5, (f"sip:{ROOM}@conf", "Conference"),
                          ("sip:+15550001@pbx", "Outbound Call"),
                          ("sip:+15550002@pbx", "Outbound Call")))
    ev = changed(p, lambda e: len(e["participants"]) == 3, m)
    parts = ev["participants"]
    assert [(x["id"], x["name"], x["self"]) for x in parts] == [
        (f"sip:{ROOM}@conf", "Conference", True),
        ("sip:+15550001@pbx", "bob", False), ("sip:+15550002@pbx", "carol", False)]
    assert parts[1]["status"] == "connected"

    # a lower version is ignored; none is taken (and counts as 0)
    m = p.mark()
    peer.room_notify(info(4, ("sip:+15550001@pbx", "Outbound Call")))
    peer.room_notify(info(None, (f"sip:{ROOM}@conf", "Conference"),
                          ("sip:+15550002@pbx", "Outbound Call")))
    ev = changed(p, lambda e: True, m)
    assert [x["name"] for x in ev["participants"]] == ["Conference", "carol"]
    lst = p.call("conference.list")["data"]
    assert lst["mode"] == "server" and lst["call"] == room_call and lst["ready"] is True
    assert len(lst["participants"]) == 2

    # removal: the local user cannot be removed; a refused one says so
    r = p.call("conference.remove", participant=f"sip:{ROOM}@conf")
    assert r["error"] == "not_found", r
    m = p.mark()
    assert p.call("conference.remove", participant="sip:+15550002@pbx")["ok"]
    rm = peer.wait(lambda x: x.is_request and x.method == "REFER" and
                   x.tag("to") is None, 10, 0)
    assert rm.ruri == peer.room_uri
    assert rm.header("refer-to") == "<sip:+15550002@pbx;method=BYE>"
    assert rm.header("referred-by") == "<sip:alice@orkiv.test>"
    ev = p.wait(lambda e: e["ev"] == "conference.remove_failed", 10, m)
    assert ev["participant"] == "sip:+15550002@pbx" and ev["code"] == 403

    m = p.mark()
    assert p.call("conference.end")["ok"]
    state(p, "ended", m, room_call)
    assert p.call("conference.list")["data"]["mode"] == "local"


def test_nine_calls_the_first_eight_join(rig):
    p, peer = rig
    calls = [dial(p, f"u{i}") for i in range(9)]
    m = p.mark()
    r = p.call("conference.merge", calls=calls)
    assert r["ok"], r
    changed(p, lambda e: e["mode"] == "server" and e["ready"], m)
    for cid in calls[:8]:
        peer.wait(lambda x: x.is_request and x.method == "REFER" and x.call_id == cid, 10, 0)
        state(p, "ended", m, cid)
    # the ninth is left as it was: no REFER, still established, not held
    time.sleep(0.5)
    assert not any(x.is_request and x.method == "REFER" and x.call_id == calls[8]
                   for x in peer.messages)
    rec = records(p)[calls[8]]
    assert rec["state"] == "established" and not rec["conference"], rec
    m = p.mark()
    assert p.call("conference.end")["ok"]
    assert p.call("call.hangup", call=calls[8])["ok"]
    state(p, "ended", m, calls[8])


@pytest.mark.parametrize("mode,factory,reason", [
    # a "sips:" factory is dialled as it is
    ("nofocus", "sips:orconf-adhoc@127.0.0.1", "no_focus"),
    ("busy", None, "486 Busy Here"),
    ("focus", "sip:", "factory_unreachable"),
    ("silent", None, "factory_timeout"),
])
def test_fallback_mixes_here(rig, mode, factory, reason):
    p, peer = rig
    peer.factory_mode = mode
    if factory:
        assert p.call("settings.set", key="calls.conference_factory", value=factory)["ok"]
    ab = dial(p, "bob")
    ac = dial(p, "carol")

    m = p.mark()
    assert p.call("conference.merge")["ok"]
    if mode == "silent":
        ev = changed(p, lambda e: e["mode"] == "server" and not e["ready"], m)
        r = p.call("conference.remove", participant="sip:x@pbx")
        assert r["error"] == "no_conference", r
    fb = p.wait(lambda e: e["ev"] == "conference.fallback", 12, m)
    assert fb["reason"].startswith(reason), fb
    if reason == "factory_unreachable":
        assert f"confsrv: cannot call {factory}" in p.logs()
    else:
        inv = peer.wait(lambda x: x.is_request and x.method == "INVITE" and
                        "orconf-adhoc" in x.first, 5, 0)
        assert inv.ruri == (factory or "sip:orconf-adhoc@orkiv.test")
        room = inv.call_id
        if mode in ("nofocus", "silent"):
            state(p, "ended", m, room)
    ev = changed(p, lambda e: sorted(e["calls"]) == sorted([ab, ac]), m)
    assert ev["mode"] == "local"
    r = records(p)
    assert set(r) == {ab, ac}
    assert r[ab]["conference"] and r[ac]["conference"]
    for cid in (ab, ac):
        assert p.call("call.hangup", call=cid)["ok"]


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
def test_sipp_participants_are_referred_into_the_room(tmp_path):
    """SIPp far ends as the participants (each answers the REFER with 202
    and a NOTIFY "200 OK"); the scripted far end is only factory and room,
    named by a full factory URI."""
    peer = ConfServer()
    sb, pb = sipp_on_free_port(scen("uas_conf_participant.xml"))
    try:
        sc, pc = sipp_on_free_port(scen("uas_conf_participant.xml"))
    except AssertionError:
        sb.kill()
        raise
    try:
        with CorePhone(tmp_path / "a", {"log_level": "info"}) as p:
            assert p.call("account.add", account={
                "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
                "register": False})["ok"]
            assert p.call("settings.set", key="calls.conference", value="server")["ok"]
            factory = f"sip:orconf-adhoc@127.0.0.1:{peer.port}"
            assert p.call("settings.set", key="calls.conference_factory", value=factory)["ok"]
            time.sleep(0.3)
            ab = dial(p, f"sip:bob@127.0.0.1:{pb}")
            ac = dial(p, f"sip:carol@127.0.0.1:{pc}")
            m = p.mark()
            assert p.call("conference.merge", calls=[ab, ac])["ok"]
            inv = peer.wait(lambda x: x.is_request and x.method == "INVITE", 10, 0)
            assert inv.ruri == factory
            for cid in (ab, ac):
                ended = state(p, "ended", m, cid)
                assert ended["reason"] == "Call transferred"
            sub = peer.wait(lambda x: x.is_request and x.method == "SUBSCRIBE", 10, 0)
            assert sub.header("event") == "conference"
            finish(sb)
            finish(sc)
            m = p.mark()
            peer.room_notify(info(1, (f"sip:{ROOM}@conf", "Conference"),
                                  (f"sip:bob@127.0.0.1:{pb}", "Outbound Call")))
            ev = changed(p, lambda e: len(e["participants"]) == 2, m)
            assert [x["name"] for x in ev["participants"]] == ["Conference", "bob"]
            assert p.call("conference.end")["ok"]
    finally:
        for s in (sb, sc):
            if s.poll() is None:
                s.kill()
        peer.close()
