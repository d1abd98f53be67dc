#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): the delay the
"fixed" jitter buffer and the "neteq" receive engine add, as ratios to
"off", under relay profiles.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_jitter_delay.py \\
      [--seconds 8] [--types off,fixed,neteq]

Set-up: two cores through Kamailio with a UDP relay in the media path
(tests/harness/rtp_relay.py). A plays 1 kHz chirps, one every 500 ms; B's
"echoloop" driver sends back what it hears; A records. The round trip of
each chirp is the time of its onset in the recording modulo the chirp
period (the source and the player start together), so it is read without
any clock shared with the cores. Printed per profile and type: the median
round trip [ms] over the last half of the call, the share of chirps that
came back, and the ratio of each type's round trip to "off" (both cores
run the type: the round trip crosses two receive paths).
"""
import argparse
import os
import sys
import tempfile
import time

from bench_calls import BIN  # noqa: F401  (sets up sys.path for tests/)

from harness.kamailio import Kamailio  # noqa: E402
from test_calls_basic import read_wav_now  # noqa: E402
from test_media_jitter import chirps, onsets, relayed_call  # noqa: E402

PERIOD = 0.5
PROFILES = {
    "clean": {},
    "jitter 0-60 ms": {"delay_ms": (0, 60)},
    "jitter 0-60 ms, swaps": {"delay_ms": (0, 60), "swap": 0.1},
}


def round_trip(kam, folder, jb_type, profile, seconds):
    with relayed_call((kam, None), folder, jb_type, seed=11,
                      source=chirps(PERIOD, seconds=PERIOD)) as (a, cid, relay, out):
        for d in ("a2b", "b2a"):
            for k, v in profile.items():
                setattr(relay.profile(d), k, v)
        time.sleep(seconds)
        samples, rate = read_wav_now(out)
    times = onsets(samples, rate)
    late = [t for t in times if t > seconds / 2]
    rts = sorted(1000 * (t % PERIOD) for t in late)
    expected = seconds / 2 / PERIOD
    return (rts[len(rts) // 2] if rts else float("nan")), len(late) / expected


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--types", default="off,fixed,neteq")
    args = ap.parse_args()
    types = args.types.split(",")
    with tempfile.TemporaryDirectory() as tmp:
        kam = Kamailio(os.path.join(tmp, "kamailio"))
        try:
            for i, (name, profile) in enumerate(PROFILES.items()):
                res = {}
                for t in types:
                    # (no blank in the folder: the player file is a
                    # configuration value)
                    res[t] = round_trip(kam, os.path.join(tmp, f"p{i}-{t}"), t, profile,
                                        args.seconds)
                base = res.get("off", (None,))[0]
                for t, (ms, share) in res.items():
                    ratio = f"{ms / base:.2f}" if base else "-"
                    print(f"{name:24s} {t:6s} round trip {ms:6.1f} ms "
                          f"(chirps back {share:.0%}), ratio to off {ratio}")
        finally:
            kam.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
