"""The audio setup assistant through orkiv-core-cli: the voice test on the
loop-back driver (speech, a silent microphone, a microphone that delivers
nothing), the microphone monitor, and the ring test on a PulseAudio null
sink."""
import array
import os
import socket
import time

import pytest

from audio_devices_helpers import Feeder, MonitorRecorder, power_at
from media_helpers import speech, tone
from test_calls_basic import write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


def voice_events(cli, since=0):
    return cli.named("audio.voice_test", since)


def phase(cli, name, since, timeout=15):
    return cli.wait_event("audio.voice_test", lambda e: e["phase"] == name,
                          timeout=timeout, since=since)


@pytest.fixture
def speech_wav(tmp_path):
    """Half a second of silence, 2.5 s of speech, then the file ends (the
    loop-back microphone then hears silence)."""
    path = str(tmp_path / "speech.wav")
    s = speech(2.5, seed=5)
    write_wav(path, array.array("h", bytes(48000)) + s)
    return path


def test_voice_test_hears_speech_records_and_plays_it(core_cli, speech_wav):
    cli = core_cli(options={"audio": {"driver": "echoloop"}})
    m = cli.mark()
    r = cli.call("audio.voice_test", driver="echoloop", device=speech_wav)
    assert r["ok"], r
    assert cli.call("audio.voice_replay")["error"] == "no_recording"

    rec = phase(cli, "recording", m)
    assert rec["heard"] is True
    play = phase(cli, "playing", m)
    done = phase(cli, "done", m, timeout=15)
    evs = voice_events(cli, m)
    assert [e["phase"] for e in evs if e["phase"] != "listening"][-2:] == ["playing", "done"]
    assert evs[0] == {"ev": "audio.voice_test", "phase": "listening"}
    assert len(play["peaks"]) == 120 and max(play["peaks"]) > 0.05
    assert all(0 <= p <= 1 and round(p, 2) == p for p in play["peaks"])
    # the speech and up to 35 quiet blocks after it; at least 50 blocks
    assert 2000 <= play["duration_ms"] <= 3900, play["duration_ms"]
    assert play["heard"] is True
    levels = [x for e in evs if "levels" in e for x in e["levels"]]
    assert max(levels) > 0.05 and all(round(x, 2) == x for x in levels)
    assert done["phase"] == "done"

    # the kept recording plays again
    m = cli.mark()
    assert cli.call("audio.voice_replay")["ok"]
    phase(cli, "playing", m)
    phase(cli, "done", m)


def test_silent_microphone_records_four_seconds_unheard(core_cli):
    cli = core_cli(options={"audio": {"driver": "echoloop"}})
    m = cli.mark()
    t0 = time.monotonic()
    assert cli.call("audio.voice_test", driver="echoloop", device="")["ok"]
    rec = phase(cli, "recording", m)
    assert rec["heard"] is False and 2.8 < time.monotonic() - t0 < 4
    play = phase(cli, "playing", m, timeout=10)
    assert play["heard"] is False
    assert 4000 <= play["duration_ms"] <= 4100
    assert play["peaks"] == [0.0] * 120

    # stopped while playing: no further event
    m = cli.mark()
    assert cli.call("audio.voice_stop")["ok"]
    time.sleep(0.5)
    assert voice_events(cli, m) == []


def test_voice_test_device_errors(core_cli):
    cli = core_cli(options={"audio": {"driver": "null"}})
    r = cli.call("audio.voice_test", driver="nosuch", device="x")
    assert r["error"] == "device_error"
    assert cli.call("audio.voice_test", driver="echoloop", ptime=101)["error"] == "invalid"
    assert cli.call("audio.voice_replay")["error"] == "no_recording"


def test_microphone_monitor_levels(core_cli, tmp_path, speech_wav):
    steady = str(tmp_path / "steady.wav")
    # amplitude 4634: a mean square of 2^30 / 100, a block level of -20 dB
    write_wav(steady, tone(1000, 1.0, amplitude=4634))
    voice = str(tmp_path / "voice.wav")
    write_wav(voice, speech(3.0, seed=9))
    cli = core_cli(options={"audio": {"driver": "null"}})

    for bad in ([], [{"driver": "null", "name": ""}] * 17, [{"driver": "", "name": "x"}],
                [{"name": "x"}], "x"):
        assert cli.call("audio.mic_monitor", devices=bad)["error"] == "invalid", bad
    assert cli.call("audio.mic_monitor", devices=[{"driver": "null", "name": ""}],
                    ptime=0)["error"] == "invalid"

    devs = [{"driver": "aufile", "name": steady}, {"driver": "aufile", "name": voice},
            {"driver": "echoloop", "name": ""}, {"driver": "nosuch", "name": "x"}]
    r = cli.call("audio.mic_monitor", devices=devs)
    assert r["ok"], r
    assert [d["ok"] for d in r["data"]["devices"]] == [True, True, True, False]
    m = cli.mark()
    time.sleep(1.6)
    ev = cli.named("audio.mic_levels", m)
    assert 12 <= len(ev) <= 20, "one report every 100 ms"
    tone_, talk, zeros, broken = ev[-1]["devices"]
    assert abs(tone_["level_db"] + 20.0) < 0.2 and abs(tone_["peak_db"] + 17.0) < 0.2
    assert tone_["voice"] is False and tone_["silent"] is False
    assert talk["voice"] is True and talk["silent"] is False
    assert zeros["silent"] is True and zeros["voice"] is False
    assert zeros["level_db"] == -90 and zeros["peak_db"] == -90
    assert broken["error"] == "device_error" and "error" not in tone_
    assert all(round(d["level_db"], 1) == d["level_db"] for d in ev[-1]["devices"])
    # silent only once more than 24 blocks were seen
    first = [e["devices"][2]["silent"] for e in ev]
    assert first[0] is False and first[-1] is True

    assert cli.call("audio.mic_monitor", stop=True)["ok"]
    m = cli.mark()
    time.sleep(0.4)
    assert cli.named("audio.mic_levels", m) == []


def pulse_core(core_cli, pulse, monkeypatch):
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    return core_cli(options={"audio": {"driver": "pulse", "player": "orkiv_sink",
                                       "source": "orkiv_mic"}})


def test_pipe_source_fed_nothing_ends_with_no_audio(core_cli, pulse, monkeypatch):
    cli = pulse_core(core_cli, pulse, monkeypatch)
    m = cli.mark()
    assert cli.call("audio.voice_test")["ok"]
    ev = phase(cli, "error", m, timeout=6)
    assert ev["error"] == "no_audio"
    assert cli.call("audio.voice_replay")["error"] == "no_recording"


def test_monitor_reports_a_driver_error(core_cli, pulse, monkeypatch, tmp_path):
    """The server ends the capture stream: the driver's error text reaches
    the next report."""
    cli = pulse_core(core_cli, pulse, monkeypatch)
    pulse.pactl("load-module", "module-pipe-source", "source_name=fed_mic",
                f"file={tmp_path / 'fed.fifo'}", "format=s16le", "rate=48000", "channels=1")
    feeder = Feeder(str(tmp_path / "fed.fifo"), tone(500, 1.0))
    try:
        r = cli.call("audio.mic_monitor", devices=[{"driver": "pulse", "name": "fed_mic"}])
        assert r["ok"] and r["data"]["devices"][0]["ok"], r
        m = cli.mark()
        cli.wait_event("audio.mic_levels", lambda e: e["devices"][0]["level_db"] > -30,
                       timeout=3, since=m)
        # the server ends the stream (through its command-line socket)
        output = pulse.pactl("list", "short", "source-outputs").split()[0]
        cli_sock = os.path.join(pulse.runtime, "cli")
        pulse.pactl("load-module", "module-cli-protocol-unix", f"socket={cli_sock}")
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(cli_sock)
            s.sendall(f"kill-source-output {output}\n".encode())
            time.sleep(0.3)
        ev = cli.wait_event("audio.mic_levels", lambda e: "error" in e["devices"][0],
                            timeout=3, since=m)
        assert ev["devices"][0]["error"] == "pulse capture stream failed"
    finally:
        feeder.stop()
        cli.call("audio.mic_monitor", stop=True)


def test_ring_test_two_tones_then_silence_on_the_chosen_sink(core_cli, pulse, monkeypatch,
                                                             tmp_path):
    cli = pulse_core(core_cli, pulse, monkeypatch)
    pulse.pactl("load-module", "module-null-sink", "sink_name=ring_sink", "format=s16le",
                "rate=48000", "channels=1")
    rec = MonitorRecorder(pulse, "ring_sink", tmp_path / "ring.raw")
    try:
        time.sleep(0.3)
        m = cli.mark()
        assert cli.call("audio.ring_test", driver="pulse", device="ring_sink")["ok"]
        time.sleep(8.0)
        assert cli.call("audio.ring_test", stop=True)["ok"]
        time.sleep(0.5)
        got = rec.stop()
        rec = None
    finally:
        if rec:
            rec.stop()
    loud = [i for i, s in enumerate(got) if abs(s) > 1500]
    assert loud, "nothing was played"
    print(f"recorded {len(got) / 48000:.2f} s, the ring from {loud[0] / 48000:.2f} s")
    start = loud[0]
    tones = got[start + 48000:start + 96000]       # the second second: full gain
    assert power_at(tones, 784) > 0.3 and power_at(tones, 987.8) > 0.3
    assert power_at(tones, 700) < 0.02
    assert max(map(abs, tones)) > 6000
    pause = got[start + 3 * 48000 + 2400:start + 6 * 48000 - 4800]
    assert max(map(abs, pause)) < 50, "3 s of silence follow the tones"
    # the second round: its own onset (the sound server's clock may place it
    # a few blocks off the first round's grid), then the same tones
    second = next((i for i in loud if i > start + 5 * 48000), None)
    assert second is not None and abs(second - start - 6 * 48000) < 48000 // 4, \
        "the ring repeats after 3 s of silence"
    # its first half second still rises in level, which spreads each tone's
    # energy a little around its frequency: the two tones, and nothing between
    again = got[second + 2400:second + 24000]
    assert power_at(again, 784) > 0.2 and power_at(again, 987.8) > 0.2, "the ring repeats"
    assert power_at(again, 700) < 0.02
    # stopped on request (in the tones of the second round): silence, no "done"
    assert max(map(abs, got[-4800:])) < 50, "the ring went on after stop"
    assert cli.named("audio.ring_test", m) == []
    assert cli.call("audio.ring_test", driver="nosuch")["error"] == "device_error"


def test_ring_test_plays_to_the_end(core_cli, tmp_path):
    """A file plays twice, then "audio.ring_test" {done: true}."""
    short = str(tmp_path / "short.wav")
    write_wav(short, tone(800, 0.2))
    cli = core_cli(options={"audio": {"driver": "null"}})
    m = cli.mark()
    assert cli.call("audio.ring_test", driver="null", file=short)["ok"]
    ev = cli.wait_event("audio.ring_test", timeout=3, since=m)
    assert ev == {"ev": "audio.ring_test", "done": True}
