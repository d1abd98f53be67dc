#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): what the echo
processing sends to the far end in real calls through the loop-back driver.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_echo_calls.py [echo] [noise] [floor]
      [users]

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
  0 dB after 10 s (the echo path changes); music at -45 dBFS in B's room
  while nobody talks. Printed per second: what A receives with no
  processing and with the defaults, the seconds in which the defaults
  return more echo than no processing (1 dB allowed), and the seconds from
  2 s after A starts that are not 40 dB down.
- floor: the loop at -10 dB, A talks; B with no processing, then four
  calls with "audio.noise_reduction" "off" (echo cancellation without
  noise suppression). Printed per call: how far down the echo is, second
  by second from 0 to 10 s, the seconds from 2 s on that are not 40 dB
  down, and the residual from 3 s on.
"""
import array
import math
import os
import random
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402
from media_helpers import rms_dbfs, speech  # noqa: E402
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
         step=None):
    """A's recording of what B sent while A played far."""
    os.makedirs(folder, exist_ok=True)
    src = os.path.join(folder, "far.wav")
    write_wav(src, far)
    out = os.path.join(folder, "a-heard.wav")
    b_opts = {"driver": "echoloop", **b_audio}
    if near is not None:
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
        "driver": "aufile", "source": src, "player": out}})
    b = CorePhone(os.path.join(folder, "b"), {"stats_interval": 1, "audio": b_opts})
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


def music(seconds, dbfs, seed=3):
    """Chords of harmonic notes held half a second each, with a vibrato and
    a slow swell, never silent (as the echo unit tests' music)."""
    rng = random.Random(seed)
    scale = [196.0, 220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0]
    n = int(seconds * RATE)
    raw, ph, hz = [], [[0.0] * 6 for _ in range(3)], [0.0, 0.0, 0.0]
    for i in range(n):
        if i % 24000 == 0:
            root = scale[int(rng.random() * 8) % 8]
            hz = [root, root * 1.26, root * 1.5]
        t = i / RATE
        vib = 1 + 0.003 * math.sin(2 * math.pi * 5.5 * t)
        x = 0.0
        for k in range(3):
            for h in range(6):
                ph[k][h] += 2 * math.pi * hz[k] * (h + 1) * vib / RATE
                x += math.sin(ph[k][h]) / (h + 1)
        raw.append(x * (1 + 0.3 * math.sin(2 * math.pi * 0.4 * t)))
    rms = math.sqrt(sum(v * v for v in raw) / n)
    k = 32768 * 10 ** (dbfs / 20) / rms
    return array.array("h", (max(-32768, min(32767, int(v * k))) for v in raw))


def jump(levels):
    """The first second at least 10 dB over the one before (from 2 s on)."""
    for k in range(2, len(levels)):
        if levels[k] > levels[k - 1] + 10:
            return k
    return 0


def bench_users(kam, folder):
    n = 24
    quiet = array.array("h", (v // 20 for v in speech(8.0, seed=5)))
    talk = speech(float(n), seed=3)
    cases = (
        ("near speech first", array.array("h", bytes(2 * 8 * RATE)) + talk[:16 * RATE],
         quiet, 0, None, 8),
        ("a path step -20 -> 0 dB at 10 s", talk, None, -20, (10, 0), 0),
        ("music at -45 dBFS", array.array("h", bytes(2 * n * RATE)), music(n + 2, -45),
         None, None, None),
    )
    for name, far, near, loop_db, step, far_from in cases:
        tag = name.split()[0] + name.split()[1]
        res = {}
        for label, audio in (("none", NONE), ("defaults", DEFAULTS)):
            got, stats = call(kam, os.path.join(folder, f"u-{tag}-{label}"), far, audio, n,
                              near=near, loop_db=loop_db, step=step)
            res[label] = per_second(got, n)
            echo = [e["echo"] for e in stats if "echo" in e]
            if echo:
                res["pct"] = echo[-1].get("agc_voice_pct")
        ref, got = res["none"], res["defaults"]
        if step is not None:
            # the step comes after B's source ran 10 s, which is not at
            # the same second of A's recording in two calls: the seconds
            # are compared from each call's step on
            shift = jump(got) - jump(ref)
            if shift > 0:
                got = got[shift:] + [got[-1]] * shift
            elif shift < 0:
                got = [got[0]] * -shift + got[:shift]
            print(f"  (the calls' seconds aligned at the step: {shift:+d} s)")
        print(f"{name}, received per second [dBFS]:")
        print(f"  none     {fmt(ref)}")
        print(f"  defaults {fmt(got)}")
        print(f"  agc_voice_pct with the defaults: {res.get('pct')}")
        if far_from is None:
            print(f"  louder than unprocessed by at most {max(g - r for g, r in zip(got[1:], ref[1:])):.1f} dB")
            continue
        down = [r - g for r, g in zip(ref, got)]
        print(f"  dB down  {fmt(down)}")
        over = [k for k in range(far_from, n) if got[k] > ref[k] + 1]
        short = [k for k in range(far_from + 2, n) if down[k] < 40]
        print(f"  seconds with more echo than unprocessed (+1 dB): {over}; "
              f"from 2 s on less than 40 dB down: {short}")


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
        finally:
            kam.stop()


if __name__ == "__main__":
    main()
