"""Redirect of a ringing call: B (line 1234) sends A's ringing call to its
voicemail box: the call is answered silently, then handed on by REFER to
the prefix target; Kamailio refuses the target, so B hears of the failure
and hangs up. Refusals of "call.redirect"."""
import os
import time

import pytest

from core_phone import CorePhone, account
from harness.kamailio import DOMAIN, Kamailio
from media_helpers import tone
from test_calls_basic import call_state, read_wav_now, registered, write_wav
from test_calls_tones import goertzel
from test_calls_transfer import connect, ev, no_calls, records


@pytest.fixture
def line_1234(tmp_path):
    k = Kamailio(tmp_path, "vm", users={"alice": "alice-secret", "bob": "bob-secret",
                                        "1234": "1234-secret"})
    src = os.path.join(str(tmp_path), "tone.wav")
    write_wav(src, tone(1000, 1.0))
    out = os.path.join(str(tmp_path), "a-heard.wav")
    try:
        with CorePhone(tmp_path / "a", {"audio": {"driver": "aufile", "source": src,
                                                  "player": out}}) as a, \
                CorePhone(tmp_path / "b", {"audio": {"driver": "echoloop", "echo_cancel": False,
                                                  "noise_suppression": False, "auto_gain": False}}) as b:
            assert a.call("account.add", account=account("alice", server=k))["ok"]
            assert b.call("account.add", account=account("vm", "1234", server=k))["ok"]
            assert b.call("account.add", account=account("bob", "bob", server=k))["ok"]
            for p, acc in ((a, "alice"), (b, "vm"), (b, "bob")):
                registered(p, acc)
            yield a, b, out
    finally:
        k.stop()


def tone_1k_heard(samples, rate):
    """Any 100 ms window holds A's own 1 kHz tone (its ringback and end
    sounds have other frequencies)."""
    n = int(rate * 0.1)
    return any(goertzel(samples[i:i + n], rate, 1000) > 1000
               for i in range(0, max(0, len(samples) - n), n // 2))


def test_redirect_to_voicemail_refused_by_the_server(line_1234):
    a, b, out = line_1234
    assert b.call("sip.trace", enable=True)["ok"]
    ma, mb = a.mark(), b.mark()
    ab = a.call("call.dial", to="1234")["data"]["call"]
    inc = call_state(b, "incoming", mb)["call"]
    r = b.call("call.redirect", call=inc, to="VOICEMAIL")
    assert r["ok"], r
    assert r["data"] == {"call": inc, "to": "**097%231234"}
    again = b.call("call.redirect", call=inc, to="voicemail")["error"]
    if again == "not_found":
        # a busy machine can leave this side asleep while the two cores and
        # Kamailio carry the whole redirect through: the call is then gone,
        # which its end, reported before this answer, shows
        assert any(e["ev"] == "call.state" and e["state"] == "ended" and e["call"] == inc
                   for e in b.events[mb:]), again
    else:
        assert again == "not_ringing"

    refer = b.wait(lambda e: e["ev"] == "sip.trace" and e["dir"] == "tx" and
                   e["msg"].startswith("REFER "), 10, mb)
    assert f"Refer-To: <sip:**097%231234@{DOMAIN}>" in refer["msg"]
    xfer = ev(a, "call.transferred", ma, call=ab)
    assert xfer["ok"] and xfer["to"] == f"sip:**097%231234@{DOMAIN}"
    failed = ev(b, "call.transfer_failed", mb, call=inc)
    assert failed["reason"].startswith("404")
    end = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
                 e["call"] == inc, 10, mb)
    assert "end_tone" not in end
    call_state(a, "ended", ma)
    # B never sent A's tone back: nothing loud reached A
    time.sleep(0.3)
    samples, rate = read_wav_now(out)
    assert not tone_1k_heard(samples, rate)
    assert no_calls(a, b)


def test_redirect_refusals(line_1234):
    a, b, out = line_1234
    assert b.call("call.redirect", to="voicemail")["error"] == "not_found"
    # an outgoing call, an established call
    mb = b.mark()
    ba = b.call("call.dial", to="alice", account="bob")["data"]["call"]
    assert b.call("call.redirect", call=ba, to="voicemail")["error"] == "not_ringing"
    assert b.call("call.hangup", call=ba)["ok"]
    ab, b_in = connect(a, b, "bob")
    assert b.call("call.redirect", call=b_in, to="voicemail")["error"] == "not_ringing"
    assert a.call("call.hangup", call=ab)["ok"]
    assert no_calls(a, b)

    # a line whose user part holds letters; an empty prefix; a bad target
    mb = b.mark()
    ab = a.call("call.dial", to="bob")["data"]["call"]
    inc = call_state(b, "incoming", mb)["call"]
    assert b.call("call.redirect", call=inc, to="voicemail")["error"] == "invalid"
    assert b.call("call.redirect", call=inc, to="")["error"] == "invalid"
    assert b.call("call.redirect", call=inc, to="a b")["error"] == "invalid"
    assert a.call("call.hangup", call=ab)["ok"]
    assert no_calls(a, b)

    assert b.call("settings.set", key="voicemail.transfer_prefix", value="")["ok"]
    mb = b.mark()
    ab = a.call("call.dial", to="1234")["data"]["call"]
    inc = call_state(b, "incoming", mb)["call"]
    assert b.call("call.redirect", call=inc, to="voicemail")["error"] == "no_prefix"
    assert records(b)[inc]["state"] == "incoming"
    assert a.call("call.hangup", call=ab)["ok"]
    assert no_calls(a, b)


def test_redirected_call_is_never_heard(line_1234):
    """While the call A makes for the REFER rings, the redirected call is
    still up: B (echoing what it receives) must send nothing back."""
    a, b, out = line_1234
    ma, mb = a.mark(), b.mark()
    ab = a.call("call.dial", to="1234")["data"]["call"]
    inc = call_state(b, "incoming", mb)["call"]
    assert b.call("call.redirect", call=inc, to="bob")["ok"]
    xfer = ev(a, "call.transferred", ma, call=ab)
    rec = records(b)[inc]
    assert rec["redirecting"] is True and rec["silenced"] is True and not rec["on_hold"]
    ring = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming" and
                  e["call"] != inc, 10, mb)
    time.sleep(2.0)
    samples, rate = read_wav_now(out)
    assert not tone_1k_heard(samples, rate)
    assert b.call("call.hangup", call=ring["call"], code=486)["ok"]
    assert ev(b, "call.transfer_failed", mb, call=inc)["reason"] == "486 Busy Here"
    assert xfer["new_call"] != ab
    b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
           e["call"] == inc, 10, mb)
    assert no_calls(a, b)


def test_redirect_while_talking_holds_neither_call(line_1234):
    """B talks with A on its bob line when A's second call rings on line 1234
    and B redirects it: that call connects only to be handed on, so it is not
    held for the call in focus, and the call in focus stays as it was."""
    a, b, _ = line_1234
    ab, ba = connect(a, b, "bob")
    ma, mb = a.mark(), b.mark()
    second = a.call("call.dial", to="1234")["data"]["call"]
    inc = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming" and
                 e["call"] != ba, 10, mb)["call"]
    assert b.call("call.redirect", call=inc, to="bob")["ok"]
    ev(a, "call.transferred", ma, call=second)
    ring = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming" and
                  e["call"] not in (inc, ba), 10, mb)
    time.sleep(1.0)
    recs = records(b)
    assert recs[inc]["redirecting"] is True and not recs[inc]["on_hold"], recs[inc]
    assert not recs[ba]["on_hold"], recs[ba]
    assert b.call("call.hangup", call=ring["call"], code=486)["ok"]
    assert ev(b, "call.transfer_failed", mb, call=inc)["reason"] == "486 Busy Here"
    b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
           e["call"] == inc, 10, mb)
    assert a.call("call.hangup", call=ab)["ok"]
    assert no_calls(a, b)
