"""An incoming call rings on the speaker: the program with the real core on
a private PulseAudio, a second phone calling it through Kamailio, and what
the null sink's monitor records. The ring heard is the program's own ring
tone (not the core's fallback), it starts soon after the INVITE reaches the
program, and it stops when the caller gives up."""
import array
import json
import os
import subprocess
import threading
import time
import wave

import pytest

from harness.capture import Capture, CaptureRefused
from harness.procs import wait_until
from harness.pulse import SINK
from harness.realtime import raise_this_thread
from program_phone import program_and_bob
from test_calls_basic import call_state

# judges audio and its timing in real time: CTest runs this file alone, and
# a case that fails while the machine was starved runs again
# (harness/realtime.py)
pytestmark = pytest.mark.realtime

RATE = 48000
LOUD = 300          # a sample above this is sound; the idle sink gives 0


class MonitorTap:
    """The sink's monitor read as it comes: every block with the time it
    arrived (time.monotonic()), so a sample's time is known to the
    recorder's latency."""

    def __init__(self, pulse):
        self.blocks = []       # (arrival, samples)
        self._lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=10"],
            stdout=subprocess.PIPE, env={**os.environ, **pulse.client_env},
            preexec_fn=raise_this_thread)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        raise_this_thread()
        while True:
            data = self.proc.stdout.read1(4096)
            if not data:
                return
            t = time.monotonic()
            with self._lock:
                self.blocks.append((t, array.array("h", data[: len(data) // 2 * 2])))

    def samples(self, since=0.0):
        """The samples of the blocks that arrived after `since`, and the
        time of the first of them."""
        with self._lock:
            blocks = [(t, s) for t, s in self.blocks if t > since]
        out = array.array("h")
        for _, s in blocks:
            out.extend(s)
        start = blocks[0][0] - len(blocks[0][1]) / RATE if blocks else None
        return out, start

    def first_sound(self, since):
        """Time of the first loud sample after `since` (None: none yet)."""
        with self._lock:
            blocks = [(t, s) for t, s in self.blocks if t > since]
        for t, s in blocks:
            for i, v in enumerate(s):
                if abs(v) > LOUD:
                    return t - (len(s) - i) / RATE
        return None

    def silent_since(self, t0, seconds):
        """Whether every block that arrived in the `seconds` after t0 was
        quiet, once that long has been recorded."""
        with self._lock:
            blocks = [(t, s) for t, s in self.blocks if t0 < t <= t0 + seconds]
            last = self.blocks[-1][0] if self.blocks else 0
        return last > t0 + seconds and all(abs(v) <= LOUD for _, s in blocks for v in s)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def wav_samples(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, RATE)
        return array.array("h", w.readframes(w.getnframes()))


def envelope(x, blocks, n=480):
    """Loudness of each 10 ms block."""
    return [(sum(v * v for v in x[i * n:(i + 1) * n]) / n) ** 0.5 for i in range(blocks)]


def pearson(a, b):
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    ab = sum((p - ma) * (q - mb) for p, q in zip(a, b))
    aa = sum((p - ma) ** 2 for p in a)
    bb = sum((q - mb) ** 2 for q in b)
    return ab / (aa * bb) ** 0.5 if aa and bb else 0.0


def like_the_tone(heard, tone, seconds=2.0):
    """How well the loudness of what was heard, from its first sound on,
    follows the tone's over `seconds` (1: the same cadence). A block that a
    busy machine drops shifts what follows, so the best of small shifts
    counts."""
    on_h = next(i for i, v in enumerate(heard) if abs(v) > LOUD)
    on_t = next(i for i, v in enumerate(tone) if abs(v) > LOUD)
    blocks = int(seconds * 100)
    want = envelope(tone[on_t:], blocks)
    got = envelope(heard[on_h:], blocks + 10)
    return max(pearson(want, got[lag:lag + blocks]) for lag in range(11))


def test_incoming_call_rings_on_the_speaker_until_the_caller_gives_up(
        tmp_path, kamailio, pulse, artifact):
    primary, _ = kamailio
    tap = None
    with program_and_bob(tmp_path, primary, env={
            "ORKIV_AUDIO_DRIVER": "pulse", "ORKIV_AUDIO_PLAYER": SINK,
            "ORKIV_AUDIO_SOURCE": "orkiv_mic", **pulse.client_env}) as (_, app, bob):
        tap = MonitorTap(pulse)
        try:
            wait_until(lambda: tap.samples()[1] is not None, timeout=5, what="the monitor")
            try:
                capture = Capture(ports={primary.port})
            except CaptureRefused:
                capture = None
            try:
                mb = bob.mark()
                t_dial = time.monotonic()
                assert bob.call("call.dial", to="alice", account="bob")["ok"]
                app.wait_log('"state":"incoming"', timeout=10)
                t_sound = wait_until(lambda: tap.first_sound(t_dial), timeout=10,
                                     what="the ring on the speaker")
                # the INVITE as Kamailio passed it on to the program; the
                # dial command's time where the loopback cannot be watched
                invites = [d.t for d in (capture.datagrams(src_port=primary.port) if capture else [])
                           if d.data.startswith(b"INVITE ") and d.t >= t_dial]
                t_invite = invites[0] if invites else t_dial

                time.sleep(2.5)        # the first ring and its pause
                heard, _ = tap.samples(t_dial)
            finally:
                if capture:
                    capture.stop()

            tone = wav_samples(os.path.join(app.data_dir, "ringtone.wav"))
            match = like_the_tone(heard, tone)

            # the caller gives up: the ring stops
            out = call_state(bob, "ringing", mb)
            assert bob.call("call.hangup", call=out["call"])["ok"]
            t_cancel = time.monotonic()
            app.wait_log('"state":"ended"', timeout=10)
            wait_until(lambda: tap.silent_since(t_cancel + 1.0, 1.0), timeout=10,
                       what="the speaker silent after the caller gave up")
        finally:
            tap.stop()

        figures = {"invite_to_ring_ms": round((t_sound - t_invite) * 1000, 1),
                   "invite_seen": bool(invites), "likeness": round(match, 3)}
        print(json.dumps(figures))
        with open(artifact("ring.json"), "w") as f:
            json.dump(figures, f)
        assert match > 0.7, figures
        # a ring is heard while the call still rings, however loaded the
        # machine; the figure is the report's
        assert t_sound - t_invite < 5.0, figures
