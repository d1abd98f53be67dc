"""The test call between two cores through Kamailio (the tone B hears, the
figures each second, the clamped duration, busy, stop, a refused call, no
end tone), and the microphone meter, test tone and ring player on the
PulseAudio fixture."""
import array
import math
import os
import subprocess
import threading
import time
import wave

import pytest

from audio_devices_helpers import power_at
from core_phone import CorePhone
from harness.procs import wait_until
from harness.realtime import disturbed, not_judged
from media_helpers import dominant_frequency
from test_calls_basic import call_state, median_frequency, read_wav_now, register_alice_bob, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


@pytest.fixture
def pair(kamailio, tmp_path):
    primary, _ = kamailio
    silence = str(tmp_path / "silence.wav")
    write_wav(silence, array.array("h", [0] * 48000))
    heard = str(tmp_path / "b-heard.wav")
    # A sends the tone as it is: a steady tone is what noise suppression
    # exists to remove
    with CorePhone(str(tmp_path / "a"), {"audio": {
            "driver": "null", "echo_cancel": False, "noise_suppression": False,
            "auto_gain": False}}) as a, \
         CorePhone(str(tmp_path / "b"), {"audio": {
             "driver": "aufile", "source": silence, "player": heard}}) as b:
        register_alice_bob(a, b, primary)
        yield a, b, heard


def answer(b, mb):
    inc = call_state(b, "incoming", mb)
    assert b.call("call.answer", call=inc["call"])["ok"]
    return inc["call"]


def test_call_test_runs_its_time_with_figures(pair):
    a, b, heard = pair
    ma, mb = a.mark(), b.mark()
    r = a.call("diag.call_test", account="alice", to="bob", seconds=1)
    assert r["ok"], r
    tag, cid = r["data"]["tag"], r["data"]["call"]
    assert tag.startswith("t") and cid
    ev = a.wait(lambda e: e["ev"] == "diag.call_test", 5, ma)
    assert (ev["tag"], ev["phase"]) == (tag, "calling")
    answer(b, mb)

    # a second test while this one runs
    busy = a.call("diag.call_test", account="alice", to="bob")
    assert (busy["ok"], busy["error"]) == (False, "busy")

    # B heard the 1000 Hz tone (read while the call runs: B's end tone
    # goes to the same file)
    a.wait(lambda e: e["ev"] == "diag.call_test" and e.get("seconds", 0) >= 2, 10, ma)
    samples, rate = read_wav_now(heard)
    loud = [s for s in samples if abs(s) > 1000]
    assert len(loud) > rate // 2, "too little of the tone arrived"
    assert abs(dominant_frequency(samples, rate) - 1000) < 15

    done = a.wait(lambda e: e["ev"] == "diag.result" and e["tag"] == tag, 10, ma)
    assert (done["test"], done["ok"], done["phase"]) == ("call_test", True, "done")
    running = [e for e in a.events[ma:] if e["ev"] == "diag.call_test" and
               e["phase"] == "running"]
    # one second asked for: three seconds run, one report a second
    assert 3 <= len(running) <= 5, running
    assert done["seconds"] >= 3
    last = running[-1]
    for k in ("seconds", "codec", "rx_packets", "loss_pct", "jitter_ms", "rtt_ms", "mos",
              "r", "verdict"):
        assert k in last, k
    assert last["codec"] == "opus" and last["rx_packets"] > 20
    assert 1 <= last["mos"] <= 4.5

    ended = call_state(a, "ended", ma)
    assert ended["call"] == cid and ended.get("end_tone") is not True
    call_state(b, "ended", mb)

    assert a.call("diag.call_test_stop")["error"] == "not_running"


def test_call_test_stop_refusal_and_bad_input(pair):
    a, b, _ = pair
    ma, mb = a.mark(), b.mark()
    tag = a.call("diag.call_test", account="alice", to="bob", seconds=30)["data"]["tag"]
    answer(b, mb)
    a.wait(lambda e: e["ev"] == "diag.call_test" and e["phase"] == "running", 10, ma)
    t0 = time.monotonic()
    assert a.call("diag.call_test_stop")["ok"]
    done = a.wait(lambda e: e["ev"] == "diag.result" and e["tag"] == tag, 15, ma)
    # stopped, not run out: its own count of seconds, and the result long
    # before its 30 s
    assert done["ok"] is True and done["phase"] == "done" and done["seconds"] < 5
    assert done["_t"] - t0 < 10
    call_state(b, "ended", mb)
    call_state(a, "ended", ma)

    # B refuses with 486
    ma, mb = a.mark(), b.mark()
    tag = a.call("diag.call_test", account="alice", to="bob")["data"]["tag"]
    inc = call_state(b, "incoming", mb)
    assert b.call("call.hangup", call=inc["call"], code=486)["ok"]
    fail = a.wait(lambda e: e["ev"] == "diag.result" and e["tag"] == tag, 10, ma)
    assert (fail["ok"], fail["error"], fail["code"]) == (False, "call_failed", 486)
    assert call_state(a, "ended", ma).get("end_tone") is not True

    for to in ("", "a b", "<sip:x>", 'a"b', "a\r\nb"):
        r = a.call("diag.call_test", account="alice", to=to)
        assert (r["ok"], r["error"]) == (False, "invalid"), repr(to)
    assert a.call("diag.call_test", account="nobody", to="bob")["error"] == "no_account"
    assert a.call("diag.call_test", to="bob")["error"] == "no_account"


def read_raw(path):
    data = open(path, "rb").read()
    return array.array("h", data[:len(data) // 2 * 2])


@pytest.fixture
def pulse_phone(pulse, tmp_path, monkeypatch):
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    with CorePhone(str(tmp_path / "m"), {"audio": {
            "driver": "pulse", "player": "orkiv_sink", "source": "orkiv_mic"}}) as p:
        yield p


def test_meter_on_the_pipe_source(pulse, pulse_phone):
    p = pulse_phone
    amp = 32768 * 10 ** (-20 / 20)
    sine = array.array("h", (int(round(amp * math.sin(2 * math.pi * 1000 * i / 48000)))
                             for i in range(48000 * 3)))
    zeros = array.array("h", [0] * (48000 * 2))

    m = p.mark()
    assert p.call("diag.mic_start")["ok"]

    def feed():
        # the pipe source takes what comes as fast as it comes: feed it
        # in real time, 20 ms at a time
        data = sine.tobytes() + zeros.tobytes()
        step = 48000 * 2 // 50
        t0 = time.monotonic()
        with open(pulse.fifo, "wb") as f:
            for i, at in enumerate(range(0, len(data), step)):
                f.write(data[at:at + step])
                f.flush()
                time.sleep(max(0, t0 + (i + 1) * 0.02 - time.monotonic()))
    writer = threading.Thread(target=feed)
    writer.start()
    writer.join(20)
    time.sleep(0.6)
    assert p.call("diag.mic_stop")["ok"]
    levels = [e for e in p.events[m:] if e["ev"] == "diag.mic_level"]
    assert all("error" not in e for e in levels), levels
    loud = [e for e in levels if e["rms_db"] > -40]
    assert len(loud) >= 15, levels
    mid = loud[len(loud) // 2]
    assert abs(mid["rms_db"] + 23) < 1 and abs(mid["peak_db"] + 20) < 1, mid
    assert mid["samples"] > 3000
    # zeros (the mend): -120, a number
    quiet = [e for e in levels if e["samples"] > 0 and e["rms_db"] == -120]
    assert quiet and quiet[-1]["peak_db"] == -120
    assert not p.bad_lines
    ticks = [e["_t"] for e in levels]
    gaps = sorted(b - a for a, b in zip(ticks, ticks[1:]))
    assert 0.05 < gaps[len(gaps) // 2] < 0.2

    # nothing after the stop
    n = len(p.named("diag.mic_level"))
    time.sleep(0.4)
    assert len(p.named("diag.mic_level")) == n
    # the device opens off the core thread: that it cannot comes as the
    # meter's event, with the server's word for it
    m = p.mark()
    assert p.call("diag.mic_start", driver="pulse", device="no_such_mic")["ok"]
    e = p.wait(lambda e: e["ev"] == "diag.mic_level", 5, m)
    assert (e["error"], e["code"]) == ("No such entity", 19), e
    assert p.call("diag.mic_stop")["ok"]


def test_tone_and_ring_on_the_sink(pulse, pulse_phone, tmp_path):
    p = pulse_phone
    raw = str(tmp_path / "sink.raw")
    rec, out = pulse.record_monitor(raw)
    try:
        m = p.mark()
        t0 = time.monotonic()
        assert p.call("diag.tone", target="alert", seconds=0)["ok"]
        done = p.wait(lambda e: e["ev"] == "diag.tone" and e["done"] is True, 6, m)
        assert 1.5 < done["_t"] - t0 < 4.5
        time.sleep(0.3)
    finally:
        rec.terminate()
        rec.wait(5)
        out.close()
    heard = read_raw(raw)
    loud = [s for s in heard if abs(s) > 1000]
    # two seconds at amplitude 8192 (the fades are below the threshold
    # only at their very ends)
    if len(loud) <= 1.8 * 48000:
        # the sound server or the player held back longer than their
        # buffers cover loses the time: not the product's
        spans = disturbed(t0, time.monotonic())
        if spans:
            not_judged(f"{len(loud) / 48000:.3f} s of the tone heard, the machine did not "
                       f"serve {[(round(a - t0, 2), round(b - t0, 2)) for a, b in spans]} s")
    assert 1.8 * 48000 < len(loud) < 2.2 * 48000, len(loud)
    assert max(abs(s) for s in heard) < 8400
    # the pitch of the 50 ms windows: a recorder starved by a busy machine
    # drops blocks, which moves the zero crossings of the whole recording
    assert abs(median_frequency(heard, 48000) - 1000) < 10

    # the ring loops a file until stopped
    ring = str(tmp_path / "ring.wav")
    write_wav(ring, array.array("h", (int(9000 * math.sin(2 * math.pi * 600 * i / 48000))
                                      for i in range(4800))))
    env = {**os.environ, **pulse.client_env}

    def streams():
        out = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=env,
                             capture_output=True, text=True).stdout
        return [line for line in out.splitlines() if line.strip()]

    before = len(streams())
    assert p.call("audio.ring", file=ring)["ok"]
    # a 100 ms file still plays after 1.5 s: it loops
    time.sleep(1.5)
    assert len(streams()) == before + 1
    assert p.call("audio.ring", stop=True)["ok"]
    time.sleep(0.3)
    assert len(streams()) == before
    # a new ring replaces the old one: one stream at a time
    assert p.call("audio.ring", file=ring)["ok"]
    assert p.call("audio.ring", file=ring)["ok"]
    time.sleep(0.3)
    assert len(streams()) == before + 1
    assert p.call("audio.ring", stop=True)["ok"]

    assert p.call("audio.ring")["error"] == "invalid"
    assert p.call("audio.ring", file="")["error"] == "invalid"

    # a ring tone file that cannot be played (here: gone) leaves no call
    # silent: the built-in two tones ring on the same sink, and the log
    # says why
    raw = str(tmp_path / "fallback.raw")
    rec, out = pulse.record_monitor(raw)
    try:
        m = p.mark()
        assert p.call("audio.ring", file=str(tmp_path / "none.wav"))["ok"]
        wait_until(lambda: len(streams()) == before + 1, timeout=5, what="the ring's stream")
        time.sleep(2)
        assert p.call("audio.ring", stop=True)["ok"]
        time.sleep(0.5)
    finally:
        rec.terminate()
        rec.wait(5)
        out.close()
    assert any("none.wav not played" in e["msg"] and "built-in ring" in e["msg"]
               for e in p.named("log", m))
    heard = read_raw(raw)
    start = next((i for i, s in enumerate(heard) if abs(s) > 300), None)
    assert start is not None, "nothing rang"
    second = heard[start:start + 48000]
    assert len(second) == 48000 and sum(abs(s) > 300 for s in second) > 24000, (len(heard), start)
    share = power_at(second, 784) + power_at(second, 987.8)
    assert share > 0.8, share
