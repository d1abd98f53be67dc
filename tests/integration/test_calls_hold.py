"""A hold of any length. The phone watches for the far end's media
("rtp_timeout", 30 s by default) only while the far end does not hold it,
and RTCP reports count as a sign of life as much as RTP. Two of our phones
through Kamailio hold each other for 34 s in turn and hear each other again
after each resume; baresip (which sends neither RTP nor RTCP while it
holds) and linphonec holding us past the time-out leave the call up; a far
end that falls silent in both RTP and RTCP is still ended by the
time-out."""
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


@pytest.mark.parametrize("direction,reports,stays", [
    # no RTP, but its reports go on (a muted far end that sends nothing)
    (None, True, True),
    # nothing at all: the far end has vanished
    (None, False, False),
    # the far end holds us and falls silent until its resume
    ("sendonly", False, True),
], ids=["reports_only", "silent", "holding_us_silent"])
def test_rtp_time_out_counts_reports_and_not_a_hold(rig, direction, reports, stays):  # noqa: F811
    """With a short time-out: a far end that stops its RTP but goes on
    with RTCP reports keeps the call; one silent in both loses it; one
    that holds us is not watched until it resumes."""
    p, rtp, peer = rig.p, rig.rtp, rig.peer
    cid, inv, dlg, m = dial(rig)
    rtp.send_g711(phone_rtp(inv))
    time.sleep(0.5)
    if direction:
        peer.send_in(dlg, "INVITE", body=sdp(rtp.port, [0, 101], PCMU, direction=direction))
        ok = peer.response("INVITE", 200)
        assert ok.sdp_dir() == "recvonly"
        peer.send_in(dlg, "ACK", cseq=ok.cseq)
        remote_hold(p, "true", m)
    rtp.stop_sending()

    quiet = time.monotonic()
    while time.monotonic() - quiet < RTP_TIMEOUT + 2.5:
        if reports:
            rtp.sock.sendto(rtcp_rr(), phone_rtp(inv))
        time.sleep(0.5)

    if stays:
        assert not ended(p, m), [e.get("reason") for e in ended(p, m)]
        hang_up(rig, cid, m)
    else:
        e = ended(p, m)
        assert e and "RTP timeout" in e[0]["reason"], e
        bye = peer.request("BYE")
        peer.reply(bye, 200, "OK")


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


@pytest.mark.skipif(not BARESIP, reason="baresip is not installed")
def test_baresip_holding_us_past_the_time_out(phone_short_timeout, tmp_path):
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
        time.sleep(SHORT_TIMEOUT * 2 + 1)
        assert not ended(p, m), [e.get("reason") for e in ended(p, m)]
        assert b.command("resume")["ok"]
        remote_hold(p, "false", m)
        assert p.call("call.hangup", call=cid)["ok"]
        call_state(p, "ended", m)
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
