"""Transfers whose REFER the far end (SIPp) accepts and never finishes: the
end of the REFER's subscription without a final status is a failed
transfer. A blind transfer reports it and gives the call its end tone back;
an attended transfer resumes the first call and drops the consult call; a
redirected call is ended. The core runs its SIP waits 32 times faster
("--timer-div"): the first NOTIFY is due within 1 s (64*T1), the referred
call must show progress beyond "100 Trying" within 2 s, and a subscription
of 60 s ends after 1.9 s."""
import contextlib
import os
import time

import pytest

from core_phone import CorePhone
from harness.procs import free_port, on_free_port
from test_calllog_calls import template
from test_calls_sipp import SIPP, finish, scen, sipp

pytestmark = pytest.mark.skipif(not SIPP, reason="sipp is not installed")

DIV = 32


def make_phone(tmp_path, proxy_port=None):
    p, port = on_free_port(lambda port, attempt: CorePhone(
        os.path.join(str(tmp_path), f"a{attempt}"), {"sip_listen": f"127.0.0.1:{port}"}, timer_div=DIV),
        kind="udp")
    acc = {"id": "alice", "uri": "sip:alice@orkiv.test", "password": "x", "register": False}
    if proxy_port:
        acc["proxy"] = f"sip:127.0.0.1:{proxy_port}"
    assert p.call("account.add", account=acc)["ok"]
    return p, port


def state(p, st, call, start, timeout=10):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == st and
                  e["call"] == call, timeout, start)


def failed(p, call, start, timeout=8):
    return p.wait(lambda e: e["ev"] == "call.transfer_failed" and e["call"] == call,
                  timeout, start)


@contextlib.contextmanager
def rig(tmp_path, scenario, calls_in=False):
    """A phone whose line's proxy is a SIPp far end playing scenario (with
    calls_in, SIPp calls the phone); SIPp must end well."""
    sipp_port = free_port()
    p, port = make_phone(tmp_path, sipp_port)
    s = None
    try:
        s = sipp(scenario, sipp_port, f"127.0.0.1:{port}" if calls_in else None)
        yield p
        finish(s)
    finally:
        if s is not None and s.poll() is None:
            s.kill()
        p.close(10)


def dial_bob(p):
    """An established call to the far end: (mark before it, call id)."""
    m = p.mark()
    call = p.call("call.dial", to="bob")["data"]["call"]
    state(p, "established", call, m)
    return m, call


@pytest.mark.parametrize("sub_state,frag,reason", [
    # twinkle's way: accepted, "pending", then nothing
    ("pending;expires=3600", "100 Trying", "408 Request Timeout"),
    # the target rings; the subscription runs out (60 s) without a final
    ("active;expires=60", "180 Ringing", "408 Request Timeout"),
    # ended without saying how the referred call went
    ("terminated;reason=noresource", "100 Trying", "487 Request Terminated"),
    ("terminated;reason=rejected", "100 Trying", "603 Declined"),
])
def test_blind_transfer_left_unfinished_fails(tmp_path, sub_state, frag, reason):
    scenario = template(tmp_path, "uas_refer_unfinished.xml", STATE=sub_state, FRAG=frag,
                        PAUSE="4000")
    with rig(tmp_path, scenario) as p:
        m, call = dial_bob(p)
        assert p.call("call.transfer", call=call, to="carol")["ok"]
        assert failed(p, call, m)["reason"] == reason
        # the call goes on; when the far end hangs up, its end sounds
        end = state(p, "ended", call, m)
        assert end.get("end_tone") is True, end


def test_blind_transfer_without_any_notify_fails(tmp_path):
    """202 and no NOTIFY at all (the first call of uas_refer_pending.xml)."""
    with rig(tmp_path, scen("uas_refer_pending.xml")) as p:
        m, call = dial_bob(p)
        # the scenario wants a hold re-INVITE before the REFER
        assert p.call("call.hold", call=call, hold=True)["ok"]
        assert p.call("call.transfer", call=call, to="carol")["ok"]
        assert failed(p, call, m)["reason"] == "408 Request Timeout"
        assert p.call("call.hangup", call=call)["ok"]
        end = state(p, "ended", call, m)
        assert end.get("end_tone") is True, end


def test_attended_transfer_left_unfinished_resumes_the_first_call(tmp_path):
    p, _ = make_phone(tmp_path)
    pb, pc = free_port(), free_port()
    sb = sipp(scen("uas_refer_unfinished_held.xml"), pb)
    sc = sipp(scen("uas_answer.xml"), pc)
    try:
        m = p.mark()
        first = p.call("call.dial", to=f"sip:bob@127.0.0.1:{pb}")["data"]["call"]
        state(p, "established", first, m)
        r = p.call("call.transfer", call=first, to=f"sip:carol@127.0.0.1:{pc}", attended=True)
        assert r["ok"], r
        consult = r["data"]["consult"]
        state(p, "established", consult, m)

        ev = failed(p, first, m)
        assert ev["reason"] == "408 Request Timeout"
        # the consult call is dropped, the first call is back in focus,
        # resumed and no longer marked transferring
        state(p, "ended", consult, m)
        deadline = time.monotonic() + 8
        while True:
            rec = {c["call"]: c for c in p.call("call.list")["data"]["calls"]}
            if not rec[first]["on_hold"] or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        assert list(rec) == [first]
        assert not rec[first].get("transferring") and not rec[first]["on_hold"], rec
        finish(sc)

        m = p.mark()
        assert p.call("call.hangup", call=first)["ok"]
        state(p, "ended", first, m)
        finish(sb)
    finally:
        for s in (sb, sc):
            if s.poll() is None:
                s.kill()
        p.close(10)


def test_redirect_left_unfinished_ends_the_silent_call(tmp_path):
    with rig(tmp_path, scen("uac_redirect_unfinished.xml"), calls_in=True) as p:
        inc = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10)
        m = p.mark()
        assert p.call("call.redirect", call=inc["call"], to="carol")["ok"]
        assert failed(p, inc["call"], m)["reason"] == "408 Request Timeout"
        end = state(p, "ended", inc["call"], m)
        assert "end_tone" not in end
        assert p.call("call.list")["data"]["calls"] == []
