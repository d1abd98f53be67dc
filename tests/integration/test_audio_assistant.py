"""The audio setup assistant with the bridge and the real core: the steps run
in e2e_audio_assistant (Qt Test, the assistant, the bridge and the core in
one process); this side runs the sound server, feeds its microphones and
records what the chosen speaker played."""
import array
import os
import subprocess

import pytest

from audio_devices_helpers import FakeMixer, Feeder, MonitorRecorder, power_at
from media_helpers import tone

from harness.paths import program
from harness.procs import qtest_report

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

RING_SINK = "ring_sink"
VOICE_MIC = "voice_mic"


def assistant_env(home, extra):
    env = dict(os.environ, **home)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "LANG": "C.UTF-8",
        "ORKIV_SIP_LISTEN": "127.0.0.1:0",
        "ORKIV_NET_INTERFACE": "lo",
    })
    env.update(extra)
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return env


def bursts():
    """1.5 s of 100 ms tone bursts at 440 Hz, then 1.5 s of silence: speech
    to the voice detector (its level varies), and a pause that ends a
    recording."""
    on = tone(440, 0.1, amplitude=8000)
    off = array.array("h", bytes(2 * 4800))
    return (on + off) * 8 + array.array("h", bytes(2 * 72000))


def run(env):
    proc = subprocess.run([str(program("e2e_audio_assistant"))], env=env,
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, qtest_report(proc)
    return proc.stdout


def test_assistant_on_the_sound_server(home, pulse, tmp_path):
    pulse.pactl("load-module", "module-null-sink", f"sink_name={RING_SINK}", "format=s16le",
                "rate=48000", "channels=1", "sink_properties=device.description=RingSink")
    pulse.pactl("load-module", "module-pipe-source", f"source_name={VOICE_MIC}",
                f"file={tmp_path / 'voice.fifo'}", "format=s16le", "rate=48000", "channels=1",
                "source_properties=device.description=VoiceMic")
    feeders = [Feeder(pulse.fifo), Feeder(str(tmp_path / "voice.fifo"), bursts())]
    rec = MonitorRecorder(pulse, RING_SINK, tmp_path / "ring.raw")
    try:
        out = run(assistant_env(home, {
            **pulse.client_env,
            "ORKIV_AUDIO_DRIVER": "pulse",
            "ORKIV_AUDIO_SOURCE": "orkiv_mic",
            "ORKIV_AUDIO_PLAYER": "orkiv_sink",
            "E2E_RING_SINK": RING_SINK,
            "E2E_VOICE_MIC": VOICE_MIC,
        }))
    finally:
        got = rec.stop()
        for f in feeders:
            f.stop()
    assert "PASS   : E2eAudioAssistant::stepsOnTheSoundServer()" in out, out

    # the ring came first on the chosen sink (not the bursts played back) ...
    loud = [i for i, s in enumerate(got) if abs(s) > 1500]
    assert loud, "nothing reached the chosen speaker"
    ring = got[loud[0] + 4800:loud[0] + 28800]
    assert max(map(abs, ring)) > 1500 and power_at(ring, 440) < 0.1
    # ... then the recording of the fed microphone played back there. Where
    # the recording began in the bursts' cycle decides how many of them came
    # back, so one 50 ms stretch holding a burst alone is the proof (the steps
    # overlap enough that one of them falls inside every 100 ms burst).
    win = 2400
    assert any(max(map(abs, got[i:i + win])) > 1500 and power_at(got[i:i + win], 440) > 0.8
               for i in range(loud[0] + 48000, len(got) - win, 960)), \
        "the voice test did not play the bursts back"


def test_muted_input_unmuted(home, tmp_path):
    mixer = FakeMixer(tmp_path / "mixer.json", driver="null")
    mixer.set(sources=[{"name": "mic_a", "description": "Mic A", "muted": False},
                       {"name": "mic_b", "description": "Mic B", "muted": True}],
              sinks=[{"name": "spk", "description": "Speaker"}],
              default_source="mic_a", default_sink="spk")
    out = run(assistant_env(home, {
        "ORKIV_AUDIO_DRIVER": "null",
        "ORKIV_FAKE_MIXER": mixer.path,
        "E2E_MUTED_MIC": "mic_b",
    }))
    assert "PASS   : E2eAudioAssistant::mutedInputUnmuted()" in out, out
    assert [s["muted"] for s in mixer.read()["sources"]] == [False, False]
