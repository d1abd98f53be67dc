"""Voicemail audio with the real core on "aufile" devices against the
provider fake: message playback (the WAV the player writes holds the
message from the seek point, progress every 250 ms, pause, resume, seek,
the end, delete while playing, a download that is not 16-bit, a 150 s
48 kHz message past 100 s), and greeting recording from a voice file (the
draft equals the reference filter), its playback and upload."""
import os
import stat
import time

import pytest

from voicemail_helpers import b64, draft_reference, message, ramp, read_wav, voice, wav_bytes

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


def ok(phone, cmd, **params):
    r = phone.call(cmd, **params)
    assert r["ok"], r
    return r


def playback(phone, m, state, timeout=10):
    return phone.wait_event("voicemail.playback", lambda e: e["state"] == state, since=m,
                            timeout=timeout)


def audio_phone(active_phone, tmp_path, name="p", source=None):
    src = source or str(tmp_path / f"{name}-silence.wav")
    if source is None:
        with open(src, "wb") as f:
            f.write(wav_bytes(bytes(9600), rate=48000))
    out = str(tmp_path / f"{name}-speaker.wav")
    return active_phone(name, options={"audio": {"driver": "aufile", "source": src,
                                                 "player": out}}), out


def test_message_playback(provider, active_phone, tmp_path):
    p, out = audio_phone(active_phone, tmp_path)
    samples = ramp(3.0)
    provider.voicemail(messages=[message("a1"), message("b2"), message("c3")],
                       audio={"a1": b64(wav_bytes(samples)),
                              "b2": b64(wav_bytes(samples)),
                              "c3": b64(wav_bytes(samples, width=1))})

    # nothing loaded: stop is quiet, pause and seek refused
    m = p.mark()
    ok(p, "voicemail.stop")
    assert p.call("voicemail.pause")["error"] == "not_playing"

    # plays to the end with progress every 250 ms
    m = p.mark()
    ok(p, "voicemail.play", message="a1", tag="t")
    first = playback(p, m, "playing")
    assert (first["id"], first["duration_ms"]) == ("a1", 3000) and first["position_ms"] < 100
    done = playback(p, m, "done", timeout=8)
    assert done["position_ms"] == 3000
    ticks = [e for e in p.named("voicemail.playback", m) if e["state"] == "playing"]
    assert len(ticks) >= 9
    gaps = [b["_t"] - a["_t"] for a, b in zip(ticks, ticks[1:])]
    assert all(0.15 < g < 0.45 for g in gaps), gaps
    assert [e["position_ms"] for e in ticks] == sorted(e["position_ms"] for e in ticks)
    rate, ch, heard = read_wav(out)
    assert (rate, ch) == (8000, 1) and heard[:len(samples)] == samples
    folder = os.path.join(p.data_dir, "voicemail")
    assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
    assert open(os.path.join(folder, "message.wav"), "rb").read() == wav_bytes(samples)

    # pause twice, resume without a pause: ok, one event each way
    m = p.mark()
    ok(p, "voicemail.play", message="a1")
    playback(p, m, "playing")
    time.sleep(0.3)
    ok(p, "voicemail.pause")
    ok(p, "voicemail.pause")
    paused = playback(p, m, "paused")
    assert 200 <= paused["position_ms"] < 1000
    # a seek past the end while paused stays paused, at the end
    ok(p, "voicemail.seek", position_ms=5000)
    ev = [e for e in p.named("voicemail.playback", m) if e["state"] == "paused"]
    assert len(ev) == 2 and ev[1]["position_ms"] == 3000
    ok(p, "voicemail.seek", position_ms=-40)
    m2 = p.mark()
    ok(p, "voicemail.resume")
    resumed = playback(p, m2, "playing")
    assert resumed["position_ms"] < 100
    m3 = p.mark()
    ok(p, "voicemail.resume")
    time.sleep(0.1)
    assert not [e for e in p.named("voicemail.playback", m3) if e["state"] != "playing"]

    # a seek while playing restarts the player there: the file holds the
    # message from that point
    m = p.mark()
    ok(p, "voicemail.seek", position_ms=2000)
    # the event reads the player's position, which may have moved on a
    # millisecond or so on a loaded machine; before the seek it was below 1 s
    assert 2000 <= playback(p, m, "playing")["position_ms"] < 2200
    playback(p, m, "done", timeout=5)
    _, _, heard = read_wav(out)
    assert heard[:8000] == samples[16000:]

    # a seek to the end while playing ends it
    m = p.mark()
    ok(p, "voicemail.play", message="a1")
    playback(p, m, "playing")
    ok(p, "voicemail.seek", position_ms=1e30)
    assert playback(p, m, "done")["position_ms"] == 3000

    # a new load stops the old one; deleting the playing message stops it
    # before the request goes out
    m = p.mark()
    ok(p, "voicemail.play", message="a1")
    playback(p, m, "playing")
    ok(p, "voicemail.play", message="b2")
    stopped = playback(p, m, "stopped")
    assert stopped["id"] == "a1"
    p.wait_event("voicemail.playback", lambda e: e["id"] == "b2" and e["state"] == "playing",
                 since=m, timeout=5)
    provider.clear_requests()
    m = p.mark()
    r = p.call("voicemail.delete", message="b2")
    stop = playback(p, m, "stopped")
    assert stop["id"] == "b2" and stop["_t"] <= r["_t"]
    p.wait_event("voicemail.deleted", since=m)
    assert [x["method"] for x in provider.requests("/v1/voicemail/messages/b2")] == ["DELETE"]
    m = p.mark()
    ok(p, "voicemail.stop")
    time.sleep(0.1)
    assert not p.named("voicemail.playback", m)

    # a download that is not 16-bit PCM cannot be played
    m = p.mark()
    ok(p, "voicemail.play", message="c3", tag="x")
    ev = p.wait_event("voicemail.error", since=m)
    assert (ev["op"], ev["code"], ev["tag"]) == ("play", "device_error", "x") and "status" not in ev


def test_long_message_seeks_past_100s(provider, active_phone, tmp_path):
    p, out = audio_phone(active_phone, tmp_path)
    samples = ramp(150.0, rate=48000)
    provider.voicemail(messages=[message("f00d", duration_ms=150000)],
                       audio={"f00d": b64(wav_bytes(samples, rate=48000))})
    m = p.mark()
    ok(p, "voicemail.play", message="f00d")
    first = playback(p, m, "playing", timeout=20)
    assert first["duration_ms"] == 150000
    m = p.mark()
    ok(p, "voicemail.seek", position_ms=120000)
    assert playback(p, m, "playing")["position_ms"] == 120000
    tick = p.wait_event("voicemail.playback", lambda e: e["position_ms"] > 120100, since=m)
    assert tick["position_ms"] < 121500
    time.sleep(0.3)
    _, _, heard = read_wav(out)
    at = 120 * 48000
    assert len(heard) >= 4800 and heard[:4800] == samples[at:at + 4800]
    ok(p, "voicemail.stop")


def test_greeting_recording_playback_and_upload(provider, active_phone, tmp_path):
    # the source: 0.5 s of silence, 1.5 s of voice, then silence; it loops
    # after 10 s, long after the recording ends
    rate = 48000
    src_samples = voice(10 * rate, rate, 0.5, 1.5)
    src = str(tmp_path / "voice.wav")
    with open(src, "wb") as f:
        f.write(wav_bytes(src_samples, rate=rate))
    p, out = audio_phone(active_phone, tmp_path, source=src)
    provider.voicemail(messages=[message("a1")], audio={"a1": b64(wav_bytes(ramp(3.0)))})

    # a recording stops the message that plays
    m = p.mark()
    ok(p, "voicemail.play", message="a1")
    playback(p, m, "playing")
    m = p.mark()
    ok(p, "voicemail.greeting_record")
    stopped = playback(p, m, "stopped")
    first = p.wait_event("voicemail.recording", since=m)
    assert first["state"] == "recording" and set(first) == {"ev", "state", "_t"}
    assert stopped["_t"] <= first["_t"]
    assert p.call("voicemail.greeting_record")["error"] == "busy"

    p.wait_event("voicemail.recording", lambda e: e.get("elapsed_ms", 0) >= 2400, since=m,
                 timeout=10)
    progress = [e for e in p.named("voicemail.recording", m) if "elapsed_ms" in e]
    assert max(e["level"] for e in progress) > 0.1 and min(e["level"] for e in progress) == 0
    ok(p, "voicemail.greeting_record", stop=True)
    ready = p.wait_event("voicemail.recording", lambda e: e["state"] != "recording", since=m)
    assert ready["state"] == "ready", ready

    # the draft, played back, is the reference filter of what was recorded
    m = p.mark()
    ok(p, "voicemail.draft_play")
    assert playback(p, m, "playing")["id"] == "draft"
    playback(p, m, "done", timeout=5)
    rate8, ch, draft = read_wav(os.path.join(p.data_dir, "voicemail", "draft.wav"))
    ref = draft_reference(src_samples, rate)
    assert (rate8, ch) == (8000, 1) and len(draft) == len(ref)
    assert ready["duration_ms"] == len(ref) * 1000 // 8000
    assert max(abs(a - b) for a, b in zip(draft, ref)) <= 1

    # the upload: the draft's WAV to the slot, then the greetings again
    provider.clear_requests()
    m = p.mark()
    ok(p, "voicemail.greeting_save", slot=3, line=2, tag="s")
    ev = p.wait_event("voicemail.greetings", since=m)
    assert ev["tag"] == "s" and [s["slot"] for s in ev["slots"]] == [3]
    reqs = [(r["method"], r["path"], r["query"]) for r in provider.requests()
            if r["path"].startswith("/v1/voicemail/")]
    assert reqs == [("PUT", "/v1/voicemail/greetings/3", "line=2"),
                    ("GET", "/v1/voicemail/greetings", "line=2")]
    put = provider.requests("/v1/voicemail/greetings/3")[0]
    assert put["headers"]["Content-Type"] == "audio/wav"
    kept = provider.voicemail_state()["mailboxes"]["2"]["slots"]["3"]
    assert kept == {"rate": 8000, "channels": 1, "bits": 16, "samples": len(ref)}

    # the draft stays after the upload
    m = p.mark()
    ok(p, "voicemail.greeting_save", slot="name")
    p.wait_event("voicemail.greetings", since=m)


def test_recording_of_silence(provider, active_phone, tmp_path):
    p, _ = audio_phone(active_phone, tmp_path)
    m = p.mark()
    ok(p, "voicemail.greeting_record")
    p.wait_event("voicemail.recording", lambda e: e.get("elapsed_ms", 0) >= 600, since=m)
    ok(p, "voicemail.greeting_record", stop=True)
    ev = p.wait_event("voicemail.recording", lambda e: e["state"] == "error", since=m)
    assert ev["error"] == "silence"
    assert p.call("voicemail.draft_play")["error"] == "no_draft"
