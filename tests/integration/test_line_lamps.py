"""Busy lamps and the programmable keys against the lines' server: the
"dialog" subscriptions of "dialog.watch" and of the keys, full and partial
dialog-info NOTIFYs, the lamp of a ringing line, refused and timed-out
subscriptions, and the park key's presses on an established call."""
import time

import pytest

from harness.sippeer import sdp
from line_server import add_line, line_rig

DIALOG_INFO = "application/dialog-info+xml"
PARK = "sip:park+orstd-park-default@orkiv.test"


def dialog_sub(server, ruri, start=0, timeout=5.0):
    """The next dialog SUBSCRIBE (not an un-SUBSCRIBE) to ruri."""
    return server.wait(lambda m: m.is_request and m.method == "SUBSCRIBE" and
                       (m.header("event") or "").split(";")[0] == "dialog" and
                       m.ruri == ruri and m.header("expires") != "0", timeout, start)


def info(state, *dialogs):
    """A dialog-info body; dialogs are (id, state, direction or None, extra)."""
    out = [f'<?xml version="1.0"?>\r\n<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" '
           f'version="1" state="{state}" entity="sip:201@orkiv.test">']
    for ident, st, direction, extra in dialogs:
        d = f' direction="{direction}"' if direction else ""
        out.append(f'<dialog id="{ident}" call-id="c-{ident}"{d}><state>{st}</state>{extra}</dialog>')
    out.append("</dialog-info>")
    return "\r\n".join(out)


def notify_state(p, server, sub, body, target):
    m = p.mark()
    assert server.notify(sub, body, DIALOG_INFO).status == 200
    return p.wait_event("dialog.state", lambda e: e.get("target", "") == target, since=m)


def ids(ev):
    return [(c["id"], c["state"]) for c in ev["calls"]]


def watched(p):
    return sorted(r.get("target", "") for r in p.call("dialog.get")["data"]["accounts"])


@pytest.fixture
def rig(tmp_path):
    with line_rig(tmp_path) as (p, port, server):
        add_line(p, server, "l1", "200")
        own = dialog_sub(server, "sip:200@orkiv.test")
        server.accept(own, tag="own")
        park = dialog_sub(server, PARK)
        server.accept(park, tag="park")
        yield p, server, own, park


def test_watch_and_notify_table(rig):
    p, server, own, park = rig
    assert own.header("accept") == DIALOG_INFO and own.header("expires") == "3600"

    start = len(server.messages)
    assert p.call("dialog.watch", account="l1", targets=["201", "*9#"])["ok"]
    sub = dialog_sub(server, "sip:201@orkiv.test", start)
    assert sub.header("accept") == DIALOG_INFO and sub.header("expires") == "3600"
    assert sub.header("from").startswith("<sip:200@orkiv.test>")
    star = dialog_sub(server, "sip:*9%23@orkiv.test", start)
    server.accept(sub, tag="w201")
    server.accept(star, tag="wstar")

    remote = '<remote><identity display="Ann">sip:300@orkiv.test</identity></remote>'
    ev = notify_state(p, server, sub, info("full", ("d1", "early", "recipient", remote),
                                           ("d2", "confirmed", "initiator", "")), "201")
    assert ev["account"] == "l1" and ev["supported"] is True
    assert ev["calls"][0] == {"id": "d1", "call_id": "c-d1", "state": "early",
                              "direction": "recipient", "remote": "sip:300@orkiv.test",
                              "remote_name": "Ann"}
    assert ev["calls"][1] == {"id": "d2", "call_id": "c-d2", "state": "confirmed",
                              "direction": "initiator"}

    table = [
        (info("partial", ("d1", "confirmed", "recipient", "")), [("d1", "confirmed"), ("d2", "confirmed")]),
        (info("partial", ("d1", "terminated", None, "")), [("d2", "confirmed")]),
        (info("partial", ("d3", "trying", None, "")), [("d2", "confirmed"), ("d3", "trying")]),
        (info("full", ("d4", "confirmed", None, "")), [("d4", "confirmed")]),
        (info("full", *[(f"x{i}", "confirmed", None, "") for i in range(17)]),
         [(f"x{i}", "confirmed") for i in range(16)]),
        (info("full"), []),
    ]
    for body, want in table:
        assert ids(notify_state(p, server, sub, body, "201")) == want, body

    # lists that are refused keep the earlier one
    for targets in (["Bob"], ["20 1"], [""], ["1"] * 65, "201", [201]):
        r = p.call("dialog.watch", account="l1", targets=targets)
        assert r["error"] == "invalid", (targets, r)
    assert p.call("dialog.watch", targets=["201"])["error"] == "no_account"
    assert p.call("dialog.watch", account="nobody", targets=[])["error"] == "no_account"
    assert watched(p) == ["", "*9#", "201", "park+orstd-park-default"]

    # the line's own address: a call ringing in lights the line key
    m = p.mark()
    notify_state(p, server, own, info("full", ("o1", "early", "recipient", "")), "")
    ev = p.wait_event("keys.state", lambda e: e["keys"][0]["state"] == "ringing", since=m)
    assert ev["keys"][0]["calls"] == 1
    m = p.mark()
    notify_state(p, server, own, info("full", ("o1", "early", "initiator", "")), "")
    p.wait_event("keys.state", lambda e: e["keys"][0]["state"] == "busy", since=m)

    # an empty list leaves the own address and the keys' target
    start = len(server.messages)
    assert p.call("dialog.watch", account="l1", targets=[])["ok"]
    assert watched(p) == ["", "park+orstd-park-default"]
    ends = server.wait(lambda x: x.is_request and x.method == "SUBSCRIBE" and
                       x.header("expires") == "0" and x.call_id == sub.call_id, start=start)
    assert ends.header("event").startswith("dialog")


def test_refused_and_timed_out_targets(rig):
    p, server, own, park = rig
    start = len(server.messages)
    assert p.call("dialog.watch", account="l1", targets=["201", "202"])["ok"]
    s201 = dialog_sub(server, "sip:201@orkiv.test", start)
    s202 = dialog_sub(server, "sip:202@orkiv.test", start)
    server.accept(s201, status=403)
    server.accept(s202, status=408)
    time.sleep(0.3)

    start = len(server.messages)
    m = p.mark()
    assert p.call("account.register", account="l1")["ok"]
    p.wait_event("account.state", lambda e: e["state"] == "registered", since=m)
    again = dialog_sub(server, "sip:202@orkiv.test", start)
    assert again.call_id != s202.call_id
    server.accept(again)
    # setting the list again does not send the refused one either
    assert p.call("dialog.watch", account="l1", targets=["201", "202"])["ok"]
    time.sleep(0.5)
    assert [x.ruri for x in server.messages[start:] if x.is_request and
            x.method == "SUBSCRIBE" and x.header("event") == "dialog"] == ["sip:202@orkiv.test"]


def answer_call(p, server, to="300"):
    m = p.mark()
    call = p.call("call.dial", to=to)["data"]["call"]
    inv = server.request("INVITE")
    server.reply(inv, 200, "OK", "c1", body=sdp(40000, [0], ["0 PCMU/8000"]))
    server.request("ACK")
    p.wait_event("call.state", lambda e: e["state"] == "established", since=m)
    return call


def park_state(p, state, since):
    return p.wait_event("keys.state", lambda e: any(
        k["mode"] == "park" and k["state"] == state for k in e["keys"]), since=since)


def test_park_key_presses(rig):
    p, server, own, park = rig
    keys = p.call("keys.get")["data"]
    assert keys["placed"] is False
    # the orbit is watched, but until the server reports it there is no
    # park key: a plain SIP server has no park to offer
    assert [(k["slot"], k["mode"]) for k in keys["keys"]] == [(1, "line")]
    assert "park+orstd-park-default" in watched(p)
    call = answer_call(p, server)
    r = p.call("keys.press", slot=2, call=call)
    assert r["error"] == "not_found", r

    m = p.mark()
    assert server.notify(park, info("full"), DIALOG_INFO).status == 200
    ev = park_state(p, "idle", m)
    assert ev["keys"][1] == {"slot": 2, "mode": "park", "label": "Park", "orbit": "default",
                             "target": "park+orstd-park-default", "account": "l1",
                             "state": "idle"}
    start = len(server.messages)
    r = p.call("keys.press", slot=2, call=call)
    assert r["ok"] and r["data"] == {"action": "park"}, r
    refer = server.request("REFER", start=start)
    assert refer.header("refer-to").strip("<>") == PARK
    server.reply(refer, 202, "Accepted", "c1")

    # someone's call waits in the orbit: the key retrieves it
    m = p.mark()
    assert server.notify(park, info("full", ("pk1", "confirmed", "recipient", "")),
                         DIALOG_INFO).status == 200
    park_state(p, "parked", m)
    start = len(server.messages)
    r = p.call("keys.press", slot=2)
    assert r["ok"] and r["data"]["action"] == "retrieve" and r["data"]["account"] == "l1", r
    inv = server.request("INVITE", start=start)
    assert inv.ruri == PARK

    # refusals: no such key, no such call, a call not yet answered
    assert p.call("keys.press", slot=99)["error"] == "not_found"
    assert p.call("keys.press")["error"] == "not_found"
    assert p.call("keys.press", slot=2, call="nope")["error"] == "no_call"
    r = p.call("keys.press", slot=2, call=r["data"]["call"])
    assert r["error"] == "not_established", r
    r = p.call("keys.press", slot=1, call=call)
    assert r["ok"] and r["data"] == {"action": "line", "account": "l1"}, r

    # the server ends the orbit's subscription: its lamp has no state
    # again, and the guessed park key goes
    m = p.mark()
    assert server.notify(park, info("full"), DIALOG_INFO,
                         state="terminated;reason=noresource").status == 200
    ev = p.wait_event("dialog.state", lambda e: e.get("target") == "park+orstd-park-default" and
                      e["supported"] is False, since=m)
    assert ev["calls"] == []
    p.wait_event("keys.state", lambda e: all(k["mode"] != "park" for k in e["keys"]), since=m)


def test_watched_contact_gets_a_busy_lamp_key(rig):
    """The contacts module and the keys together: "contacts.watch" marks a
    number, the keys lay out a busy-lamp key for it and watch its lamp; a
    call ringing there makes a press pick it up."""
    p, server, own, park = rig
    cid = p.call("contacts.save", contact={"first_name": "Ann", "phones": [
        {"number": "201"}]})["data"]["id"]
    start = len(server.messages)
    m = p.mark()
    assert p.call("contacts.watch", contact_id=cid)["ok"]
    ev = p.wait_event("keys.state", lambda e: any(k["mode"] == "blf" for k in e["keys"]), since=m)
    assert [(k["slot"], k["mode"]) for k in ev["keys"]] == [(1, "line"), (2, "blf")]
    assert {k: ev["keys"][1][k] for k in ("label", "number", "contact_id", "target", "state")} == {
        "label": "Ann", "number": "201", "contact_id": cid, "target": "201", "state": "unknown"}
    sub = dialog_sub(server, "sip:201@orkiv.test", start)
    server.accept(sub)

    m = p.mark()
    assert server.notify(sub, info("full", ("r1", "early", "recipient", "")),
                         DIALOG_INFO).status == 200
    p.wait_event("keys.state", lambda e: e["keys"][1]["state"] == "ringing", since=m)
    start = len(server.messages)
    r = p.call("keys.press", slot=2)
    assert r["ok"] and r["data"]["action"] == "pickup", r
    assert server.request("INVITE", start=start).ruri.startswith("sip:**201@orkiv.test")

    # a renamed contact relabels its key: one "keys.state", none for a save
    # that changes nothing the keys show
    m = p.mark()
    assert p.call("contacts.save", contact={"id": cid, "first_name": "Anna", "phones": [
        {"number": "201"}]})["ok"]
    ev = p.wait_event("keys.state", since=m)
    assert ev["keys"][1]["label"] == "Anna"
    assert p.call("contacts.save", contact={"id": cid, "first_name": "Anna", "phones": [
        {"number": "201"}], "company": "Acme"})["ok"]
    time.sleep(0.3)
    assert len(p.named("keys.state", m)) == 1
