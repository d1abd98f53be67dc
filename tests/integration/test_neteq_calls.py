"""Calls that play through the NetEq jitter buffer: B is started with the
jitter-buffer type "neteq" and records (or plays on PulseAudio) what A
sends through the UDP relay in the media path; "call.stats" at B carries
the buffer's figures in place of the receiver's own buffer's."""
import os
import time

import pytest

from audio_devices_helpers import Feeder, MonitorRecorder
from core_phone import phone_on_free_port
from harness.pulse import SINK as PULSE_SINK, SOURCE as PULSE_SOURCE
from harness.realtime import disturbed, not_judged
from harness.sippeer import RtpPeer, SipPeer, sdp
from media_helpers import dominant_frequency, first_loud, tone, tone_blocks, unserved_ranges
from test_calls_basic import read_wav_now, write_wav
from test_media_jitter import relayed_pair

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

NETEQ_KEYS = ("jb_delay_ms", "jb_target_ms", "expand_pct", "accelerate_pct",
              "preemptive_pct", "fec_pct", "interruptions")
FIXED_KEYS = ("jb_packets", "jb_late", "jb_lost", "jb_overflow")


def tone_file(folder):
    os.makedirs(folder, exist_ok=True)
    src = os.path.join(folder, "tone.wav")
    write_wav(src, tone(1000, 1.0))
    return src


def neteq_pair(kamailio, folder, b_audio=None, a_opus=None, **kw):
    """A ("fixed") plays a 1 kHz tone to B ("neteq"), who records it into
    folder/b-heard.wav unless b_audio says otherwise."""
    folder = str(folder)
    src = tone_file(folder)
    a = {"driver": "aufile", "source": src, "player": os.path.join(folder, "a-heard.wav")}
    if a_opus:
        a["opus"] = a_opus
    b = {"driver": "aufile", "source": src, "player": os.path.join(folder, "b-heard.wav"),
         "jitter_buffer": {"type": "neteq"}, **(b_audio or {})}
    return relayed_pair(kamailio, a, b, folder, **kw)


def stats_after(phone, cid, t0):
    return [e for e in phone.named("call.stats") if e["call"] == cid and e["_t"] >= t0]


def wait_stats(phone, cid, seconds):
    """Waits seconds of call, returns the "call.stats" events of that time."""
    t0 = time.monotonic()
    time.sleep(seconds)
    phone.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid and
               e["_t"] > t0 + seconds, 3)
    return stats_after(phone, cid, t0)


def served_tone_blocks(samples, rate, start, since, t_end, least):
    """tone_blocks() of a recording of A's tone from sample `start` on, its
    last sample come at t_end (monotonic), leaving out the time since
    `since` that the machine did not serve the test (a relay, a player or a
    sound server held back longer than any buffer covers); not judged when
    fewer than `least` blocks are left."""
    spans = disturbed(since, t_end)
    leave = [(max(0, f - start), e - start)
             for f, e in unserved_ranges(len(samples), rate, t_end, spans) if e > start]
    flawed, clicks, n = tone_blocks(samples[start:], rate, 1000, leave_out=leave)
    if leave:
        print(f"left out {(len(samples) - start) // (rate // 100) - n} blocks the machine did "
              f"not serve: {[(round(a - since, 2), round(b - since, 2)) for a, b in spans]} s")
    if n < least:
        not_judged(f"only {n} blocks the machine served")
    return flawed, clicks, n


def test_clean_opus_call_plays_through_neteq(kamailio, tmp_path):
    with neteq_pair(kamailio, tmp_path) as (a, b, cid, bcid, relay):
        since = time.monotonic()
        evs = wait_stats(b, bcid, 5)
        a_st = stats_after(a, cid, 0)[-1]
        samples, rate = read_wav_now(str(tmp_path / "b-heard.wav"))
        t_end = time.monotonic()
        logs = b.logs()
    st = evs[-1]
    assert st["jb"] == "neteq"
    for k in NETEQ_KEYS:
        assert k in st, k
    for k in FIXED_KEYS:
        assert k not in st, k
    # the player runs in the engine's format: Opus at 48 kHz mono
    assert rate == 48000
    assert "rxengine: NetEQ for opus" in logs
    # A, started with "fixed", has no engine: the receiver's own keys
    assert "jb" not in a_st
    for k in FIXED_KEYS:
        assert k in a_st, k
    start = first_loud(samples)
    assert start is not None, "B heard nothing"
    flawed, clicks, n = served_tone_blocks(samples, rate, start + rate, since, t_end, 251)
    print(f"clean neteq: {flawed}/{n} flawed, {clicks} clicks; {evs[-1]}")
    assert flawed <= 2, "gaps in a clean call"
    assert all(e["interruptions"] == 0 for e in evs)
    assert 0 < st["jb_delay_ms"] <= 120


@pytest.mark.parametrize("fec", [False, True], ids=["plain", "fec"])
def test_five_percent_loss_is_concealed_or_recovered(kamailio, tmp_path, fec):
    with neteq_pair(kamailio, tmp_path, a_opus={"fec": fec, "packet_loss": 10, "dred": False},
                    # A's encoder follows B's "useinbandfec" too
                    b_audio={"opus": {"fec": fec}}, a_extra={"adaptive": False},
                    seed=7) as (a, b, cid, bcid, relay):
        time.sleep(1.5)
        relay.profile("a2b").loss = 0.05
        time.sleep(0.5)
        evs = wait_stats(b, bcid, 10)
        counts = relay.counts("a2b")
    expand = sum(e["expand_pct"] for e in evs) / len(evs)
    fec_pct = sum(e["fec_pct"] for e in evs) / len(evs)
    print(f"5 % loss, fec {fec}: expand {expand:.2f} %, fec {fec_pct:.2f} %, relay {counts}")
    if fec:
        # the lost packets come back from the next packet's LBRR data
        assert fec_pct > 2.0
        assert expand < 3.5
    else:
        assert 2.5 <= expand <= 9.0
        assert fec_pct == 0


def test_jitter_raises_the_target_and_it_settles(kamailio, tmp_path):
    with neteq_pair(kamailio, tmp_path, seed=5) as (a, b, cid, bcid, relay):
        clean = wait_stats(b, bcid, 3)
        relay.profile("a2b").delay_ms = (0, 50)
        jittery = wait_stats(b, bcid, 12)
    targets = [e["jb_target_ms"] for e in jittery]
    print(f"target {[e['jb_target_ms'] for e in clean]} ms clean, then {targets}")
    # a call's start-up bursts on a busy host can leave a high target that
    # decays slowly, so the clean phase is no baseline. The engine's target
    # is the upper edge of the 20 ms step that holds nearly all the delays
    # seen: 0-50 ms of jitter lies well inside the 40-60 ms step, so the
    # target reaches 60 ms however punctually the player asks for audio
    # (0-40 ms would sit on the edge between 40 and 60), and settles there,
    # never climbing on
    tail = targets[-4:]
    assert min(tail) >= 60
    assert max(tail) - min(tail) <= 60
    assert max(tail) <= 200


def test_pcma_call_plays_its_tone_at_8khz(kamailio, tmp_path):
    with neteq_pair(kamailio, tmp_path, codecs=["PCMA"]) as (a, b, cid, bcid, relay):
        since = time.monotonic()
        evs = wait_stats(b, bcid, 4)
        samples, rate = read_wav_now(str(tmp_path / "b-heard.wav"))
        t_end = time.monotonic()
        logs = b.logs()
    assert "rxengine: NetEQ for PCMA" in logs
    assert evs[-1]["jb"] == "neteq" and evs[-1]["codec"].startswith("PCMA")
    # the player runs in the engine's format, A-law decoded at 8 kHz mono
    assert rate == 8000
    assert "audio_recv: engine block" not in logs.split("rxengine: NetEQ for PCMA")[1]
    start = first_loud(samples)
    assert start is not None, "B heard nothing"
    flawed, clicks, n = served_tone_blocks(samples, rate, start + rate, since, t_end, 151)
    assert flawed <= 2
    assert abs(dominant_frequency(samples[start:], rate) - 1000) < 15


def reinvite(peer, dlg, port, fmt, rtpmap):
    peer.send_in(dlg, "INVITE", body=sdp(port, [fmt], [rtpmap]))
    ok = peer.response("INVITE", 200)
    assert ok.sdp_media()[2][0] == fmt
    peer.send_in(dlg, "ACK", cseq=ok.cseq)


def test_codec_change_makes_a_new_engine_and_ssrc_change_flushes(tmp_path):
    """Against a scripted far end: Opus (nothing sent), a re-INVITE to
    PCMU (loud), one to PCMA (quiet), then a new SSRC; each part is heard
    at its own level on a player opened again at 8 kHz."""
    peer, rtp = SipPeer(), RtpPeer()
    out = tmp_path / "heard.wav"
    p, port = phone_on_free_port(tmp_path, {"stats_interval": 1, "audio": {
        "driver": "aufile", "source": tone_file(str(tmp_path)), "player": str(out),
        "jitter_buffer": {"type": "neteq"}}})
    try:
        assert p.call("account.add", account={
            "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
            "proxy": peer.uri, "register": False})["ok"]
        m = p.mark()
        cid = p.call("call.dial", to="bob")["data"]["call"]
        inv = peer.request("INVITE")
        peer.reply(inv, 200, "OK", "fe1", body=sdp(rtp.port, [111], ["111 opus/48000/2"]))
        peer.request("ACK")
        p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, m)
        dst = ("127.0.0.1", inv.sdp_media()[0])
        dlg = peer.dialog_of_invite(inv, "fe1")
        time.sleep(0.5)

        reinvite(peer, dlg, rtp.port, 0, "0 PCMU/8000")
        rtp.send_g711(dst, pt=0, byte=0x2a)            # mu-law -5372: loud
        time.sleep(1.5)
        reinvite(peer, dlg, rtp.port, 8, "8 PCMA/8000")
        rtp.send_g711(dst, pt=8, byte=0xe5)            # A-law 1056: quiet
        time.sleep(1.5)
        rtp.send_g711(dst, pt=8, byte=0xe5, ssrc=0x5678)
        time.sleep(1.5)
        st = p.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid, 3, p.mark())
        logs = p.logs()
        samples, rate = read_wav_now(str(out))
        rtp.stop_sending()
        assert p.call("call.hangup", call=cid)["ok"]
    finally:
        p.close(10)
        peer.close()
        rtp.close()
    for codec in ("opus", "PCMU", "PCMA"):
        assert logs.count(f"rxengine: NetEQ for {codec}") == 1, codec
    assert "audio_recv: player reopened at 8000 Hz/1 ch" in logs
    assert "stream: SSRC changed 1234 -> 5678" in logs
    assert "audio_recv: receive engine flushed" in logs
    assert st["jb"] == "neteq"
    assert rate == 8000
    # the PCMU part is loud, the PCMA parts are quiet, after the SSRC
    # change too
    levels = [max(abs(s) for s in samples[i:i + 800]) for i in range(0, len(samples) - 800, 800)]
    loud = [i for i, v in enumerate(levels) if v > 4000]
    assert len(loud) >= 12, "the PCMU part was not heard"
    after = levels[loud[-1] + 3:]
    assert len(after) > 20
    quiet_heard = [v for v in after if 200 < v < 4000]
    assert len(quiet_heard) > 0.8 * len(after), after


def test_pcma_call_plays_its_tone_on_pulseaudio(kamailio, pulse, tmp_path, monkeypatch):
    """B plays through PulseAudio: the engine's 8 kHz A-law output reaches
    the null sink as A's tone (the driver resamples to the sink's 48 kHz)."""
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    feeder = Feeder(pulse.fifo)
    rec = None
    try:
        with neteq_pair(kamailio, tmp_path, codecs=["PCMA"], b_audio={
                "driver": "pulse", "source": PULSE_SOURCE, "player": PULSE_SINK}) as (
                a, b, cid, bcid, relay):
            rec = MonitorRecorder(pulse, PULSE_SINK, tmp_path / "sink.raw")
            since = time.monotonic()
            evs = wait_stats(b, bcid, 4)
            samples = rec.stop()
            t_end = time.monotonic()
            rec = None
            logs = b.logs()
    finally:
        if rec:
            rec.stop()
        feeder.stop()
    assert "rxengine: NetEQ for PCMA" in logs
    assert evs[-1]["jb"] == "neteq" and evs[-1]["codec"].startswith("PCMA")
    start = first_loud(samples)
    assert start is not None, "nothing reached the sink"
    played = samples[start + 24000:]
    flawed, clicks, n = served_tone_blocks(samples, 48000, start + 24000, since, t_end, 101)
    assert flawed <= 3, (flawed, clicks, n)
    assert abs(dominant_frequency(played, 48000) - 1000) < 15
