#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): the delay probe's
median against the loop-back driver's delay.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_probe_delay.py [delays...]

For each ORKIV_ECHOLOOP_DELAY_MS (default 60, 120, 240): A (driver "null")
calls B (driver "echoloop", no echo processing) through one Kamailio on
loopback and runs "call.delay_probe"; the four delays and the median are
printed, then the slope of the medians over the configured delays (1 is
expected: the rest of the path stays the same)."""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402


# receive buffers held at their floor, so the path besides the loop stays the
# same from one call to the next
PINNED = {"jitter_buffer": {"ms": "60-60"}, "buffer_ms": "20-40"}


def registered(p, u):
    p.wait(lambda e: e["ev"] == "account.state" and e["account"] == u and
           e["state"] == "registered", 15)


def state(p, st, start):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == st, 10, start)


def measure(kam, folder, delay):
    os.environ["ORKIV_ECHOLOOP_DELAY_MS"] = str(delay)
    a = CorePhone(os.path.join(folder, f"a{delay}"), {"audio": {"driver": "null", **PINNED}})
    b = CorePhone(os.path.join(folder, f"b{delay}"), {"audio": {
        "driver": "echoloop", "echo_cancel": False, "noise_suppression": False,
        "auto_gain": False, **PINNED}})
    try:
        a.call("account.add", account=account("alice", server=kam))
        b.call("account.add", account=account("bob", "bob", server=kam))
        registered(a, "alice")
        registered(b, "bob")
        ma, mb = a.mark(), b.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        inc = state(b, "incoming", mb)
        state(a, "ringing", ma)
        b.call("call.answer", call=inc["call"])
        state(a, "established", ma)
        time.sleep(1.0)
        m = a.mark()
        a.call("call.delay_probe", call=cid)
        done = a.wait(lambda e: e["ev"] == "call.delay_probe" and e["done"], 20, m)
        delays = [e["ms"] for e in a.named("call.delay_probe", m)]
        return delays, done["median_ms"]
    finally:
        a.stop()
        b.stop()


def main():
    delays = [int(x) for x in sys.argv[1:]] or [60, 120, 240]
    with tempfile.TemporaryDirectory() as folder:
        kam = Kamailio(folder, "primary")
        try:
            medians = []
            for d in delays:
                got, median = measure(kam, folder, d)
                medians.append(median)
                print(f"loop {d} ms (+20 ms packet): delays {got}, median {median} ms")
        finally:
            kam.stop()
    n = len(delays)
    mx, my = sum(delays) / n, sum(medians) / n
    var = sum((x - mx) ** 2 for x in delays)
    if var:
        slope = sum((x - mx) * (y - my) for x, y in zip(delays, medians)) / var
        print(f"slope {slope:.3f}, offset {my - slope * mx:.1f} ms")


if __name__ == "__main__":
    main()
