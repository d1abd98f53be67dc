"""The headless PulseAudio daemon plays into its null sink, whose monitor
records it, and its pipe source hands out what the FIFO is fed."""
import array
import contextlib
import math
import os
import subprocess
import threading
import time

from harness.procs import wait_until
from harness.signals import dominant_frequency


def tone(freq, seconds, rate=48000, amplitude=12000):
    return array.array("h", (int(amplitude * math.sin(2 * math.pi * freq * i / rate))
                             for i in range(int(seconds * rate))))


def recorders_of(pulse, device):
    """How many streams record the source named device."""
    index = [line.split("\t")[0] for line in pulse.pactl("list", "short", "sources").splitlines()
             if line.split("\t")[1:2] == [device]]
    assert index, f"no source {device}"
    return sum(1 for line in pulse.pactl("list", "short", "source-outputs").splitlines()
               if line.split("\t")[1:2] == index)


@contextlib.contextmanager
def recording(pulse, device, path):
    """Records a PulseAudio source into path while the block runs; the
    samples are in the list the block receives, once it has ended. The
    block runs once the server has the recorder's stream (on a busy
    machine parec takes seconds to connect, and a pipe source that is not
    fed gives nothing to wait for)."""
    env = {**os.environ, **pulse.client_env}
    samples = []
    before = recorders_of(pulse, device)
    with open(path, "wb") as out:
        rec = subprocess.Popen(["parec", "-d", device, "--raw", "--format=s16le", "--rate=48000",
                                "--channels=1", "--latency-msec=20"], stdout=out, env=env)
        try:
            wait_until(lambda: rec.poll() is not None or recorders_of(pulse, device) > before,
                       timeout=20, what="the recorder's stream")
            assert rec.poll() is None, f"parec ended with {rec.returncode}"
            yield samples
        finally:
            rec.terminate()
            rec.wait(5)
    data = path.read_bytes()
    samples.extend(array.array("h", data[: (len(data) // 2) * 2]))


def test_tone_played_to_null_sink_is_read_back_from_monitor(pulse, tmp_path):
    raw = tmp_path / "played.raw"
    raw.write_bytes(tone(1000, 0.6).tobytes())
    with recording(pulse, "orkiv_sink.monitor", tmp_path / "monitor.raw") as got:
        subprocess.run(["pacat", "-d", "orkiv_sink", "--raw", "--format=s16le", "--rate=48000",
                        "--channels=1", str(raw)], env={**os.environ, **pulse.client_env},
                       check=True, timeout=20)
        time.sleep(0.3)
    assert abs(dominant_frequency(got, 48000) - 1000) < 20


def test_pipe_source_delivers_what_the_fifo_is_fed(pulse, tmp_path):
    samples = tone(440, 0.8).tobytes()

    def feed():
        with open(pulse.fifo, "wb") as f:
            f.write(samples)

    with recording(pulse, "orkiv_mic", tmp_path / "mic.raw") as got:
        writer = threading.Thread(target=feed)
        writer.start()
        writer.join(10)
        time.sleep(1.2)
    assert abs(dominant_frequency(got, 48000) - 440) < 15
