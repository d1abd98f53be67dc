"""Transfer among three cores through Kamailio: A (alice) transfers B (bob)
to C (carol), blind and attended. B plays a 1 kHz tone and records what it
hears; C sends back what it receives, so B hearing its tone proves audio
both ways between B and C."""
import os
import time

import pytest

from core_phone import CorePhone, account
from media_helpers import tone
from test_calls_basic import call_state, median_frequency, read_wav_now, registered, write_wav


@pytest.fixture
def trio(kamailio, tmp_path):
    primary, _ = kamailio
    src = os.path.join(str(tmp_path), "tone.wav")
    write_wav(src, tone(1000, 1.0))
    out = os.path.join(str(tmp_path), "b-heard.wav")
    with CorePhone(tmp_path / "a") as a, \
            CorePhone(tmp_path / "b", {"audio": {"driver": "aufile", "source": src,
                                                 "player": out}}) as b, \
            CorePhone(tmp_path / "c", {"audio": {"driver": "echoloop", "echo_cancel": False, "noise_suppression": False,
                                                 "auto_gain": False}}) as c:
        for p, u in ((a, "alice"), (b, "bob"), (c, "carol")):
            assert p.call("account.add", account=account(u, u, server=primary))["ok"]
            registered(p, u)
        yield a, b, c, out


def ev(phone, name, start=0, timeout=10.0, **match):
    return phone.wait(lambda e: e["ev"] == name and all(e.get(k) == v for k, v in match.items()),
                      timeout, start)


def connect(caller, callee, to):
    mc, me = caller.mark(), callee.mark()
    cid = caller.call("call.dial", to=to)["data"]["call"]
    inc = call_state(callee, "incoming", me)
    call_state(caller, "ringing", mc)
    assert callee.call("call.answer", call=inc["call"])["ok"]
    call_state(caller, "established", mc)
    call_state(callee, "established", me)
    return cid, inc["call"]


def records(phone):
    return {c["call"]: c for c in phone.call("call.list")["data"]["calls"]}


def hears_tone(path, since_samples, seconds=1.0):
    """B's recording after since_samples holds its own 1 kHz tone."""
    deadline = time.monotonic() + 8
    while True:
        samples, rate = read_wav_now(path)
        tail = samples[since_samples:]
        if len(tail) >= rate * seconds:
            try:
                return abs(median_frequency(tail[-int(rate * seconds):], rate) - 1000) < 30
            except AssertionError:
                pass
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)


def no_calls(*phones):
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(records(p) for p in phones):
        time.sleep(0.1)
    return not any(records(p) for p in phones)


def test_blind_transfer_hands_b_to_c(trio):
    a, b, c, out = trio
    ab, ba = connect(a, b, "bob")
    ma, mb, mc = a.mark(), b.mark(), c.mark()
    assert a.call("call.transfer", call=ab, to="carol")["ok"]

    xfer = ev(b, "call.transferred", mb, call=ba)
    assert xfer["ok"] is True and xfer["to"].startswith("sip:carol@")
    new = xfer["new_call"]
    inc = call_state(c, "incoming", mc)
    heard_before = len(read_wav_now(out)[0])
    assert c.call("call.answer", call=inc["call"])["ok"]

    end = a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
                 e["call"] == ab, 10, ma)
    assert "transfer" in end["reason"] and "end_tone" not in end
    b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
           e["call"] == ba, 10, mb)
    call_state(b, "established", mb)
    rec = records(b)[new]
    assert rec["state"] == "established"
    assert not rec["on_hold"] and not rec["silenced"]
    assert hears_tone(out, heard_before), "B and C do not hear each other"

    assert b.call("call.hangup", call=new)["ok"]
    assert no_calls(a, b, c)


def test_blind_transfer_to_a_busy_target_keeps_the_call(trio):
    a, b, c, out = trio
    ab, ba = connect(a, b, "bob")
    ma, mc = a.mark(), c.mark()
    assert a.call("call.transfer", call=ab, to="carol")["ok"]
    inc = call_state(c, "incoming", mc)
    assert c.call("call.hangup", call=inc["call"], code=486)["ok"]

    failed = ev(a, "call.transfer_failed", ma, call=ab)
    assert failed["reason"] == "486 Busy Here"
    time.sleep(0.5)
    assert records(a)[ab]["state"] == "established"
    assert records(b)[ba]["state"] == "established"
    # the call goes on as any other: its end sounds when B hangs up
    ma = a.mark()
    assert b.call("call.hangup", call=ba)["ok"]
    assert ended(a, ab, ma).get("end_tone") is True
    assert no_calls(a, b, c)


def test_transfer_refusals(trio):
    a, b, c, out = trio
    r = a.call("call.transfer", call="nope", to="carol")
    assert not r["ok"] and r["error"] == "no_call"
    ab, ba = connect(a, b, "bob")
    for to in ("", "ca rol", "<carol>", None):
        params = {"call": ab} if to is None else {"call": ab, "to": to}
        r = a.call("call.transfer", **params)
        assert not r["ok"] and r["error"] == "invalid", (to, r)
    assert a.call("call.hangup", call=ab)["ok"]
    assert no_calls(a, b, c)


def ended(phone, call, start):
    return phone.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
                      e["call"] == call, 10, start)


def consult(a, b, c, ab):
    """A starts an attended transfer of ab to carol: (consult id, C's call
    id, marks of a, b, c before)."""
    ma, mb, mc = a.mark(), b.mark(), c.mark()
    r = a.call("call.transfer", call=ab, to="carol", attended=True)
    assert r["ok"], r
    assert r["data"]["call"] == ab
    ac = r["data"]["consult"]
    ev(b, "call.remote_hold", mb, hold="true")
    inc = call_state(c, "incoming", mc)
    rec = records(a)
    assert rec[ab]["transferring"] is True and rec[ab]["on_hold"]
    assert rec[ac]["consult_of"] == ab
    return ac, inc["call"], ma, mb, mc


def test_attended_transfer_replaces_c_consult_call(trio):
    a, b, c, out = trio
    ab, ba = connect(a, b, "bob")
    ac, ca, ma, mb, mc = consult(a, b, c, ab)
    # a second attended transfer of the same call
    r = a.call("call.transfer", call=ab, to="carol", attended=True)
    assert r["error"] == "busy"

    heard_before = len(read_wav_now(out)[0])
    assert c.call("call.answer", call=ca)["ok"]

    xfer = ev(b, "call.transferred", mb, call=ba)
    assert xfer["ok"] and "Replaces=" in xfer["to"]
    new = xfer["new_call"]
    # C's consult call goes on with B in its place, without ringing
    rep = c.wait(lambda e: e["ev"] == "call.state" and e.get("reason") == "replaced", 10, mc)
    assert rep["call"] == ca and rep["state"] == "established" and "bob@" in rep["peer"]
    for e in (ended(a, ab, ma), ended(a, ac, ma)):
        assert "end_tone" not in e
    assert "transfer" in ended(a, ab, ma)["reason"]
    assert [e for e in c.events[mc:] if e["ev"] == "call.state" and
            e["state"] == "incoming"] == [{**call_state(c, "incoming", mc)}]
    call_state(b, "established", mb)
    rec = records(b)[new]
    assert rec["state"] == "established" and not rec["on_hold"] and not rec["silenced"]
    rc = records(c)
    assert list(rc) == [ca] and not rc[ca]["on_hold"] and not rc[ca]["silenced"]
    assert hears_tone(out, heard_before), "B and C do not hear each other"

    assert c.call("call.hangup", call=ca)["ok"]
    assert no_calls(a, b, c)


def test_attended_transfer_consult_refused(trio):
    a, b, c, out = trio
    ab, ba = connect(a, b, "bob")
    ac, ca, ma, mb, mc = consult(a, b, c, ab)
    assert c.call("call.hangup", call=ca, code=486)["ok"]
    failed = ev(a, "call.transfer_failed", ma, call=ab)
    assert failed["reason"] == "486 Busy Here"
    ev(b, "call.remote_hold", mb, hold="false")
    rec = records(a)[ab]
    assert not rec["on_hold"] and not rec["silenced"] and "transferring" not in rec
    ma = a.mark()
    assert b.call("call.hangup", call=ba)["ok"]
    assert ended(a, ab, ma).get("end_tone") is True
    assert no_calls(a, b, c)


def test_attended_transfer_cancelled_while_ringing(trio):
    a, b, c, out = trio
    ab, ba = connect(a, b, "bob")
    ac, ca, ma, mb, mc = consult(a, b, c, ab)
    r = a.call("call.transfer_cancel", call=ac)
    assert r["ok"], r
    assert ev(a, "call.transfer_failed", ma, call=ab)["reason"] == "cancelled"
    ended(c, ca, mc)
    ev(b, "call.remote_hold", mb, hold="false")
    assert a.call("call.transfer_cancel", call=ab)["error"] == "not_transferring"
    assert a.call("call.transfer_cancel")["error"] == "not_transferring"
    assert a.call("call.hangup", call=ab)["ok"]
    assert no_calls(a, b, c)


def test_attended_transfer_first_call_hangs_up(trio):
    a, b, c, out = trio
    ab, ba = connect(a, b, "bob")
    ac, ca, ma, mb, mc = consult(a, b, c, ab)
    assert b.call("call.hangup", call=ba)["ok"]
    assert ev(a, "call.transfer_failed", ma, call=ab)["reason"] == "call ended"
    # the consult call goes on as an ordinary call
    assert c.call("call.answer", call=ca)["ok"]
    call_state(a, "established", ma)
    rec = records(a)
    assert list(rec) == [ac] and "consult_of" not in rec[ac]
    ma = a.mark()
    assert c.call("call.hangup", call=ca)["ok"]
    assert ended(a, ac, ma).get("end_tone") is True
    assert no_calls(a, b, c)


def test_referred_target_is_checked_and_its_headers_dropped(trio):
    a, b, c, out = trio
    ab, ba = connect(a, b, "bob")
    # not a sip or sips URI: no call, and A hears that the transfer failed
    ma, mb = a.mark(), b.mark()
    assert a.call("call.transfer", call=ab, to="tel:+15145550123")["ok"]
    xfer = ev(b, "call.transferred", mb, call=ba)
    assert xfer["ok"] is False and "new_call" not in xfer
    assert ev(a, "call.transfer_failed", ma, call=ab)["reason"] == "503 Service Unavailable"
    assert list(records(b)) == [ba]

    # URI headers of the target never reach the new INVITE
    assert c.call("sip.trace", enable=True)["ok"]
    ma, mb, mc = a.mark(), b.mark(), c.mark()
    assert a.call("call.transfer", call=ab,
                  to="sip:carol@orkiv.test?X-Evil=yes&Subject=hi&Call-Info=x")["ok"]
    xfer = ev(b, "call.transferred", mb, call=ba)
    assert xfer["ok"] and xfer["to"] == "sip:carol@orkiv.test"
    inv = c.wait(lambda e: e["ev"] == "sip.trace" and e["dir"] == "rx" and
                 e["msg"].startswith("INVITE "), 10, mc)["msg"]
    lines = inv.split("\r\n\r\n")[0].split("\r\n")
    assert lines[0].startswith("INVITE sip:carol@") and "?" not in lines[0]
    assert not [x for x in lines if x.split(":")[0] in ("X-Evil", "Subject", "Call-Info")]
    inc = call_state(c, "incoming", mc)
    assert c.call("call.hangup", call=inc["call"])["ok"]
    assert ev(a, "call.transfer_failed", ma, call=ab)["reason"] == "486 Busy Here"
    assert a.call("call.hangup", call=ab)["ok"]
    assert no_calls(a, b, c)
