"""The "pulse" driver against a headless PulseAudio daemon: what it plays
reaches the null sink's monitor, what the pipe source is fed is captured,
and the device lists come from the server."""
import array
import math
import os
import subprocess
import threading
import time

import pytest

from media_helpers import dominant_frequency, rms_dbfs, tone

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

TOOL = os.path.join(os.environ.get("ORKIV_BIN_DIR", "build/bin"), "orkiv-audio-tool")


def tool(pulse, *args, timeout=20):
    env = {**os.environ, **pulse.client_env}
    return subprocess.run([TOOL, *args], env=env, capture_output=True, text=True,
                          timeout=timeout)


def test_device_lists_come_from_the_server(pulse):
    r = tool(pulse, "list", "pulse")
    assert r.returncode == 0, r.stderr
    rows = [line.split("\t") for line in r.stdout.splitlines()]
    sources = {row[1]: row for row in rows if row[0] == "source"}
    players = {row[1]: row for row in rows if row[0] == "player"}
    assert "orkiv_mic" in sources and sources["orkiv_mic"][2] == "OrkivTestMic"
    assert "orkiv_sink" in players and players["orkiv_sink"][2] == "OrkivTestSink"
    assert "orkiv_sink.monitor" not in sources, "monitors are not microphones"
    assert players["orkiv_sink"][3] == "default"


def test_tone_played_reaches_the_null_sink_monitor(pulse, tmp_path):
    env = {**os.environ, **pulse.client_env}
    rec_path = tmp_path / "monitor.raw"
    with open(rec_path, "wb") as out:
        rec = subprocess.Popen(["parec", "-d", "orkiv_sink.monitor", "--raw", "--format=s16le",
                                "--rate=48000", "--channels=1", "--latency-msec=20"],
                               stdout=out, env=env)
        try:
            time.sleep(0.3)
            # the null sink may render ahead for a second when a stream
            # starts, so play long enough to see the tone arrive live
            r = tool(pulse, "play", "pulse", "orkiv_sink", "700", "3000")
            assert r.returncode == 0, r.stderr
            time.sleep(0.3)
        finally:
            rec.terminate()
            rec.wait(5)
    got = array.array("h", rec_path.read_bytes()[: (rec_path.stat().st_size // 2) * 2])
    assert abs(dominant_frequency(got, 48000) - 700) < 10
    loud = [s for s in got if abs(s) > 2000]
    assert len(loud) > 48000 * 0.5, "too little of the tone arrived"


def test_tone_fed_into_the_pipe_source_is_captured(pulse, tmp_path):
    out = tmp_path / "mic.raw"
    samples = tone(440, 1.0).tobytes()
    env = {**os.environ, **pulse.client_env}
    proc = subprocess.Popen([TOOL, "record", "pulse", "orkiv_mic", "1500", str(out)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "recording"

        def feed():
            with open(pulse.fifo, "wb") as f:
                f.write(samples)

        writer = threading.Thread(target=feed)
        writer.start()
        writer.join(10)
        _, err = proc.communicate(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 0, err
    got = array.array("h", out.read_bytes()[: (out.stat().st_size // 2) * 2])
    assert abs(dominant_frequency(got, 48000) - 440) < 10
    loud = [s for s in got if abs(s) > 2000]
    assert rms_dbfs(loud) > -12


def test_unknown_device_is_refused(pulse, tmp_path):
    r = tool(pulse, "play", "pulse", "no_such_sink", "440", "100")
    assert r.returncode != 0
