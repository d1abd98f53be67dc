"""Voice clips between two cores through Kamailio: A sends 500 Hz, B 700
Hz; A's clip holds A on the left and B on the right, short and muted calls,
the settings gate, playback of one voice on a PulseAudio null sink,
deleting the clip that plays, and notes."""
import array
import math
import os
import subprocess
import time
import wave

import pytest

from core_phone import CorePhone
from media_helpers import tone
from test_calls_basic import call_state, connect, register_alice_bob, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


def settings_on(phone):
    for key in ("calls.memo_allowed", "calls.memo_record"):
        assert phone.call("settings.set", key=key, value=True)["ok"]


@pytest.fixture
def pair(kamailio, tmp_path):
    primary, _ = kamailio
    phones = []
    for name, user, freq in (("a", "alice", 500), ("b", "bob", 700)):
        src = str(tmp_path / f"{name}-tone.wav")
        write_wav(src, tone(freq, 1.0))
        phones.append(CorePhone(str(tmp_path / name), {"audio": {
            "driver": "aufile", "source": src,
            "player": str(tmp_path / f"{name}-heard.wav")}}))
    a, b = phones
    try:
        register_alice_bob(a, b, primary)
        yield a, b
    finally:
        for p in phones:
            p.stop()


def decode(path, tmp_path):
    """The clip through opusdec (an outside reader): left and right at 16 kHz."""
    out = str(tmp_path / (os.path.basename(path) + ".wav"))
    subprocess.run(["opusdec", "--quiet", "--rate", "16000", path, out], check=True,
                   capture_output=True, timeout=30)
    with wave.open(out) as w:
        assert (w.getnchannels(), w.getframerate()) == (2, 16000)
        s = array.array("h", w.readframes(w.getnframes()))
    return s[0::2], s[1::2]


def share(x, f, rate=16000):
    """Part of a signal's energy at one frequency."""
    re_ = sum(v * math.cos(2 * math.pi * f * i / rate) for i, v in enumerate(x))
    im = sum(v * math.sin(2 * math.pi * f * i / rate) for i, v in enumerate(x))
    e = sum(v * v for v in x)
    return 2 * (re_ * re_ + im * im) / (len(x) * e) if e else 0.0


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def middle(x, seconds=1.0, rate=16000):
    n = int(seconds * rate)
    at = max(0, len(x) // 2 - n // 2)
    return x[at:at + n]


def clip_event(phone, start, timeout):
    return phone.wait(lambda e: e["ev"] == "memo.clip", timeout, start)


def test_fifteen_second_clip_play_them_and_delete_while_playing(pair, tmp_path, pulse,
                                                                monkeypatch):
    a, b = pair
    settings_on(a)
    settings_on(b)
    cid, bid, ma, mb = connect(a, b)

    m = a.mark()
    # from before the command: the capture starts before its answer comes
    t0 = time.monotonic()
    r = a.call("memo.capture", call=cid, number="+15145550100")
    assert r["ok"], r
    assert a.call("memo.capture", call=cid)["ok"], "a second capture does nothing"
    ev = clip_event(a, m, 20)
    assert 14.5 < ev["_t"] - t0 < 16.5
    clip = ev["clip"]
    assert clip["seconds"] == 15 and clip["dir"] == "out" and clip["call"] == cid
    assert clip["number"] == "+15145550100" and clip["file"] == clip["id"] + ".opus"
    assert ev["path"] == os.path.join(a.data_dir, "memo", clip["file"])
    changed = [e for e in a.events[m:] if e["ev"] in ("memo.changed", "memo.clip")]
    assert [e["ev"] for e in changed] == ["memo.changed", "memo.clip"]
    assert a.call("memo.list")["data"]["clips"] == [clip]

    left, right = decode(ev["path"], tmp_path)
    assert abs(len(left) - 240000) < 400
    assert share(middle(left), 500) > 0.5 and share(middle(left), 700) < 0.05
    assert share(middle(right), 700) > 0.5 and share(middle(right), 500) < 0.05

    b.call("call.hangup", call=bid)
    call_state(a, "ended", ma)
    a.stop()
    b.stop()

    # the same data folder under a core that plays on PulseAudio
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    p = CorePhone(str(tmp_path / "a"), {"audio": {"driver": "pulse", "player": "orkiv_sink"}})
    try:
        assert p.call("memo.note", number="1" * 65, text="x")["error"] == "invalid"
        assert p.call("memo.note", number="", text="x")["error"] == "invalid"
        assert p.call("memo.note", number="5145550100", text="y" * 2001)["error"] == "invalid"
        assert p.call("memo.note", number="5145550100", text="plumber")["ok"]
        notes = p.call("memo.list")["data"]["notes"]
        assert [(n["number"], n["text"]) for n in notes] == [("5145550100", "plumber")]
        assert p.call("memo.note", number="5145550100", text="")["ok"]
        assert p.call("memo.list")["data"]["notes"] == []

        assert p.call("memo.play", clip="nope")["error"] == "not_found"
        raw = str(tmp_path / "monitor.raw")
        rec, out = pulse.record_monitor(raw, 16000)
        with out:
            try:
                m = p.mark()
                r = p.call("memo.play", clip=clip["id"], voices="them")
                assert r["ok"], r
                assert abs(r["data"]["duration_ms"] - 15000) < 50
                p.wait(lambda e: e["ev"] == "memo.playback" and e["state"] == "playing", 2, m)
                time.sleep(3.0)
                m = p.mark()
                r = p.call("memo.delete", clip=clip["id"])
                assert r["ok"], r
            finally:
                rec.terminate()
                rec.wait(5)
        evs = [e for e in p.events[m:] if e["ev"] in ("memo.playback", "memo.changed", "result")]
        assert [e["ev"] for e in evs] == ["memo.playback", "memo.changed", "result"]
        assert evs[0]["state"] == "stopped" and evs[0]["clip"] == clip["id"]
        assert not os.path.exists(ev["path"])
        assert p.call("memo.list")["data"]["clips"] == []
        assert p.call("memo.delete", clip=clip["id"])["error"] == "not_found"

        data = open(raw, "rb").read()
        heard = array.array("h", data[:len(data) // 2 * 2])
        loud = [i for i, v in enumerate(heard) if abs(v) > 1500]
        assert len(loud) > 16000, "too little of the clip reached the sink"
        seg = heard[loud[0] + 1600:loud[0] + 17600]
        assert share(seg, 700) > 0.5 and share(seg, 500) < 0.05
    finally:
        p.stop()


def test_short_and_muted_calls_the_settings_gate_and_playback_to_the_end(pair, tmp_path):
    a, b = pair
    cid, bid, ma, mb = connect(a, b)
    r = a.call("memo.capture", call=cid)
    assert (r["ok"], r["error"]) == (False, "off")
    assert a.call("settings.set", key="calls.memo_allowed", value=True)["ok"]
    assert a.call("memo.capture", call=cid)["error"] == "off"
    settings_on(a)
    assert a.call("memo.capture", call="nope")["error"] == "no_call"

    # ended after 3 s: a clip of the 3 s (or of what a busy machine made of
    # them: between the clock read before the capture and the end), at once
    # rather than at the end of its 15 s
    m = a.mark()
    t0 = time.monotonic()
    assert a.call("memo.capture", call=cid)["ok"]
    time.sleep(3.0)
    assert b.call("call.hangup", call=bid)["ok"]
    ended = call_state(a, "ended", ma)
    ev = clip_event(a, m, 10)
    assert ev["_t"] - ended["_t"] < 5.0
    assert 3 <= ev["clip"]["seconds"] <= ended["_t"] - t0 + 0.5, (ev["clip"], ended["_t"] - t0)
    assert ev["clip"]["number"].startswith("sip:bob@")
    assert a.call("memo.capture", call=cid)["error"] == "no_call"

    # ended after 0.4 s: no clip
    cid, bid, ma, mb = connect(a, b)
    m = a.mark()
    assert a.call("memo.capture", call=cid)["ok"]
    time.sleep(0.4)
    assert b.call("call.hangup", call=bid)["ok"]
    call_state(a, "ended", ma)
    time.sleep(1.0)
    assert not a.named("memo.clip", m)

    # muted: the left channel is silence, the right one B's tone
    cid, bid, ma, mb = connect(a, b)
    assert a.call("call.mute", call=cid, mute=True)["ok"]
    m = a.mark()
    assert a.call("memo.capture", call=cid)["ok"]
    time.sleep(2.0)
    assert a.call("call.hangup", call=cid)["ok"]
    ev = clip_event(a, m, 3)
    left, right = decode(ev["path"], tmp_path)
    assert rms(middle(left)) < 30
    assert share(middle(right), 700) > 0.5
    assert len(a.call("memo.list")["data"]["clips"]) == 2

    # playback to its end; a damaged clip leaves it playing
    clips = a.call("memo.list")["data"]["clips"]
    with open(ev["path"], "r+b") as f:
        f.truncate(300)
    m = a.mark()
    t0 = time.monotonic()
    r = a.call("memo.play", clip=clips[0]["id"], voices="me")
    assert r["ok"], r
    assert abs(r["data"]["duration_ms"] - 3000) < 100
    r = a.call("memo.play", clip=clips[1]["id"])
    assert (r["ok"], r["error"]) == (False, "bad_file")
    done = a.wait(lambda e: e["ev"] == "memo.playback" and e["state"] == "done", 6, m)
    states = [(e["clip"], e["state"]) for e in a.named("memo.playback", m)]
    assert states == [(clips[0]["id"], "playing"), (clips[0]["id"], "done")]
    # from before the first play, not from the second command's answer
    assert 2.5 < done["_t"] - t0 < 4.0

    # quitting with a capture and a playback running leaks nothing
    cid, bid, ma, mb = connect(a, b)
    assert a.call("memo.capture", call=cid)["ok"]
    assert a.call("memo.play", clip=clips[0]["id"])["ok"]
    time.sleep(0.5)
    assert a.stop() == 0
    assert "MEMORY LEAK" not in a.stderr
