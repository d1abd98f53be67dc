"""Call forwarding against the lines' server: the as-feature-event
subscription and its NOTIFY table, "forward.set" by SetForwarding on a
server that notifies, and by hidden feature-code calls on one that does
not; the numbers a user may write."""
import time

import pytest

from harness.sip import digest_response
from harness.sippeer import sdp
from line_server import add_line, line_rig, logs

FEATURE = "application/x-as-feature-event+xml"
TIMER_DIV = 4      # the 6 s and 8 s timers run four times faster


def csta(fwd_type, status, to):
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\r\n'
            '<ForwardingEvent xmlns="http://www.ecma-international.org/standards/ecma-323/csta/ed3">'
            f'<device>201</device><forwardingType>{fwd_type}</forwardingType>'
            f'<forwardStatus>{status}</forwardStatus><forwardTo>{to}</forwardTo>'
            '</ForwardingEvent>')


def shown(ev):
    return {k: ev[k] for k in ("account", "supported", "mode", "to", "confirm", "assumed")}


@pytest.fixture
def rig(tmp_path):
    with line_rig(tmp_path, timer_div=TIMER_DIV) as (p, port, server):
        add_line(p, server, "l1", "201")
        yield p, port, server


def test_notify_table_and_set_by_sip(rig):
    p, port, server = rig
    sub = server.subscribe("as-feature-event")
    assert sub.header("accept") == "application/x-as-feature-event+xml, multipart/mixed"
    assert sub.header("expires") == "3600" and sub.ruri == "sip:201@orkiv.test"
    server.accept(sub)

    table = [
        (csta("forwardImmediate", "true", "5145550123;confirm"), FEATURE,
         {"supported": True, "mode": "external", "to": "5145550123", "confirm": True}),
        (csta("forwardImmediate", "true", "301"), FEATURE,
         {"mode": "internal", "to": "301", "confirm": False}),
        ("--b1\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\n"
         "<DoNotDisturbEvent/>\r\n--b1--\r\n", "multipart/mixed;boundary=b1",
         {"mode": "off", "to": "", "confirm": False}),
    ]
    for body, ctype, want in table:
        m = p.mark()
        assert server.notify(sub, body, ctype).status == 200
        ev = p.wait_event("forward.state", since=m)
        assert {k: ev[k] for k in want} == want, body
        assert ev["account"] == "l1" and ev["assumed"] is False

    # another forwarding type says nothing of forwarding all calls
    m = p.mark()
    assert server.notify(sub, csta("forwardBusy", "true", "302"), FEATURE).status == 200
    time.sleep(0.3)
    assert p.named("forward.state", m) == []

    # SetForwarding: one SUBSCRIBE with Expires 0; the state waits for a NOTIFY
    m = p.mark()
    r = p.call("forward.set", mode="external", to="(514) 555-0123", confirm=True)
    assert r["ok"] and r["data"] == {"via": "sip"}, r
    req = server.subscribe("as-feature-event")
    assert req.header("expires") == "0" and req.header("content-type") == FEATURE
    assert req.header("contact") == "<sip:201@orkiv.test>"
    assert req.body == ('<?xml version="1.0" encoding="ISO-8859-1"?>\r\n'
                        '<SetForwarding xmlns="http://www.ecma-international.org/standards/'
                        'ecma-323/csta/ed3"><forwardingType>forwardImmediate</forwardingType>'
                        '<activateForward>true</activateForward>'
                        '<forwardDN>5145550123;confirm</forwardDN></SetForwarding>')
    # a challenge is answered once with the line's credentials
    server.reply(req, 401, "Unauthorized", "sf1", headers=[
        'WWW-Authenticate: Digest realm="orkiv.test", nonce="n1", qop="auth"'])
    again = server.subscribe("as-feature-event")
    assert 'nonce="n1"' in again.header("authorization") and 'username="201"' in again.header(
        "authorization")
    server.reply(again, 200, "OK", "sf1")
    assert p.call("forward.get")["data"]["mode"] == "off"
    assert p.named("forward.state", m) == []

    # the numbers a user writes
    cases = [("external", "1-514-555-0123", None), ("external", "555-0123", "invalid_number"),
             ("external", "5145550123x", "invalid_number"), ("internal", "201", "self"),
             ("internal", "4001", None), ("internal", "7", "invalid_number"),
             ("other", "", "invalid")]
    for mode, to, error in cases:
        r = p.call("forward.set", mode=mode, to=to)
        if error:
            assert not r["ok"] and r["error"] == error, (mode, to, r)
            continue
        assert r["ok"], (mode, to, r)
        server.reply(server.subscribe("as-feature-event"), 200, "OK", "sfx")
    assert p.call("forward.get", account="nobody")["error"] == "no_account"


def test_feature_codes_without_server_state(rig):
    p, port, server = rig
    sub = server.subscribe("as-feature-event")
    server.accept(sub)
    m0 = p.mark()
    ev = p.wait_event("forward.state", since=0, timeout=6000 / TIMER_DIV / 1000 + 3)
    assert shown(ev) == {"account": "l1", "supported": False, "mode": "off", "to": "",
                         "confirm": False, "assumed": False}
    assert "forward: sip:201@orkiv.test: no feature state from the server" in logs(p)

    m = p.mark()
    r = p.call("forward.set", mode="external", to="514 555 0123")
    assert r["ok"] and r["data"] == {"via": "codes"}, r
    ev = p.wait_event("forward.state", since=m)
    assert (ev["mode"], ev["to"], ev["assumed"]) == ("external", "5145550123", True)

    first = server.request("INVITE")
    assert first.ruri.startswith("sip:**102%23@orkiv.test")
    assert p.call("forward.set", mode="off")["error"] == "busy"
    server.reply(first, 200, "OK", "fc1", body=sdp(40000, [0], ["0 PCMU/8000"]))
    server.request("ACK")
    bye = server.request("BYE", timeout=8000 / TIMER_DIV / 1000 + 2)
    assert bye.call_id == first.call_id
    assert bye.t - first.t <= 8000 / TIMER_DIV / 1000 + 1
    server.reply(bye, 200, "OK")

    second = server.request("INVITE", timeout=5)
    assert second.ruri.startswith("sip:**100%235145550123@orkiv.test")
    assert second.t > bye.t
    server.reply(second, 486, "Busy Here", "fc2")
    server.request("ACK")
    time.sleep(0.5)
    assert p.named("call.state", m0) == []
    assert p.call("forward.get")["data"]["assumed"] is True
    assert p.call("call.list")["data"]["calls"] == []

    # any call on a line: the codes wait
    m = p.mark()
    r = p.call("call.dial", to="300")
    assert r["ok"], r
    inv = server.request("INVITE")
    assert p.call("forward.set", mode="off")["error"] == "busy"
    server.reply(inv, 486, "Busy Here", "c1")
    p.wait_event("call.state", lambda e: e["state"] == "ended", since=m)
