"""Interop with the open-source SIP clients Debian packages, through
Kamailio, as black-box far ends: baresip sends a sine the phone must hear,
and reports the RTP and the DTMF it gets from the phone; linphonec sends
a tone from a file and records what it hears; twinkle-console plays what
it hears into a file. Calls both
directions with PCMU and Opus, DTMF both ways, hold by either side and
hang-up by either side. A client that is not installed is skipped."""
import time

import pytest

from core_phone import CorePhone, account
from harness.baresip_peer import BARESIP, TONE_HZ, Baresip
from harness.kamailio import DOMAIN
from harness.console_peer import SCRIPT
from harness.linphone_peer import LINPHONEC, Linphone
from harness.linphone_peer import TONE_HZ as LP_TONE_HZ
from harness.pulse import SOURCE as PULSE_SOURCE
from harness.twinkle_peer import TWINKLE, Twinkle
from audio_devices_helpers import Feeder
from media_helpers import tone, tone_windows
from test_calls_basic import call_state, read_wav_now, registered, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

# Far ends start their audio when they are ready, later on a busy machine:
# what must arrive is waited for, up to a generous bound, never slept for.
HEARD_WITHIN = 30.0


def arrives(check, fault, bound=HEARD_WITHIN):
    """Waits for check() to hold; fails with fault (a text, or a function
    giving it) when bound seconds pass first."""
    deadline = time.monotonic() + bound
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(fault() if callable(fault) else fault)
        time.sleep(0.2)


needs_baresip = pytest.mark.skipif(not BARESIP, reason="baresip is not installed "
                                   "(Debian package baresip-core)")


@pytest.fixture
def far(kamailio, tmp_path):
    """(phone, make_baresip): the phone as alice plays a 1 kHz tone and
    records what it hears; make_baresip(codec) starts baresip as bob."""
    primary, _ = kamailio
    src = tmp_path / "tone.wav"
    write_wav(src, tone(1000, 1.0))
    out = str(tmp_path / "heard.wav")
    started = []
    with CorePhone(tmp_path / "a", {"stats_interval": 1, "audio": {"driver": "aufile", "source": str(src),
                                              "player": out}}) as p:
        def make(codec, mediaenc=None):
            codecs = {"PCMU": "PCMU/8000/1", "opus": "opus/48000/2"}[codec]
            extra = {"media_encryption": mediaenc} if mediaenc else {}
            assert p.call("account.add", account=account(
                "alice", server=primary, codecs=[codecs], **extra))["ok"]
            registered(p, "alice")
            b = Baresip(str(tmp_path / "bob"), f"sip:bob@{DOMAIN}", "bob-secret",
                        primary.uri, codecs=(codec,), mediaenc=mediaenc)
            started.append(b)
            b.registered()
            return b
        p.heard = out
        yield p, make
        for b in started:
            b.close()
        assert p.call("call.list")["data"]["calls"] == []


def tx_packets(p):
    return p.named("call.stats")[-1]["tx_packets"]


def our_hold_sends_nothing(p, cid):
    """Our hold: no audio goes out until the resume, then it flows again."""
    assert p.call("call.hold", call=cid)["ok"]
    time.sleep(1.5)
    tx_held = tx_packets(p)
    time.sleep(2.0)
    assert tx_packets(p) - tx_held <= 2, "audio sent while we held"
    assert p.call("call.hold", call=cid, hold=False)["ok"]
    arrives(lambda: tx_packets(p) - tx_held > 50, "no audio sent after the resume")


def console_call(p, peer, direction, rings, established):
    """A call between the phone (alice) and a console far end (bob), placed
    by the phone ("out") or by the far end ("in") and answered by the other;
    rings and established are the far end's console lines for those states.
    Returns the call id and the marks of both sides from before the call."""
    m, pm = p.mark(), peer.mark()
    if direction == "out":
        cid = p.call("call.dial", to="bob")["data"]["call"]
        peer.wait_line(rings, pm)
        peer.command("answer")
    else:
        peer.command(f"call sip:alice@{DOMAIN}")
        cid = call_state(p, "incoming", m)["call"]
        assert p.call("call.answer", call=cid)["ok"]
    call_state(p, "established", m)
    peer.wait_line(established, pm)
    return cid, m, pm


def heard_tone(p):
    samples, rate = read_wav_now(p.heard)
    return tone_windows(samples, rate, TONE_HZ)


@needs_baresip
@pytest.mark.parametrize("codec", ["PCMU", "opus"])
@pytest.mark.parametrize("direction", ["out", "in"])
def test_baresip_call_audio_dtmf_hold_hangup(far, codec, direction):
    p, make = far
    b = make(codec)
    m, bm = p.mark(), b.mark()
    if direction == "out":
        cid = p.call("call.dial", to="bob")["data"]["call"]
        b.event("CALL_INCOMING", start=bm)
        assert b.command("accept")["ok"]
    else:
        assert b.command("dial", f"sip:alice@{DOMAIN}")["ok"]
        cid = call_state(p, "incoming", m)["call"]
        assert p.call("call.answer", call=cid)["ok"]
    call_state(p, "established", m)
    b.event("CALL_ESTABLISHED", start=bm)

    # audio both ways: baresip's sine is heard, our RTP reaches baresip
    arrives(lambda: heard_tone(p) > 10, lambda: "baresip's tone not heard\n" + b.log_text())
    arrives(lambda: "incoming rtp for 'audio' established" in b.log_text(),
            lambda: "our RTP did not reach baresip\n" + b.log_text())

    # DTMF from us to baresip, and back
    assert p.call("call.dtmf", call=cid, digits="5")["ok"]
    ev = b.event("CALL_DTMF_START", start=bm)
    assert ev.get("param") == "5"
    if b.command("sndcode", "7").get("ok"):
        assert p.wait(lambda e: e["ev"] == "call.dtmf", 5, m)["key"] == "7"

    our_hold_sends_nothing(p, cid)

    # baresip holds and resumes
    hm = p.mark()
    if b.command("hold").get("ok"):
        p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "true", 5, hm)
        assert b.command("resume")["ok"]
        p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "false", 5, hm)

    # hang-up by the side that did not start the call
    if direction == "out":
        assert b.command("hangup")["ok"]
    else:
        assert p.call("call.hangup", call=cid)["ok"]
    call_state(p, "ended", m)
    b.event("CALL_CLOSED", start=bm)




@needs_baresip
@pytest.mark.parametrize("mediaenc", ["srtp-mand", "dtls_srtp"])
@pytest.mark.parametrize("direction", ["out", "in"])
def test_baresip_secure_media(far, mediaenc, direction):
    """SDES-SRTP and DTLS-SRTP both ways: the call is secure on our side
    and audio flows both ways through the encrypted streams."""
    p, make = far
    b = make("opus", mediaenc)
    m, bm = p.mark(), b.mark()
    if direction == "out":
        cid = p.call("call.dial", to="bob")["data"]["call"]
        b.event("CALL_INCOMING", start=bm)
        assert b.command("accept")["ok"]
    else:
        assert b.command("dial", f"sip:alice@{DOMAIN}")["ok"]
        cid = call_state(p, "incoming", m)["call"]
        assert p.call("call.answer", call=cid)["ok"]
    call_state(p, "established", m)
    p.wait(lambda e: e["ev"] == "call.encryption" and e["call"] == cid, 10, m)
    # statistics taken before the key exchange ended say "not secure",
    # rightly: only those that follow count
    secured = p.mark()
    arrives(lambda: heard_tone(p) > 10, lambda: "baresip's tone not heard\n" + b.log_text())
    arrives(lambda: "incoming rtp for 'audio' established" in b.log_text(),
            lambda: "our RTP did not reach baresip\n" + b.log_text())
    # statistics come once a second: wait for the call's first since then
    stats = p.wait(lambda e: e["ev"] == "call.stats" and e.get("call") == cid, 30, secured)
    assert stats["secure"] is True, stats
    assert p.call("call.hangup", call=cid)["ok"]
    call_state(p, "ended", m)
    b.event("CALL_CLOSED", start=bm)

needs_linphone = pytest.mark.skipif(not (LINPHONEC and SCRIPT), reason="linphonec is not installed "
                                    "(Debian package linphone-cli)")


@needs_linphone
@pytest.mark.parametrize("codec", ["PCMU", "opus"])
@pytest.mark.parametrize("direction", ["out", "in"])
def test_linphone_call_audio_dtmf_hold_hangup(kamailio, tmp_path, codec, direction):
    primary, _ = kamailio
    src = tmp_path / "tone.wav"
    write_wav(src, tone(1000, 1.0))
    heard = str(tmp_path / "heard.wav")
    lp = Linphone(str(tmp_path / "bob"), "bob", "bob-secret", DOMAIN, primary.uri, codecs=(codec,))
    try:
        with CorePhone(tmp_path / "a", {"stats_interval": 1, "audio": {
                "driver": "aufile", "source": str(src), "player": heard}}) as p:
            codecs = {"PCMU": "PCMU/8000/1", "opus": "opus/48000/2"}[codec]
            assert p.call("account.add", account=account(
                "alice", server=primary, codecs=[codecs]))["ok"]
            registered(p, "alice")
            lp.registered()
            cid, m, lm = console_call(p, lp, direction, r"Receiving new incoming call",
                                      r"Media streams established")

            # audio both ways: linphonec's tone is heard here (ours is in its
            # recording, read once the call has closed the file)
            arrives(lambda: tone_windows(*read_wav_now(heard), LP_TONE_HZ) > 10,
                    lambda: "linphonec's tone not heard\n" + lp.log_text())

            # DTMF from us to linphonec, and back
            assert p.call("call.dtmf", call=cid, digits="5")["ok"]
            lp.wait_line(r"Receiving tone 5", lm)
            # linphonec pairs telephone-event with its codec's clock: it answers
            # our Opus offer (events at 8000) without events, and then aborts
            # on a key press; events back are tried with PCMU only
            if codec == "PCMU":
                lp.command("7")
                assert p.wait(lambda e: e["ev"] == "call.dtmf", 5, m)["key"] == "7"

            our_hold_sends_nothing(p, cid)

            # linphonec holds and resumes
            hm, lm = p.mark(), lp.mark()
            lp.command("pause")
            p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "true", 5, hm)
            lp.wait_line(r"is now paused", lm)
            lp.command("resume")
            p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "false", 5, hm)

            # hang-up by the side that did not start the call
            if direction == "out":
                lp.command("terminate")
            else:
                assert p.call("call.hangup", call=cid)["ok"]
            call_state(p, "ended", m)
            lp.wait_line(r"ended", lm)
            assert p.call("call.list")["data"]["calls"] == []
            samples, rate = read_wav_now(lp.heard)
            assert tone_windows(samples, rate, 1000) > 10, "our tone not in linphonec's recording"
    finally:
        lp.close()


TWINKLE_TONE_HZ = 600
needs_twinkle = pytest.mark.skipif(not (TWINKLE and SCRIPT), reason="twinkle-console is not "
                                   "installed (Debian package twinkle-console)")


@needs_twinkle
@pytest.mark.parametrize("direction", ["out", "in"])
def test_twinkle_call_audio_dtmf_hold_hangup(kamailio, pulse, tmp_path, direction):
    """PCMU (twinkle has no Opus): audio both ways (twinkle's microphone is a
    PulseAudio pipe source fed with a tone), DTMF both ways, hold by either
    side, hang-up by either side."""
    primary, _ = kamailio
    src = tmp_path / "tone.wav"
    write_wav(src, tone(1000, 1.0))
    heard = str(tmp_path / "heard.wav")
    feeder = Feeder(pulse.fifo, tone(TWINKLE_TONE_HZ, 1.0), rate=pulse.rate)
    tw = Twinkle(str(tmp_path / "bob"), "bob", "bob-secret", DOMAIN, primary.uri,
                 mic=(f"unix:{pulse.socket}", PULSE_SOURCE))
    try:
        with CorePhone(tmp_path / "a", {"stats_interval": 1, "audio": {
                "driver": "aufile", "source": str(src), "player": heard}}) as p:
            assert p.call("account.add", account=account(
                "alice", server=primary, codecs=["PCMU/8000/1"]))["ok"]
            registered(p, "alice")
            tw.registered()
            cid, m, tm = console_call(p, tw, direction, r"incoming call",
                                      r"call established|far end answered call")

            # our tone is what twinkle plays, and its tone is heard here
            arrives(lambda: tone_windows(tw.played_samples(), 8000, 1000) > 10,
                    "our tone did not reach twinkle")
            arrives(lambda: tone_windows(*read_wav_now(heard), TWINKLE_TONE_HZ) > 10,
                    "twinkle's tone not heard")

            # DTMF both ways
            assert p.call("call.dtmf", call=cid, digits="5")["ok"]
            tw.wait_line(r"DTMF.*5", tm)
            tw.command("dtmf 7")
            assert p.wait(lambda e: e["ev"] == "call.dtmf", 5, m)["key"] == "7"

            our_hold_sends_nothing(p, cid)

            # twinkle holds and resumes
            hm, tm = p.mark(), tw.mark()
            tw.command("hold")
            p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "true", 5, hm)
            tw.wait_line(r"re-INVITE successful", tm)
            tm = tw.mark()
            tw.command("retrieve")
            p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "false", 5, hm)
            tw.wait_line(r"re-INVITE successful", tm)

            # hang-up by the side that did not start the call
            tm = tw.mark()
            if direction == "out":
                tw.command("bye")
            else:
                assert p.call("call.hangup", call=cid)["ok"]
            call_state(p, "ended", m)
            tw.wait_line(r"call ended|far end ended call", tm)
            assert p.call("call.list")["data"]["calls"] == []
    finally:
        tw.close()
        feeder.stop()
