#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): how long a blind
transfer takes to reach the target.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_calls_transfer.py [runs]

Three cores registered on one Kamailio on loopback: A calls B, B answers,
A sends "call.transfer" to carol; the figure is the median time from that
command to C's "incoming" state (C rings for the call B places for the
REFER), over 20 runs by default. C then rejects, so A's call stays and the
next run starts from it."""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402
from bench_calls import registered  # noqa: E402


def state(p, word, start, pred=lambda e: True):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == word and pred(e),
                  10, start)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as tmp:
        k = Kamailio(tmp, "bench")
        try:
            with CorePhone(os.path.join(tmp, "a")) as a, \
                    CorePhone(os.path.join(tmp, "b")) as b, \
                    CorePhone(os.path.join(tmp, "c")) as c:
                for p, u in ((a, "alice"), (b, "bob"), (c, "carol")):
                    assert p.call("account.add", account=account(u, u, server=k))["ok"]
                    registered(p, u)
                ma, mb = a.mark(), b.mark()
                ab = a.call("call.dial", to="bob")["data"]["call"]
                inc = state(b, "incoming", mb)
                assert b.call("call.answer", call=inc["call"])["ok"]
                state(a, "established", ma)
                times = []
                for _ in range(runs):
                    ma, mc = a.mark(), c.mark()
                    t0 = time.monotonic()
                    a.send("call.transfer", call=ab, to="carol")
                    ring = state(c, "incoming", mc)
                    times.append(ring["_t"] - t0)
                    assert c.call("call.hangup", call=ring["call"], code=486)["ok"]
                    a.wait(lambda e: e["ev"] == "call.transfer_failed", 10, ma)
                print(f"call.transfer to ringing at the target: median "
                      f"{statistics.median(times) * 1000:.1f} ms over {runs} "
                      f"(min {min(times) * 1000:.1f}, max {max(times) * 1000:.1f})")
        finally:
            k.stop()


if __name__ == "__main__":
    main()
