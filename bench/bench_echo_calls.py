#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): what the echo
processing sends to the far end in real calls through the loop-back driver.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_echo_calls.py [echo] [noise] [floor]
      [users] [pulse]
  ORKIV_BENCH_PULSE_CASES=4 ORKIV_BENCH_LIB_BIN_DIR=... (the same) pulse

A (WAV source and recorder) calls B (driver "echoloop", whose microphone
hears what B plays 60 ms later) through one Kamailio on loopback; A records
what B sends back.

- echo: A talks for 30 s, the loop at 0 dB. B with no processing, with the
  defaults a user gets (echo cancellation, noise suppression "auto",
  automatic gain on), and with "audio.noise_reduction" "off". Printed: how
  far down the returned echo is, second by second, against no processing.
- noise: A is silent, B's microphone hears steady noise at -55 and -65
  dBFS (the driver's near-end file). Printed: the level A receives per
  second with the defaults and with no processing.
- users: calls as users make them, each with no processing and with the
  defaults: the near user speaks first (quietly, 8 s) and then falls silent
  while A talks, the loop at 0 dB; A talks while the loop steps from -20 to
  0 dB after 10 s (the echo path changes); both (the near user first, the
  step at 14 s); music at -45 and -55 dBFS in B's room while nobody talks.
  ORKIV_BENCH_USERS_CASES picks cases by number ("3"). Printed per second: what A receives with no
  processing and with the defaults, the seconds in which the defaults
  return more echo than no processing (1 dB allowed), and the seconds from
  2 s after A starts that are not 40 dB down.
- floor: the loop at -10 dB, A talks; B with no processing, then four
  calls with "audio.noise_reduction" "off" (echo cancellation without
  noise suppression). Printed per call: how far down the echo is, second
  by second from 0 to 10 s, the seconds from 2 s on that are not 40 dB
  down, and the residual from 3 s on.
- pulse: the users' calls through PulseAudio (needs pulseaudio, pactl,
  paplay, espeak-ng and sox): B has a daemon of its own whose speaker (a
  null sink) is looped into a second null sink by module-loopback (60 ms)
  and B's microphone is that sink's monitor; B's near user speaks into it
  with paplay. The talkers are espeak-ng voices. Cases: the near user
  speaks first (quietly, 7 s) and falls silent before A talks; A talks while
  the loop-back's volume steps from -20 to 0 dB (pactl) 10 s into the call;
  both. Printed as for users, with B's erle_db and delay_ms per second and
  B's microphone (the room's monitor, recorded) per second: level, peak
  and samples at full scale, and how many changes of the echo path's gain
  B's canceller was told of. ORKIV_BENCH_PULSE_CASES picks cases by
  number ("2,3"); ORKIV_BENCH_LOOP_ADJUST sets how often the loop-back
  readjusts its rate to hold its latency [s] (its default 10; 0 never).
- pulse, case 4, onset: how often the echo processing cuts the start of
  the near user's phrases. A (unprocessed) talks all along (espeak-ng,
  active level -25 dBFS, which is the echo's at B's microphone with the
  loop at 0 dB); from 6 s on B's near user says 8 phrases over it (other
  texts and voices, 1.3 to 2.6 s of silence between them, so their starts
  fall at different moments of A's talk): 6 at an active level of -28
  dBFS, 2 quiet ones 8.5 dB under the echo's. 2 calls per configuration
  (ORKIV_BENCH_ONSET_CALLS for more):
  B with "audio.noise_reduction" "off" (the canceller and the glue's
  stages after it) and with the defaults; with ORKIV_BENCH_LIB_BIN_DIR
  set to the bin folder of a build whose glue runs the library alone (a
  measuring build, nothing of the glue around the library's call), B
  taken from there for the same two: the library's canceller alone, and
  its canceller and noise suppression. The phrase alone comes from one
  call with the loop muted and no processing (the phrases are the same in
  every call). Each phrase's start is found in A's recording from the
  near user's file itself: the whole file's lag from the calls' 10 ms
  envelopes (the near user's phrases and silences), then the phrase's own
  lag sample by sample within 25 ms of it, from the normalised
  correlation of its first 300 ms piece that correlates at 0.5 or more
  (so a phrase whose start was cut is placed by what came through, and a
  slip of the sound server or the jitter buffer elsewhere in the call
  does not move it); a phrase nothing of which correlates takes the lag
  of the nearest phrase found. B's microphone is aligned the same way.
  Printed per configuration and call: the echo's level at B's microphone
  before the first phrase; per phrase its level at A over its first 100
  ms, first 300 ms and whole, against alone, A's level in the 250 ms
  before it, the echo at B's microphone there and its start's lag against
  the first phrase's; then per configuration the starts whose first 100
  ms (300 ms) came 20 dB or more under alone, the quiet phrases' levels,
  and the first 100 ms lost with ours that the library's configuration
  kept.

Not run unless asked: pulse.
"""
import array
import math
import operator
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402
from harness.pulse import PulseAudio  # noqa: E402
from media_helpers import Aligner, rms_dbfs, speech  # noqa: E402
from test_calls_basic import read_wav_now, write_wav  # noqa: E402

RATE = 48000
NONE = {"echo_cancel": False, "noise_suppression": False, "auto_gain": False}
DEFAULTS = {}


def registered(p, u):
    p.wait(lambda e: e["ev"] == "account.state" and e["account"] == u and
           e["state"] == "registered", 15)


def state(p, st, start):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == st, 10, start)


def noise(seconds, dbfs, seed=5):
    """Steady noise (white, a little low-passed) at dbfs RMS."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    raw, y = [], 0.0
    for _ in range(n):
        y = 0.6 * y + 0.4 * rng.gauss(0, 1)
        raw.append(y)
    rms = math.sqrt(sum(v * v for v in raw) / n)
    k = 32768 * 10 ** (dbfs / 20) / rms
    return array.array("h", (max(-32768, min(32767, int(v * k))) for v in raw))


def call(kam, folder, far, b_audio, seconds, near=None, loop_db=None, settings=(),
         step=None, pulse=None, a_audio=None, b_bin=None):
    """A's recording of what B sent while A played far. With pulse (a
    PulseLoop), B plays and captures through it, and it runs the near
    user and the path step. a_audio: A's processing options (the
    defaults when None); b_bin: the bin folder B's core is taken from
    (ORKIV_BIN_DIR's when None)."""
    os.makedirs(folder, exist_ok=True)
    src = os.path.join(folder, "far.wav")
    write_wav(src, far)
    out = os.path.join(folder, "a-heard.wav")
    b_opts = {"driver": "echoloop", **b_audio}
    if pulse is not None:
        b_opts = {**b_audio, **pulse.audio}
    elif near is not None:
        near_wav = os.path.join(folder, "near.wav")
        write_wav(near_wav, near)
        b_opts["source"] = near_wav
    if loop_db is not None:
        os.environ["ORKIV_ECHOLOOP_GAIN_DB"] = str(loop_db)
    else:
        os.environ.pop("ORKIV_ECHOLOOP_GAIN_DB", None)
    if step is not None:
        os.environ["ORKIV_ECHOLOOP_GAIN_STEP"] = f"{step[0]}:{step[1]}"
    else:
        os.environ.pop("ORKIV_ECHOLOOP_GAIN_STEP", None)
    a = CorePhone(os.path.join(folder, "a"), {"audio": {
        "driver": "aufile", "source": src, "player": out, **(a_audio or {})}})
    saved = dict(os.environ)
    if pulse is not None:
        os.environ.update(pulse.client_env)
    if b_bin is not None:
        os.environ["ORKIV_BIN_DIR"] = b_bin
    try:
        b = CorePhone(os.path.join(folder, "b"), {"stats_interval": 1, "audio": b_opts})
    finally:
        os.environ.clear()
        os.environ.update(saved)
    try:
        a.call("account.add", account=account("alice", server=kam))
        b.call("account.add", account=account("bob", "bob", server=kam))
        registered(a, "alice")
        registered(b, "bob")
        for k, v in settings:
            assert b.call("settings.set", key=k, value=v)["ok"]
        ma, mb = a.mark(), b.mark()
        a.call("call.dial", to="bob")
        inc = state(b, "incoming", mb)
        b.call("call.answer", call=inc["call"])
        state(a, "established", ma)
        if pulse is not None:
            pulse.run(near, step, seconds + 0.5)
        else:
            time.sleep(seconds + 0.5)
        samples, _ = read_wav_now(out)
        stats = [e for e in b.named("call.stats", mb) if e["call"] == inc["call"]]
        return samples, stats
    finally:
        a.stop()
        b.stop()


def per_second(samples, n):
    return [rms_dbfs(samples[k * RATE:(k + 1) * RATE]) for k in range(n)]


def fmt(vals):
    return " ".join(f"{v:6.1f}" for v in vals)


def bench_echo(kam, folder):
    far = speech(30.0, seed=3)
    n = 30
    off, _ = call(kam, os.path.join(folder, "e-none"), far, NONE, n, loop_db=0)
    ref = per_second(off, n)
    print(f"echo returned without processing [dBFS]:\n  {fmt(ref)}")
    for name, audio, settings in (
            ("defaults", DEFAULTS, ()),
            ("noise reduction off", DEFAULTS, (("audio.noise_reduction", "off"),))):
        on, stats = call(kam, os.path.join(folder, "e-" + name.replace(" ", "-")),
                         far, audio, n, loop_db=0, settings=settings)
        lv = per_second(on, n)
        down = [r - v for r, v in zip(ref, lv)]
        worst = min(down[2:]) if len(down) > 2 else float("nan")
        echo = [e["echo"] for e in stats if "echo" in e]
        erle = echo[-1].get("erle_db") if echo else None
        print(f"echo returned with {name} [dB down, per second 0-{n - 1}]:\n  {fmt(down)}")
        print(f"  worst from 2 s on: {worst:.1f} dB; B's erle_db at the end: {erle}")


def bench_noise(kam, folder):
    far = array.array("h", bytes(2 * 14 * RATE))
    for level in (-55, -65):
        room = noise(14.0, level)
        res = {}
        for name, audio in (("none", NONE), ("defaults", DEFAULTS)):
            got, _ = call(kam, os.path.join(folder, f"n{-level}-{name}"), far, audio, 12,
                          near=room)
            res[name] = per_second(got, 12)
        print(f"room noise at {level} dBFS, received per second [dBFS]:")
        for name, lv in res.items():
            print(f"  {name:9s} {fmt(lv)}  (mean of 2-12 s: "
                  f"{10 * math.log10(sum(10 ** (v / 10) for v in lv[2:]) / len(lv[2:])):.1f})")


def music(seconds, dbfs, kind="held", seed=3):
    """Music of four kinds (as the echo unit tests' music), at dbfs RMS:
    held: chords of harmonic notes held half a second each, with a vibrato
    and a slow swell, never silent; plucked: plucked notes (a string's
    decay) every 375 ms, a third of them rests; melody: one voice changing
    notes eight times a second; drums: kick, snare and hi-hat at 120 per
    minute over a plucked bass line."""
    rng = random.Random(seed)
    scale = [196.0, 220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0]
    n = int(seconds * RATE)
    raw, ph, hz = [], [[0.0] * 6 for _ in range(3)], [0.0, 0.0, 0.0]
    amp, since, kick_ph, hat_lp, bass_ph, bass_hz = 0.0, 0, 0.0, 0.0, 0.0, 0.0
    for i in range(n):
        t = i / RATE
        x = 0.0
        if kind == "held":
            if i % 24000 == 0:
                root = scale[int(rng.random() * 8) % 8]
                hz = [root, root * 1.26, root * 1.5]
            vib = 1 + 0.003 * math.sin(2 * math.pi * 5.5 * t)
            for k in range(3):
                for h in range(6):
                    ph[k][h] += 2 * math.pi * hz[k] * (h + 1) * vib / RATE
                    x += math.sin(ph[k][h]) / (h + 1)
            x *= 1 + 0.3 * math.sin(2 * math.pi * 0.4 * t)
        elif kind in ("plucked", "melody"):
            note = 18000 if kind == "plucked" else 6000
            if i % note == 0:
                hz[0] = scale[int(rng.random() * 8) % 8] * (1 if rng.random() < 0.5 else 2)
                amp = 0.0 if kind == "plucked" and rng.random() < 0.33 else 1.0
                since = 0
            ts = since / RATE
            since += 1
            if kind == "plucked":
                env = math.exp(-ts / 0.12)
            else:
                env = min(1.0, ts / 0.005) * (1 - 0.4 * ts / 0.125)
            for h in range(6):
                ph[0][h] += 2 * math.pi * hz[0] * (h + 1) / RATE
                x += math.sin(ph[0][h]) / (h + 1) * (
                    math.exp(-ts * h / 0.3) if kind == "plucked" else 1.0)
            x *= amp * env
        else:
            eighth = 12000
            pos, beat = i % eighth, (i // eighth) % 8
            tb = pos / RATE
            if pos == 0 and beat % 2 == 0:
                bass_hz = scale[int(rng.random() * 8) % 8] / 4
                since = 0
            if beat in (0, 4):
                kick_ph += 2 * math.pi * (50 + 100 * math.exp(-tb / 0.03)) / RATE
                x += 3.0 * math.sin(kick_ph) * math.exp(-tb / 0.15)
            white = 2 * rng.random() - 1
            if beat in (2, 6):
                x += (1.5 * white + math.sin(2 * math.pi * 190 * tb)) * math.exp(-tb / 0.1)
            hat_lp = 0.5 * hat_lp + 0.5 * white
            x += 0.4 * (white - hat_lp) * math.exp(-tb / 0.03)
            ts = since / RATE
            since += 1
            bass_ph += 2 * math.pi * bass_hz / RATE
            x += 1.5 * (math.sin(bass_ph) + 0.5 * math.sin(2 * bass_ph) +
                        0.25 * math.sin(3 * bass_ph)) * math.exp(-ts / 0.25)
        raw.append(x)
    rms = math.sqrt(sum(v * v for v in raw) / n)
    k = 32768 * 10 ** (dbfs / 20) / rms
    return array.array("h", (max(-32768, min(32767, int(v * k))) for v in raw))


def jump(levels, start=2):
    """The first second at least 10 dB over the one before (from start on)."""
    for k in range(max(start, 1), len(levels)):
        if levels[k] > levels[k - 1] + 10:
            return k
    return 0


def report(name, ref, got, pct, far_from):
    print(f"{name}, received per second [dBFS]:")
    print(f"  none     {fmt(ref)}")
    print(f"  defaults {fmt(got)}")
    print(f"  agc_voice_pct with the defaults: {pct}")
    if far_from is None:
        # two calls' seconds need not line up (B's source starts when its
        # call does): a room sound with rests is judged over the call
        def mean(v):
            return 10 * math.log10(sum(10 ** (x / 10) for x in v[2:]) / len(v[2:]))
        print(f"  from 2 s on: {mean(got) - mean(ref):+.1f} dB against unprocessed "
              f"({mean(got):.1f} and {mean(ref):.1f} dBFS); loudest second "
              f"{max(got[2:]):.1f} against {max(ref[2:]):.1f} dBFS")
        return
    n = len(ref)
    down = [r - g for r, g in zip(ref, got)]
    print(f"  dB down  {fmt(down)}")
    over = [k for k in range(far_from, n) if got[k] > ref[k] + 1]
    short = [k for k in range(far_from + 2, n) if down[k] < 40]
    print(f"  seconds with more echo than unprocessed (+1 dB): {over}; "
          f"from 2 s on less than 40 dB down: {short}")


def bench_users(kam, folder):
    n = 24
    quiet = array.array("h", (v // 20 for v in speech(8.0, seed=5)))
    talk = speech(float(n), seed=3)
    cases = (
        ("near speech first", array.array("h", bytes(2 * 8 * RATE)) + talk[:16 * RATE],
         quiet, 0, None, 8),
        ("a path step -20 -> 0 dB at 10 s", talk, None, -20, (10, 0), 0),
        ("near speech first, a step -20 -> 0 dB at 14 s",
         array.array("h", bytes(2 * 8 * RATE)) + talk[:16 * RATE], quiet, -20, (14, 0), 8),
    ) + tuple(
        (f"{what} at {db} dBFS", array.array("h", bytes(2 * n * RATE)),
         music(n + 2, db, kind), None, None, None)
        for what, kind in (("music", "held"), ("plucked notes with rests", "plucked"),
                           ("a fast melody", "melody"), ("drums and a bass line", "drums"))
        for db in (-45, -55))
    # ORKIV_BENCH_USERS_CASES: the cases to run, by number from 1 (all)
    only = os.environ.get("ORKIV_BENCH_USERS_CASES")
    for k, (name, far, near, loop_db, step, far_from) in enumerate(cases):
        if only and str(k + 1) not in only.split(","):
            continue
        tag = f"{k}-" + "".join(name.split()[:5]).replace("-", "")
        res = {}
        for label, audio in (("none", NONE), ("defaults", DEFAULTS)):
            got, stats = call(kam, os.path.join(folder, f"u-{tag}-{label}"), far, audio, n,
                              near=near, loop_db=loop_db, step=step)
            res[label] = per_second(got, n)
            echo = [e["echo"] for e in stats if "echo" in e]
            if echo:
                res["pct"] = echo[-1].get("agc_voice_pct")
                res["erle"] = [e.get("erle_db") for e in echo]
                res["changes"] = echo[-1].get("path_changes")
        ref, got = res["none"], res["defaults"]
        if step is not None:
            # the step comes after B's source ran 10 s, which is not at
            # the same second of A's recording in two calls: the seconds
            # are compared from each call's step on
            shift = jump(got, step[0] - 2) - jump(ref, step[0] - 2)
            if shift > 0:
                got = got[shift:] + [got[-1]] * shift
            elif shift < 0:
                got = [got[0]] * -shift + got[:shift]
            print(f"  (the calls' seconds aligned at the step: {shift:+d} s)")
        report(name, ref, got, res.get("pct"), far_from)
        if near is not None or step is not None:
            print("  B's erle_db per stats second: " +
                  " ".join("-" if v is None else f"{v:.0f}" for v in res.get("erle", [])))
            print(f"  changes of the echo path's gain B's canceller was told of: "
                  f"{res.get('changes')}")


class PulseLoop:
    """B's own PulseAudio daemon: B plays into the null sink orkiv_sink,
    module-loopback carries its monitor 60 ms later into the null sink
    orkiv_room, and B's microphone is orkiv_room's monitor; the near user
    speaks into orkiv_room (paplay), and the loop-back's volume is the echo
    path's gain."""

    ROOM = "orkiv_room"

    def __init__(self, folder, loop_db=0):
        self.folder = folder
        self.pa = PulseAudio(folder)
        try:
            self.pa.pactl("load-module", "module-null-sink", f"sink_name={self.ROOM}",
                          "format=s16le", "rate=48000", "channels=1")
            # ORKIV_BENCH_LOOP_ADJUST: how often the loop-back readjusts
            # its rate to hold its latency [s] (its default 10; 0 never)
            adjust = os.environ.get("ORKIV_BENCH_LOOP_ADJUST")
            self.pa.pactl("load-module", "module-loopback", "source=orkiv_sink.monitor",
                          f"sink={self.ROOM}", "latency_msec=60", "source_dont_move=1",
                          "sink_dont_move=1",
                          *([f"adjust_time={adjust}"] if adjust is not None else []))
            rows = [r.split("\t") for r in
                    self.pa.pactl("list", "short", "sink-inputs").splitlines()]
            self.loop = next(r[0] for r in rows if "loopback" in r[3])
            self.gain(loop_db)
        except Exception:
            self.pa.stop()
            raise
        self.client_env = self.pa.client_env
        self.audio = {"driver": "pulse", "source": f"{self.ROOM}.monitor",
                      "player": "orkiv_sink"}

    def gain(self, db):
        """The loop-back's gain [dB]; None mutes it (no echo at all)."""
        if db is None:
            self.pa.pactl("set-sink-input-mute", self.loop, "1")
            return
        self.pa.pactl("set-sink-input-volume", self.loop, f"{10 ** (db / 20):.4f}")

    def run(self, near, step, seconds):
        """The call's seconds: the near user's samples from the start, the
        loop-back's gain to step[1] dB at step[0] s. B's microphone (the
        room's monitor) is recorded meanwhile (self.mic_wav)."""
        t0 = time.monotonic()
        player = None
        self.mic_wav = os.path.join(self.folder, "b-mic.wav")
        rec = subprocess.Popen(["parecord", f"--device={self.ROOM}.monitor", "--rate=48000",
                                "--channels=1", "--format=s16le", "--file-format=wav",
                                self.mic_wav], env={**os.environ, **self.pa.env})
        if near is not None:
            path = os.path.join(self.folder, "near.wav")
            write_wav(path, near)
            player = subprocess.Popen(["paplay", f"--device={self.ROOM}", path],
                                      env={**os.environ, **self.pa.env})
        try:
            if step is not None:
                time.sleep(max(0.0, t0 + step[0] - time.monotonic()))
                self.gain(step[1])
            time.sleep(max(0.0, t0 + seconds - time.monotonic()))
        finally:
            if player is not None:
                player.terminate()
                player.wait(5)
            rec.terminate()
            rec.wait(5)

    def mic_seconds(self):
        """B's microphone per second of the call: level [dBFS], peak
        [dBFS] and samples at full scale (|x| >= 32000)."""
        try:
            mic, _ = read_wav_now(self.mic_wav)
        except OSError:
            return []
        out = []
        for k in range(len(mic) // RATE):
            sl = mic[k * RATE:(k + 1) * RATE]
            top = max(abs(v) for v in sl)
            out.append((rms_dbfs(sl), 20 * math.log10(max(top, 1) / 32768),
                        sum(1 for v in sl if abs(v) >= 32000)))
        return out

    def stop(self):
        self.pa.stop()


TEXTS = (
    "The train to the coast leaves at seven, so we should meet at the station "
    "a little before that and buy the tickets together.",
    "I read the report last night and I think the numbers in the second part "
    "are wrong, could you look at them again before the meeting on Friday?",
    "Yes, of course. Tell me when you are home and I will call you back.",
)


def espeak(seconds, voice="en", rate=48000, peak=12000, texts=TEXTS):
    """espeak-ng reading texts (again and again) for seconds, at 48 kHz,
    scaled to peak."""
    with tempfile.TemporaryDirectory() as d:
        out = array.array("h")
        k = 0
        while len(out) < seconds * rate:
            raw, wav = os.path.join(d, "raw.wav"), os.path.join(d, "48k.wav")
            subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", raw,
                            texts[k % len(texts)]], check=True, capture_output=True)
            subprocess.run(["sox", raw, "-r", str(rate), "-c", "1", "-b", "16", wav],
                           check=True, capture_output=True)
            got, _ = read_wav_now(wav)
            out.extend(got)
            out.extend(array.array("h", bytes(2 * rate // 3)))   # a pause
            k += 1
    out = out[:int(seconds * rate)]
    top = max(abs(v) for v in out) or 1
    return array.array("h", (int(v * peak / top) for v in out))


def bench_pulse(kam, folder):
    n = 24
    # the near user talks 7 s and is silent the second before A starts
    quiet = array.array("h", (v // 20 for v in espeak(7.0, voice="en+f3")))
    quiet += array.array("h", bytes(2 * RATE))
    talk = espeak(float(n))
    silent8 = array.array("h", bytes(2 * 8 * RATE))
    cases = (
        ("PulseAudio loop: near speech first", silent8 + talk[:16 * RATE], quiet, 0,
         None, 8),
        ("PulseAudio loop: a path step -20 -> 0 dB at 10 s", talk, None, -20, (10, 0), 0),
        ("PulseAudio loop: near speech first, a step -20 -> 0 dB at 14 s",
         silent8 + talk[:16 * RATE], quiet, -20, (14, 0), 8),
    )
    # ORKIV_BENCH_PULSE_CASES: the cases to run, by number from 1 (all)
    only = os.environ.get("ORKIV_BENCH_PULSE_CASES")
    for k, (name, far, near, loop_db, step, far_from) in enumerate(cases):
        if only and str(k + 1) not in only.split(","):
            continue
        res = {}
        for label, audio in (("none", NONE), ("defaults", DEFAULTS)):
            sub = os.path.join(folder, f"p{k}-{label}")
            os.makedirs(sub, exist_ok=True)
            loop = PulseLoop(sub, loop_db)
            try:
                got, stats = call(kam, sub, far, audio, n, near=near, step=step, pulse=loop)
            finally:
                loop.stop()
            res[label] = per_second(got, n)
            res["mic-" + label] = loop.mic_seconds()
            echo = [e["echo"] for e in stats if "echo" in e]
            if echo:
                res["pct"] = echo[-1].get("agc_voice_pct")
                res["erle"] = [e.get("erle_db") for e in echo]
                res["delay"] = [e.get("delay_ms") for e in echo]
                res["changes"] = echo[-1].get("path_changes")
                res["late"] = (echo[-1].get("ren_filled"), echo[-1].get("ren_dropped"))
        report(name, res["none"], res["defaults"], res.get("pct"), far_from)
        print("  B's far-end blocks given as silence while its player was late, and "
              "late blocks left out: %s, %s" % res.get("late", (None, None)))
        print(f"  changes of the echo path's gain B's canceller was told of: "
              f"{res.get('changes')}")
        print("  B's erle_db per stats second: " +
              " ".join("-" if v is None else f"{v:.0f}" for v in res.get("erle", [])))
        print("  B's delay_ms per stats second: " +
              " ".join("-" if v is None else f"{v}" for v in res.get("delay", [])))
        mic = res.get("mic-defaults", [])
        print("  B's microphone with the defaults, per second [level/peak dBFS, samples "
              "at full scale]: " + " ".join(f"{lv:.0f}/{pk:.0f}/{n}" for lv, pk, n in mic))
    if not only or str(len(cases) + 1) in only.split(","):
        bench_onset(kam, folder)


# the onset case: the near user's phrases over far-end talk
ONSET_NEAR_DBFS = -28.0     # the phrases' active level at B's microphone
ONSET_ECHO_DBFS = -25.0     # A's talk as sent: the echo's at B's microphone
ONSET_QUIET_DBFS = ONSET_ECHO_DBFS - 8.5
ONSET_LEAD = 6.0            # A talks alone first [s]
# calls per configuration (ORKIV_BENCH_ONSET_CALLS: more, for a steadier count)
try:
    ONSET_CALLS = int(os.environ.get("ORKIV_BENCH_ONSET_CALLS", "2"))
except ValueError:
    ONSET_CALLS = 0
if ONSET_CALLS < 1:
    sys.exit("ORKIV_BENCH_ONSET_CALLS: a number of calls, 1 or more")
# (espeak-ng voice, text, quiet); the silence before each phrase after the
# first [s]: the onsets fall at different moments of A's talk
ONSET_PHRASES = (
    ("en-us", "Wait, I have a question about that part.", False),
    ("en-gb+f2", "Sorry, could you say the last number again?", False),
    ("en+m3", "Hold on, somebody is at the door.", True),
    ("en-gb-scotland", "Monday works better for me than Tuesday.", False),
    ("en-029+f4", "Can you hear me now?", False),
    ("en-us+m7", "Send me the figures by email, please.", True),
    ("en-gb-x-rp+f3", "Right, that sounds fine to me.", False),
    ("en+f5", "Okay, let us stop here for today.", False),
)
ONSET_GAPS = (1.3, 2.1, 1.7, 2.6, 1.5, 2.3, 1.9)
BLOCK = RATE // 100         # 10 ms


def block_powers(x):
    return [sum(map(operator.mul, x[i:i + BLOCK], x[i:i + BLOCK])) / BLOCK
            for i in range(0, len(x) - BLOCK + 1, BLOCK)]


def active_dbfs(x, span=30.0):
    """Level of the 10 ms blocks within span dB of the loudest [dBFS]."""
    pw = [p for p in block_powers(x) if p > 0]
    if not pw:
        return -128.0
    top = max(pw)
    act = [p for p in pw if p >= top * 10 ** (-span / 10)]
    return 10 * math.log10(sum(act) / len(act) / 32768.0 ** 2)


def at_active(x, dbfs):
    k = 10 ** ((dbfs - active_dbfs(x)) / 20)
    return array.array("h", (max(-32768, min(32767, int(v * k))) for v in x))


def phrase(voice, text):
    """espeak-ng's phrase at 48 kHz, from its first 10 ms block within 40 dB
    of its loudest to its last."""
    with tempfile.TemporaryDirectory() as d:
        raw, wav = os.path.join(d, "raw.wav"), os.path.join(d, "48k.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", "160", "-w", raw, text],
                       check=True, capture_output=True)
        subprocess.run(["sox", raw, "-r", str(RATE), "-c", "1", "-b", "16", wav],
                       check=True, capture_output=True)
        x, _ = read_wav_now(wav)
    pw = block_powers(x)
    loud = [k for k, p in enumerate(pw) if p >= max(pw) * 1e-4]
    return x[loud[0] * BLOCK:(loud[-1] + 1) * BLOCK]


def onset_near():
    """B's near user: silence for ONSET_LEAD s, then the phrases at their
    levels. Returns (samples, [(start, end) in samples])."""
    near = array.array("h", bytes(2 * int(ONSET_LEAD * RATE)))
    spans = []
    for k, (voice, text, quiet) in enumerate(ONSET_PHRASES):
        if k:
            near += array.array("h", bytes(2 * int(ONSET_GAPS[k - 1] * RATE)))
        p = at_active(phrase(voice, text), ONSET_QUIET_DBFS if quiet else ONSET_NEAR_DBFS)
        spans.append((len(near), len(near) + len(p)))
        near += p
    near += array.array("h", bytes(2 * 2 * RATE))
    return near, spans


def envelope_lag(near, rec, lo, hi):
    """The lag [10 ms blocks] in [lo, hi] at which rec's envelope (the
    blocks' RMS, less its mean) best matches near's."""
    a = [math.sqrt(p) for p in block_powers(near)]
    b = [math.sqrt(p) for p in block_powers(rec)]
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    a = [v - ma for v in a]
    b = [v - mb for v in b]

    def score(d):
        i0 = max(0, -d)
        i1 = min(len(a), len(b) - d)
        if i1 - i0 < len(a) // 2:
            return -1.0
        x, y = a[i0:i1], b[i0 + d:i1 + d]
        ex, ey = sum(map(operator.mul, x, x)), sum(map(operator.mul, y, y))
        return sum(map(operator.mul, x, y)) / math.sqrt(ex * ey) if ex and ey else -1.0
    return max(range(lo, hi + 1), key=score)


def phrase_lags(near, spans, rec, piece=0.3, min_corr=0.5):
    """Where each phrase of near starts in rec: [(lag [samples], correlation,
    found)]. The lag of the whole near signal is found first from the
    envelopes (10 ms steps, -1 to +4 s); then each phrase's own, sample by
    sample within 25 ms of it (Aligner: the normalised correlation of the
    near samples with the recording), from its first piece of piece s
    whose correlation reaches min_corr: a phrase whose start was cut is
    placed by the part that came through, and a sample slipped somewhere
    in the phrase moves no earlier piece. A phrase no piece of which
    reaches min_corr (cut away or drowned) takes the lag of the phrase
    found nearest before it (or after it; found False)."""
    coarse = envelope_lag(near, rec, -100, 400) * BLOCK
    al = Aligner(rec)
    m = int(piece * RATE)
    got = []
    for s, e in spans:
        best = (None, 0.0, False)
        for o in range(s, e - m // 2, m):
            d, c = al.lag(near[o:min(o + m, e)], o, coarse - 1200, coarse + 1200)
            if d is None:
                break
            if c >= min_corr:
                best = (d, c, True)
                break
            if c > best[1]:
                best = (None, c, False)
        got.append(best)
    out = []
    for k, (d, c, found) in enumerate(got):
        if not found:
            near_k = [j for j in range(k - 1, -1, -1) if got[j][2]] + \
                [j for j in range(k + 1, len(got)) if got[j][2]]
            d = got[near_k[0]][0] if near_k else coarse
        out.append((d, c, found))
    return out


def onset_levels(rec, spans, lags):
    """Per phrase: its level at the start of its span in rec, over the first
    100 ms, the first 300 ms and the whole phrase, and over the 250 ms before
    it (ending 20 ms before) [dBFS]."""
    out = []
    for (s, e), (d, _, _) in zip(spans, lags):
        s += d
        e += d
        out.append((rms_dbfs(rec[s:s + RATE // 10]), rms_dbfs(rec[s:s + 3 * RATE // 10]),
                    rms_dbfs(rec[s:e]), rms_dbfs(rec[max(0, s - RATE // 4):s - RATE // 50])))
    return out


def bench_onset(kam, folder):
    """The near user's phrases started over A's talk: how often the echo
    processing cuts their first syllable (see the module's docstring)."""
    near, spans = onset_near()
    n = math.ceil(len(near) / RATE)
    far = at_active(espeak(n + 2.0), ONSET_ECHO_DBFS)
    nr_off = (("audio.noise_reduction", "off"),)
    # ORKIV_BENCH_LIB_BIN_DIR: a build whose echo glue runs the library
    # alone (nothing of the glue after the library's call), for B only
    lib = os.environ.get("ORKIV_BENCH_LIB_BIN_DIR")
    configs = [("canceller + the glue (noise reduction off)", nr_off, None),
               ("defaults", (), None)]
    if lib:
        configs += [("the library's canceller alone", nr_off, lib),
                    ("the library's canceller + noise suppression", (), lib)]
    # which library configuration keeps what each of ours must keep
    against = {0: 2, 1: 3}

    def one(tag, audio, settings, loop_db, b_bin):
        sub = os.path.join(folder, f"on-{tag}")
        os.makedirs(sub, exist_ok=True)
        loop = PulseLoop(sub, loop_db)
        t0 = time.monotonic()
        try:
            got, stats = call(kam, sub, far, audio, n, near=near, settings=settings,
                              pulse=loop, a_audio=NONE, b_bin=b_bin)
        finally:
            loop.stop()
        mic = None
        if loop_db is not None:
            mic, _ = read_wav_now(loop.mic_wav)
        return got, mic, time.monotonic() - t0

    ref, _, secs = one("ref", NONE, (), None, None)
    ref_lags = phrase_lags(near, spans, ref)
    alone = onset_levels(ref, spans, ref_lags)
    print(f"onset: {len(spans)} phrases over A's talk (active {ONSET_ECHO_DBFS:.0f} dBFS as "
          f"sent), {ONSET_CALLS} calls per configuration, the loop at 0 dB; the phrase "
          f"alone from a call with no loop and no processing ({secs:.0f} s)")
    print("  alone at A, per phrase [first 100 ms / first 300 ms / whole, dBFS; "
          "correlation of its alignment]:")
    for k, ((a1, a3, aw, _), (_, c, found)) in enumerate(zip(alone, ref_lags)):
        voice, text, quiet = ONSET_PHRASES[k]
        print(f"    {k + 1} {'quiet' if quiet else 'near '} {a1:6.1f} {a3:6.1f} {aw:6.1f}  "
              f"corr {c:.2f}{'' if found else ' (not found)'}  {voice}: {text}")
    results = []
    for ci, (name, settings, b_bin) in enumerate(configs):
        calls = []
        for i in range(ONSET_CALLS):
            got, mic, secs = one(f"{ci}-{i}", DEFAULTS, settings, 0, b_bin)
            lags = phrase_lags(near, spans, got)
            lv = onset_levels(got, spans, lags)
            mic_lags = phrase_lags(near, spans, mic)
            mic_lv = onset_levels(mic, spans, mic_lags)
            # the echo alone at B's microphone: A's talk before the first phrase
            m0 = spans[0][0] + mic_lags[0][0]
            echo_db = active_dbfs(mic[max(0, m0 - int((ONSET_LEAD - 1.5) * RATE)):
                                      m0 - RATE // 4])
            calls.append(lv)
            print(f"  {name}, call {i + 1} ({secs:.0f} s): the echo at B's microphone "
                  f"before the first phrase {echo_db:.1f} dBFS (active)")
            print("    phrase: at A first 100 ms / 300 ms / whole [dB against alone], "
                  "A's level in the 250 ms before it, B's microphone there (the echo) "
                  "[dBFS], its start's lag against phrase 1's")
            for k, ((g1, g3, gw, gb), (a1, a3, aw, _), (d, c, found), m) in enumerate(
                    zip(lv, alone, lags, mic_lv)):
                flags = []
                if g1 - a1 <= -20:
                    flags.append("first 100 ms lost")
                if g3 - a3 <= -20:
                    flags.append("first 300 ms lost")
                if g1 <= -128:
                    flags.append("first 100 ms digital silence")
                elif g1 < -90:
                    flags.append("first 100 ms under -90 dBFS")
                if not found:
                    flags.append(f"not found (corr {c:.2f})")
                print(f"    {k + 1} {'quiet' if ONSET_PHRASES[k][2] else 'near '} "
                      f"{g1 - a1:+6.1f} {g3 - a3:+6.1f} {gw - aw:+6.1f}  "
                      f"({g1:.1f} / {g3:.1f} / {gw:.1f} dBFS)  before {gb:6.1f}  "
                      f"echo {m[3]:6.1f}  slip {(d - lags[0][0]) / RATE * 1000:+5.1f} ms  "
                      f"{'; '.join(flags)}")
        results.append(calls)

    def lost(lv, k, w):
        return lv[k][w] - alone[k][w] <= -20

    print(f"onset summary, {ONSET_CALLS * len(spans)} phrase starts per configuration:")
    print("  configuration | first 100 ms lost (>= 20 dB) | first 300 ms lost | "
          "quiet phrases, whole [dBFS] (alone: " +
          ", ".join(f"{alone[k][2]:.1f}" for k in range(len(spans)) if ONSET_PHRASES[k][2]) +
          ")")
    for (name, _, _), calls in zip(configs, results):
        l1 = sum(lost(lv, k, 0) for lv in calls for k in range(len(spans)))
        l3 = sum(lost(lv, k, 1) for lv in calls for k in range(len(spans)))
        quiet = [f"{lv[k][2]:.1f}" for lv in calls for k in range(len(spans))
                 if ONSET_PHRASES[k][2]]
        print(f"  {name} | {l1} of {ONSET_CALLS * len(spans)} | "
              f"{l3} of {ONSET_CALLS * len(spans)} | {', '.join(quiet)}")
    for ours, theirs in against.items():
        if theirs >= len(results):
            print("  (phrases lost that the library alone keeps: needs "
                  "ORKIV_BENCH_LIB_BIN_DIR)")
            break
        miss = []
        for i, lv in enumerate(results[ours]):
            for k in range(len(spans)):
                if not lost(lv, k, 0):
                    continue
                kept = sum(not lost(o, k, 0) for o in results[theirs])
                if kept:
                    miss.append(f"phrase {k + 1} call {i + 1} (kept in {kept} of "
                                f"{len(results[theirs])} calls)")
        print(f"  first 100 ms lost with {configs[ours][0]} that {configs[theirs][0]} "
              f"keeps: {', '.join(miss) or 'none'}")


def bench_floor(kam, folder, calls=4):
    """Noise reduction "off" (echo cancellation alone), single talk, the
    loop a pure delay and gain (-10 dB): per second from 0 to 10 s, how far
    down the echo is against the same call with no processing."""
    n = 10
    far = speech(n + 1.0, seed=3)
    off, _ = call(kam, os.path.join(folder, "f-none"), far, NONE, n, loop_db=-10)
    ref = per_second(off, n)
    print(f"floor: echo returned without processing [dBFS]:\n  {fmt(ref)}")
    floors, short = [], 0
    for i in range(calls):
        got, stats = call(kam, os.path.join(folder, f"f{i}"), far, DEFAULTS, n, loop_db=-10,
                          settings=(("audio.noise_reduction", "off"),))
        lv = per_second(got, n)
        down = [r - v for r, v in zip(ref, lv)]
        echo = [e["echo"] for e in stats if "echo" in e]
        erle = echo[-1].get("erle_db") if echo else None
        res = rms_dbfs(got[3 * RATE:n * RATE])
        floors.append(res)
        low = [k for k in range(2, n) if down[k] < 40]
        short += bool(low)
        # digital silence is no deep cancellation: B sent nothing then
        silent = [k for k in range(n) if lv[k] < -90]
        print(f"call {i + 1}, noise reduction off [dB down, per second 0-{n - 1}]:\n  {fmt(down)}")
        print(f"  residual 3-{n} s {res:.1f} dBFS; from 2 s on less than 40 dB down: {low}; "
              f"seconds B sent digital silence: {silent}; B's erle_db at the end: {erle}")
        if low or silent:
            # the canceller's own view of the call, one line per statistics event
            print("  B's echo statistics (delay_ms, erle_db, divergent): " + " ".join(
                f"{e.get('delay_ms')}/{e.get('erle_db', float('nan')):.0f}/"
                f"{e.get('divergent', float('nan')):.2f}" for e in echo))
    high = sum(1 for f in floors if f > -75)
    print(f"floor: {short} of {calls} calls have a second from 2 s on less than 40 dB down; "
          f"{high} of {calls} stay above -75 dBFS")


def main():
    what = sys.argv[1:] or ["echo", "noise", "floor", "users"]
    with tempfile.TemporaryDirectory() as folder:
        kam = Kamailio(folder, "primary")
        try:
            if "echo" in what:
                bench_echo(kam, folder)
            if "noise" in what:
                bench_noise(kam, folder)
            if "floor" in what:
                bench_floor(kam, folder)
            if "users" in what:
                bench_users(kam, folder)
            if "pulse" in what:
                bench_pulse(kam, folder)
        finally:
            kam.stop()


if __name__ == "__main__":
    main()
