"""The core's own sounds, through the core: the end-of-call tone policy the
core installs ("audio.end_tone", other established calls not on hold), and
the "audio.key_tone" / "audio.wait_tone" commands heard in the tone
player's file."""
import math
import os
import time

import pytest

from core_phone import CorePhone
from test_calls_basic import call_state, connect, pair, read_wav_now  # noqa: F401

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


def goertzel(samples, rate, freq):
    """Amplitude of one frequency in a signal."""
    w = 2 * math.pi * freq / rate
    k = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / len(samples)


def end_tone_heard(path):
    """The end tone's 620 Hz burst is in the player file."""
    samples, rate = read_wav_now(path)
    n = int(rate * 0.1)
    best = 0.0
    for i in range(0, max(0, len(samples) - n), n // 2):
        best = max(best, goertzel(samples[i:i + n], rate, 620))
    return best > 1000


def test_end_tone_setting_false_keeps_the_end_silent(pair):
    a, b, out = pair
    r = a.call("settings.set", key="audio.end_tone", value=False)
    assert r["ok"], r
    cid, bid, ma, mb = connect(a, b)
    time.sleep(1.0)
    assert b.call("call.hangup", call=bid)["ok"]
    ended = call_state(a, "ended", ma)
    assert "end_tone" not in ended
    time.sleep(0.8)
    assert not end_tone_heard(out)
    assert f"endtone: {cid} ended" not in a.logs()

    # back to the default: the end sounds again
    assert a.call("settings.set", key="audio.end_tone", value=True)["ok"]
    cid, bid, ma, mb = connect(a, b)
    assert a.call("call.hangup", call=cid)["ok"]
    assert call_state(a, "ended", ma).get("end_tone") is True
    time.sleep(0.8)
    assert end_tone_heard(out)


def test_end_tone_waits_while_another_call_plays(pair):
    a, b, out = pair
    first, _, ma, _ = connect(a, b)
    # a second call: the core holds the first one
    second, _, ma2, _ = connect(a, b)
    assert first != second
    for _ in range(50):
        calls = {c["call"]: c for c in a.call("call.list")["data"]["calls"]}
        if calls[first]["on_hold"] and not calls[second]["on_hold"]:
            break
        time.sleep(0.1)
    else:
        raise AssertionError(f"the first call was not held: {calls}")

    # ending the held one while the other plays: silent
    m = a.mark()
    assert a.call("call.hangup", call=first)["ok"]
    ended = a.wait(lambda e: e["ev"] == "call.state" and e["call"] == first and
                   e["state"] == "ended", 10, m)
    assert "end_tone" not in ended

    # then the last one: its end sounds
    m = a.mark()
    assert a.call("call.hangup", call=second)["ok"]
    ended = a.wait(lambda e: e["ev"] == "call.state" and e["call"] == second and
                   e["state"] == "ended", 10, m)
    assert ended.get("end_tone") is True


def test_key_and_wait_tones_play_through_the_core(tmp_path):
    keys = os.path.join(str(tmp_path), "keys.wav")
    with CorePhone(os.path.join(str(tmp_path), "k"), {"audio": {
            "driver": "aufile", "player": keys}}) as c:
        r = c.call("audio.key_tone", key="5", level="medium")
        assert r["ok"], r
        time.sleep(0.5)
        samples, rate = read_wav_now(keys)
        body = samples[:int(rate * 0.12)]
        # key 5: 770 Hz + 1336 Hz at 1300 each; no other DTMF row/column
        assert abs(goertzel(body, rate, 770) - 1300) < 150
        assert abs(goertzel(body, rate, 1336) - 1300) < 150
        assert goertzel(body, rate, 697) < 200
        assert goertzel(body, rate, 1209) < 200

        for bad in ({"key": "A"}, {"key": "12"}, {}):
            r = c.call("audio.key_tone", level="loud", **bad)
            assert r["ok"] is False and r["error"] == "failed", (bad, r)

        # the call-waiting beep: on twice is one sequence
        m = c.mark()
        assert c.call("audio.wait_tone", on=True)["ok"]
        assert c.call("audio.wait_tone", on=True)["ok"]
        time.sleep(0.6)
        samples, rate = read_wav_now(keys)
        beeps = [goertzel(samples[int(rate * t):int(rate * (t + 0.1))], rate, 440)
                 for t in (0.01, 0.25)]
        gap = goertzel(samples[int(rate * 0.4):int(rate * 0.5)], rate, 440)
        assert all(b > 1500 for b in beeps), beeps
        assert gap < 100
        logs = "".join(e.get("msg", "") for e in c.events[m:] if e["ev"] == "log")
        assert logs.count("endtone: call waiting beep on") == 1
        assert c.call("audio.wait_tone", on=False)["ok"]
        c.wait(lambda e: e["ev"] == "log" and "call waiting beep off" in e["msg"], 5, m)
        assert c.call("audio.wait_tone", on="yes")["error"] == "invalid"
