"""A hold of any length, and a far end that vanishes, held or not. The
phone watches the far end on what it sends: its RTP while RTP is due, and
on a hold (either way) what it still sends, its RTCP above all (RFC 3264
5.1); a far end that falls silent in both is lost once the time-out
("rtp_timeout", 30 s by default) and five of its report intervals passed
(RFC 3550 6.3.5). A far end that sends nothing to watch it on (a holder
that falls silent, one that left its RTP session, one that never sent) is
asked in its dialog once a time-out, and only a 408, a 481 or no answer
ends the call. Two of our phones through Kamailio hold each other for 40 s
in turn and hear each other again after each resume; ours, baresip and
linphonec holding us stay up, and ours and baresip killed while they hold
us are lost (code 701)."""
import struct
import time

import pytest

from core_phone import CorePhone, account
from harness.baresip_peer import BARESIP, Baresip
from harness.kamailio import DOMAIN
from harness.linphone_peer import LINPHONEC, Linphone
from harness.sippeer import sdp
from test_calls_basic import (call_state, connect, median_frequency, read_wav_now,
                              register_alice_bob, tone_and_echo)
from test_calls_interop import console_call
from test_calls_peer import PCMU, RTP_TIMEOUT, dial, hang_up, phone_rtp, rig  # noqa: F401

# judges audio in real time: CTest runs this file alone, and a case that
# fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

# past the default rtp_timeout of 30 s: a phone looks at the far end's last
# packet once a second, so a call it wrongly took for silent ends by 31 s
# and its end is told by 32 s; a longer hold is only more waiting
HOLD_S = 34


def remote_hold(phone, hold, start):
    return phone.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == hold, 10, start)


def ended(phone, start):
    return [e for e in phone.events[start:] if e["ev"] == "call.state" and
            e["state"] == "ended"]


def heard_since(out, at, seconds=2.0, bound=10.0):
    """The median frequency of what was recorded after sample index at,
    once seconds of it are there (waited for up to bound)."""
    deadline = time.monotonic() + bound
    while True:
        samples, rate = read_wav_now(out)
        part = samples[at:]
        if len(part) >= seconds * rate and max(part, default=0) > 2000:
            return median_frequency(part, rate)
        if time.monotonic() > deadline:
            raise AssertionError(f"nothing heard after the resume ({len(part)} samples)")
        time.sleep(0.2)


def test_two_phones_hold_each_other_past_the_rtp_timeout(kamailio, tmp_path, artifact):
    """A plays a 1 kHz tone and records; B sends back what it hears. A
    holds B for 34 s, then B holds A for 34 s, with the default options;
    after each resume A hears its tone come back through B."""
    primary, _ = kamailio
    with tone_and_echo(str(tmp_path)) as (a, b, out):
        register_alice_bob(a, b, primary)
        for p, name in ((a, "a"), (b, "b")):
            assert p.call("sip.trace", enable=True, file=str(artifact(f"sip-{name}.txt")))["ok"]
        cid, bid, ma, mb = connect(a, b)
        assert abs(heard_since(out, 0) - 1000) < 20

        for holder, hid, held, name in ((a, cid, b, "A"), (b, bid, a, "B")):
            m = held.mark()
            assert holder.call("call.hold", call=hid)["ok"]
            remote_hold(held, "true", m)
            time.sleep(HOLD_S)
            assert not ended(a, ma) and not ended(b, mb), \
                f"the call ended while {name} held it: {ended(a, ma) or ended(b, mb)}"

            at = len(read_wav_now(out)[0])
            m = held.mark()
            assert holder.call("call.hold", call=hid, hold=False)["ok"]
            remote_hold(held, "false", m)
            assert abs(heard_since(out, at) - 1000) < 20, f"no tone after {name}'s resume"

        assert a.call("call.hangup", call=cid)["ok"]
        call_state(a, "ended", ma)
        ev = call_state(b, "ended", mb)
        assert ev["reason"] != "RTP timeout"


def rtcp_rr(ssrc=0x1234):
    """An empty receiver report (RFC 3550 6.4.2)."""
    return struct.pack("!BBHI", 0x80, 201, 1, ssrc)


def rtcp_bye(ssrc=0x1234):
    """A receiver report and the BYE of its source: the far end leaves its
    RTP session (RFC 3550 6.6)."""
    return rtcp_rr(ssrc) + struct.pack("!BBHI", 0x81, 203, 1, ssrc)


LOST = 701          # the code of a call whose far end was lost


# Each case: whether the far end holds us, for how long its reports go on
# once its RTP stops ("always", or seconds), whether it then leaves with an
# RTCP BYE, how it answers the phone's OPTIONS in the dialog (None: it is
# never asked), and whether the call stays.
@pytest.mark.parametrize("holds,reports,bye,probe,stays", [
    # no RTP, but its reports go on (a muted far end that sends nothing)
    (False, "always", False, None, True),
    # nothing at all: the far end has vanished
    (False, 0, False, None, False),
    # it holds us and goes on with its reports (RFC 3264 5.1): watched on them
    (True, "always", False, None, True),
    # ... then stops them: it is gone, without a question in the dialog
    (True, 3, False, None, False),
    # it holds us and leaves its RTP session: only its dialog can tell
    (True, 1, True, 200, True),
    # it holds us and sends nothing at all: asked, and it answers
    (True, 0, False, 200, True),
    # ... its dialog is gone (a far end that restarted), or a proxy tells
    # that it does not answer
    (True, 0, False, 481, False),
    (True, 0, False, 408, False),
], ids=["reports_only", "silent", "holding_us_reporting", "holding_us_reports_stop",
        "holding_us_left_rtp_session", "holding_us_silent_answers", "holding_us_dialog_gone",
        "holding_us_proxy_408"])
def test_far_end_watched_on_what_it_sends_and_asked_when_it_sends_nothing(
        rig, holds, reports, bye, probe, stays):  # noqa: F811
    """With a short time-out (2 s): a far end that goes on with RTCP keeps
    the call whether it holds us or not, and one that falls silent in both
    is lost; one that sends nothing to watch it on is asked in its dialog
    once each time-out, and only a 481, a 408 or no answer ends the call."""
    p, rtp, peer = rig.p, rig.rtp, rig.peer
    cid, inv, dlg, m = dial(rig)
    rtp.send_g711(phone_rtp(inv))
    time.sleep(0.5)
    if holds:
        peer.send_in(dlg, "INVITE", body=sdp(rtp.port, [0, 101], PCMU, direction="sendonly"))
        ok = peer.response("INVITE", 200)
        assert ok.sdp_dir() == "recvonly"
        peer.send_in(dlg, "ACK", cseq=ok.cseq)
        remote_hold(p, "true", m)
    rtp.stop_sending()
    start = len(peer.messages)

    quiet = time.monotonic()
    asked = []
    watch = 3 * RTP_TIMEOUT + 2.5 if stays else 20
    left = False
    while time.monotonic() - quiet < watch and not ended(p, m):
        if reports == "always" or time.monotonic() - quiet < reports:
            rtp.sock.sendto(rtcp_rr(), phone_rtp(inv))
        elif bye and not left:
            rtp.sock.sendto(rtcp_bye(), phone_rtp(inv))
            left = True
        for q in peer.all(lambda x: x.is_request and x.method == "OPTIONS"):
            if q not in asked:
                asked.append(q)
                assert probe, f"asked without need {time.monotonic() - quiet:.1f} s in"
                peer.reply(q, probe, {200: "OK", 481: "Call/Transaction Does Not Exist",
                                      408: "Request Timeout"}[probe])
        time.sleep(0.5)

    if stays:
        assert not ended(p, m), [e.get("reason") for e in ended(p, m)]
        if probe:
            # asked once a time-out, never before the first one passed
            assert len(asked) >= 2, asked
            first = asked[0].t - quiet
            assert first >= RTP_TIMEOUT - 0.1 - (reports if isinstance(reports, int) else 0), first
            # in the call's dialog
            assert all(q.call_id == inv.call_id and q.tag("to") == "fe1" for q in asked), asked
        hang_up(rig, cid, m)
        return

    e = ended(p, m)
    assert e, "the call was not ended"
    assert e[0]["code"] == LOST, e[0]
    assert len(asked) == (1 if probe else 0), asked
    if probe == 481:
        assert "481" in e[0]["reason"], e[0]
        assert not peer.all(lambda x: x.is_request and x.method == "BYE")
        return
    if not probe:
        assert "RTP timeout" in e[0]["reason"], e[0]
    bye_req = peer.request("BYE", start=start)
    peer.reply(bye_req, 200, "OK")


def test_far_end_gone_right_after_answering_is_ended(rig):  # noqa: F811
    """A far end that answers and dies before its first packet: nothing to
    watch it on, so its dialog is asked once the time-out passed; its host
    refuses the OPTIONS (the process is gone) and the call is lost."""
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    t0 = time.monotonic()
    peer.close()            # no RTP ever, and no SIP socket any more
    e = p.wait(lambda x: x["ev"] == "call.state" and x["state"] == "ended", 45, m)
    took = time.monotonic() - t0
    assert e["code"] == LOST, e
    assert took >= RTP_TIMEOUT - 0.1, took
    print(f"ended {took:.1f} s after the far end went: {e['reason']}")


# --- Debian's clients holding us ----------------------------------------

SHORT_TIMEOUT = 3    # [s] our RTP time-out in these cases


@pytest.fixture
def phone_short_timeout(kamailio, tmp_path):
    primary, _ = kamailio
    with CorePhone(tmp_path / "a", {"audio": {"driver": "null",
                                              "rtp_timeout": SHORT_TIMEOUT}}) as p:
        assert p.call("account.add", account=account(
            "alice", server=primary, codecs=["PCMU/8000/1"]))["ok"]
        p.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered")
        yield p, primary


def lost_within(p, m, seconds):
    """The phone's call ended as lost within seconds; the time it took."""
    t0 = time.monotonic()
    e = p.wait(lambda x: x["ev"] == "call.state" and x["state"] == "ended", seconds, m)
    assert e["code"] == LOST, e
    return time.monotonic() - t0


def test_our_phone_holding_us_is_kept_and_lost_when_it_crashes(phone_short_timeout, tmp_path):
    """Another of ours holds alice and reports every second while it holds:
    kept past several time-outs; killed while it holds, alice's call is lost
    once five of its reports are missing (5 s), without a question in the
    dialog."""
    p, primary = phone_short_timeout
    with CorePhone(tmp_path / "b", {"audio": {"driver": "null"}}) as b:
        assert b.call("account.add", account=account(
            "bob", "bob", server=primary, codecs=["PCMU/8000/1"]))["ok"]
        b.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered")
        m, bm = p.mark(), b.mark()
        p.call("call.dial", to="bob")
        bid = call_state(b, "incoming", bm)["call"]
        assert b.call("call.answer", call=bid)["ok"]
        call_state(p, "established", m)
        assert b.call("call.hold", call=bid)["ok"]
        remote_hold(p, "true", m)
        time.sleep(4 * SHORT_TIMEOUT)
        assert not ended(p, m), [e.get("reason") for e in ended(p, m)]

        b.proc.kill()
        took = lost_within(p, m, 15)
        assert 4.5 <= took <= 9, took
        assert "asking in the dialog" not in p.logs()


@pytest.mark.skipif(not BARESIP, reason="baresip is not installed")
def test_baresip_holding_us_is_kept_and_lost_when_it_crashes(phone_short_timeout, tmp_path):
    """baresip reports every 5 s while it holds: kept past the 25 s that
    five of its reports take; killed while it holds, the call is lost
    within 25 s and one report's time."""
    p, primary = phone_short_timeout
    b = Baresip(str(tmp_path / "bob"), f"sip:bob@{DOMAIN}", "bob-secret", primary.uri)
    try:
        b.registered()
        m, bm = p.mark(), b.mark()
        cid = p.call("call.dial", to="bob")["data"]["call"]
        b.event("CALL_INCOMING", start=bm)
        assert b.command("accept")["ok"]
        call_state(p, "established", m)
        if not b.command("hold").get("ok"):
            pytest.skip("this baresip has no hold command")
        remote_hold(p, "true", m)
        time.sleep(30)
        assert not ended(p, m), [e.get("reason") for e in ended(p, m)]
        assert b.command("resume")["ok"]
        remote_hold(p, "false", m)
        assert b.command("hold")["ok"]
        remote_hold(p, "true", m)
        time.sleep(2)

        b.proc.kill()
        took = lost_within(p, m, 40)
        assert took <= 31, took
        assert p.call("call.list")["data"]["calls"] == []
        assert cid
    finally:
        b.close()


@pytest.mark.skipif(not LINPHONEC, reason="linphonec is not installed")
def test_linphone_holding_us_past_the_time_out(phone_short_timeout, tmp_path):
    p, primary = phone_short_timeout
    lp = Linphone(str(tmp_path / "bob"), "bob", "bob-secret", DOMAIN, primary.uri)
    try:
        lp.registered()
        cid, m, lm = console_call(p, lp, "out", r"Receiving new incoming call",
                                  r"Media streams established")
        lp.command("pause")
        remote_hold(p, "true", m)
        time.sleep(SHORT_TIMEOUT * 2 + 1)
        assert not ended(p, m), [e.get("reason") for e in ended(p, m)]
        lp.command("resume")
        remote_hold(p, "false", m)
        assert p.call("call.hangup", call=cid)["ok"]
        call_state(p, "ended", m)
    finally:
        lp.close()
