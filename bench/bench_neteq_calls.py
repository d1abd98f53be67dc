#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): the NetEq receive
engine against the receiver's own "fixed" buffer in calls through the UDP
relay, and what the engine costs the core thread.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_neteq_calls.py \\
      [--seconds 10] [--profiles clean,j20,j40,j80,l1,l5]

Set-up: A ("fixed") plays a 1 kHz tone to B through the relay; B runs
with the type under test and records. Printed per profile and type: B's
buffer delay from "call.stats" (`jb_delay_ms`, mean over the call's second
half), the share of flawed 10 ms blocks in B's recording (wrong level or a
click: what a listener hears as damage, for either type), NetEq's own
`expand_pct` (mean) and `interruptions` where it runs, and the CPU time of
B's core thread per second of call (the thread that receives RTP: with
"fixed" it also decodes every packet; with "neteq" decoding moves to the
player thread).
"""
import argparse
import os
import sys
import tempfile
import time

from bench_calls import BIN  # noqa: F401  (sets up sys.path for tests/)

from harness.kamailio import Kamailio  # noqa: E402
from media_helpers import first_loud, tone_blocks  # noqa: E402
from test_calls_basic import read_wav_now  # noqa: E402
from test_media_jitter import relayed_pair  # noqa: E402
from test_neteq_calls import tone_file  # noqa: E402

PROFILES = {
    "clean": {},
    "j20": {"delay_ms": (0, 20)},
    "j40": {"delay_ms": (0, 40)},
    "j80": {"delay_ms": (0, 80)},
    "l1": {"loss": 0.01},
    "l5": {"loss": 0.05},
}
TICK = os.sysconf("SC_CLK_TCK")


def core_thread_cpu_s(pid):
    """CPU time [s] of the process's busiest unnamed thread other than the
    main one: the core thread (the media threads carry names)."""
    best = 0
    name = None
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            stat = f.read()
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        if name is None:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        if int(tid) == pid or comm != name:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        best = max(best, int(fields[11]) + int(fields[12]))
    return best / TICK


def run(kam, folder, jb_type, profile, seconds):
    src = tone_file(folder)
    out = os.path.join(folder, "b-heard.wav")
    a = {"driver": "aufile", "source": src, "player": os.path.join(folder, "a.wav")}
    b = {"driver": "aufile", "source": src, "player": out,
         "jitter_buffer": {"type": jb_type}}
    with relayed_pair((kam, None), a, b, folder, seed=3) as (pa, pb, cid, bcid, relay):
        for k, v in profile.items():
            setattr(relay.profile("a2b"), k, v)
        cpu0, t0 = core_thread_cpu_s(pb.proc.pid), time.monotonic()
        time.sleep(seconds)
        cpu = (core_thread_cpu_s(pb.proc.pid) - cpu0) / (time.monotonic() - t0)
        evs = [e for e in pb.named("call.stats") if e["call"] == bcid]
        samples, rate = read_wav_now(out)
    half = evs[len(evs) // 2:] or evs
    mean = (lambda k: sum(e.get(k, 0) for e in half) / len(half)) if half else (lambda k: 0)
    start = first_loud(samples)
    flawed, _, n = tone_blocks(samples[start + rate:], rate, 1000) if start else (0, 0, 1)
    return {"delay": mean("jb_delay_ms"), "flawed": flawed / max(n, 1),
            "expand": mean("expand_pct") if "expand_pct" in evs[-1] else None,
            "interruptions": evs[-1].get("interruptions"), "cpu": cpu}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--profiles", default=",".join(PROFILES))
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        kam = Kamailio(os.path.join(tmp, "kamailio"))
        try:
            for i, name in enumerate(args.profiles.split(",")):
                for t in ("fixed", "neteq"):
                    r = run(kam, os.path.join(tmp, f"p{i}-{t}"), t, PROFILES[name],
                            args.seconds)
                    extra = (f", expand {r['expand']:.2f} %, interruptions "
                             f"{r['interruptions']}" if r["expand"] is not None else "")
                    print(f"{name:6s} {t:6s} delay {r['delay']:6.1f} ms, flawed "
                          f"{r['flawed']:6.1%}, core thread {1000 * r['cpu']:5.1f} ms/s"
                          f"{extra}", flush=True)
        finally:
            kam.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
