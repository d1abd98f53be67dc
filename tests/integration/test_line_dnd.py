"""Do-not-disturb as the phone's owner sees it: "dnd.state" once at start
and at once after "settings.set"; a call to a line in do-not-disturb is
answered 486 "Busy Here" and reported as "call.dnd", never as a call."""
import time

from core_phone import CorePhone, account
from harness.sippeer import sdp
from line_server import add_line, line_rig, logs


def test_call_in_dnd_is_refused_and_reported(tmp_path):
    with line_rig(tmp_path) as (p, port, server):
        ev = p.wait_event("dnd.state")
        assert (ev["active"], ev["mode"]) == (False, "off") and "until" not in ev
        add_line(p, server)
        m = p.mark()
        assert p.call("settings.set", key="dnd.mode", value="on")["ok"]
        ev = p.wait_event("dnd.state", since=m, timeout=2)
        assert (ev["active"], ev["mode"]) == (True, "on")
        time.sleep(0.2)
        assert len(p.named("dnd.state")) == 2

        m = p.mark()
        t0 = int(time.time())
        call_id, _tag = server.invite(("127.0.0.1", port), to_user="alice",
                                      body=sdp(40000, [0], ["0 PCMU/8000"]),
                                      headers=())
        resp = server.wait(lambda x: not x.is_request and x.call_id == call_id and
                           x.status >= 200)
        assert (resp.status, resp.first.split(" ", 2)[2]) == (486, "Busy Here")
        ev = p.wait_event("call.dnd", since=m)
        assert ev["account"] == "alice" and ev["peer"] == "sip:server@127.0.0.1"
        # the INVITE's Call-ID, by which the provider's call log names the call
        assert ev["sip_call_id"] == call_id
        assert t0 - 1 <= ev["at"] <= time.time() + 1
        assert "orkiv: do not disturb, held back a call from sip:server@127.0.0.1" in logs(p, m)
        time.sleep(0.3)
        assert p.named("call.state", m) == []

        # "core.dnd" off: the next call rings
        m = p.mark()
        assert p.call("core.dnd", enable=False)["ok"]
        assert p.wait_event("dnd.state", since=m)["active"] is False
        server.invite(("127.0.0.1", port), to_user="alice", body=sdp(40000, [0], ["0 PCMU/8000"]))
        inc = p.wait_event("call.state", lambda e: e["state"] == "incoming", since=m)
        assert p.call("call.hangup", call=inc["call"])["ok"]
        assert p.named("call.dnd", m) == []


def test_call_between_phones_in_dnd(kamailio, tmp_path):
    """A calls B through Kamailio while B is in do-not-disturb."""
    primary, _ = kamailio
    with CorePhone(str(tmp_path / "a")) as a, CorePhone(str(tmp_path / "b")) as b:
        for phone, user in ((a, "alice"), (b, "bob")):
            m = phone.mark()
            assert phone.call("account.add", account=account(user, user, server=primary))["ok"]
            phone.wait_event("account.state", lambda e: e["state"] == "registered", since=m)
        mb = b.mark()
        assert b.call("settings.set", key="dnd.mode", value="on")["ok"]
        assert b.wait_event("dnd.state", since=mb)["active"] is True

        ma = a.mark()
        assert a.call("call.dial", to="bob")["ok"]
        ended = a.wait_event("call.state", lambda e: e["state"] == "ended", since=ma)
        assert ended["code"] == 486
        ev = b.wait_event("call.dnd", since=mb)
        assert ev["account"] == "bob" and ev["peer"].startswith("sip:alice@")
        time.sleep(0.3)
        assert b.named("call.state", mb) == []


def test_favourite_contact_passes_do_not_disturb(tmp_path):
    """With the contacts module: in do-not-disturb that lets favourites
    through, a call from a favourite contact's number rings, one from
    another contact's number is held back."""
    with line_rig(tmp_path) as (p, port, server):
        add_line(p, server)
        for first, fav, number in (("Fay", True, "+1 514 555 0001"), ("Bob", False, "5145550002")):
            assert p.call("contacts.save", contact={"first_name": first, "favorite": fav,
                                                    "phones": [{"number": number}]})["ok"]
        assert p.call("settings.set", key="dnd.allow", value="favorites")["ok"]
        m = p.mark()
        assert p.call("settings.set", key="dnd.mode", value="on")["ok"]
        assert p.wait_event("dnd.state", since=m, timeout=2)["active"] is True

        m = p.mark()
        server.user = "5145550001"
        server.invite(("127.0.0.1", port), to_user="alice", body=sdp(40000, [0], ["0 PCMU/8000"]))
        inc = p.wait_event("call.state", lambda e: e["state"] == "incoming", since=m)
        assert p.call("call.hangup", call=inc["call"])["ok"]
        assert p.named("call.dnd", m) == []

        m = p.mark()
        server.user = "15145550002"
        call_id, _tag = server.invite(("127.0.0.1", port), to_user="alice",
                                      body=sdp(40000, [0], ["0 PCMU/8000"]))
        resp = server.wait(lambda x: not x.is_request and x.call_id == call_id and x.status >= 200)
        assert resp.status == 486
        assert p.wait_event("call.dnd", since=m)["peer"] == "sip:15145550002@127.0.0.1"
