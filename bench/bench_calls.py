#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): call set-up times
and the CPU cost of one established Opus call in the real core.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_calls.py [calls] [seconds]

Set-up: two cores registered on one Kamailio on loopback, A dials B 50
times; B answers at once when its "incoming" state arrives. Figures: the
median time from "call.dial" sent to B's "incoming" state (the 180 Ringing
that B sends at that moment) and to A's "established" state.

CPU: one call established with Opus; the caller's process CPU time
(user + system, /proc/<pid>/stat) over 30 s, divided by 30 s of the plain
Opus encode + decode cost measured by bench_media_stream's
BM_OpusFloorPerSecond (the codec floor).

The CPU of a secure call against a plain one (both cores, SRTP and
DTLS-SRTP) is measured by bench_calls_secure.py, which shares this file's
helpers."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402

BIN = os.environ.get("ORKIV_BIN_DIR", os.path.join(HERE, "..", "build", "bin"))


def registered(p, u):
    p.wait(lambda e: e["ev"] == "account.state" and e["account"] == u and
           e["state"] == "registered", 15)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def codec_floor_ns():
    out = subprocess.run([os.path.join(BIN, "bench_media_stream"),
                          "--benchmark_filter=BM_OpusFloorPerSecond",
                          "--benchmark_format=json"], capture_output=True, text=True,
                         check=True).stdout
    b = json.loads(out)["benchmarks"][0]
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["cpu_time"] * scale


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    with tempfile.TemporaryDirectory() as tmp:
        k = Kamailio(tmp, "bench")
        try:
            with CorePhone(os.path.join(tmp, "a")) as a, CorePhone(os.path.join(tmp, "b")) as b:
                assert a.call("account.add", account=account("alice", server=k))["ok"]
                assert b.call("account.add", account=account("bob", "bob", server=k))["ok"]
                registered(a, "alice")
                registered(b, "bob")
                ring, est = [], []
                for _ in range(calls):
                    ma, mb = a.mark(), b.mark()
                    t0 = time.monotonic()
                    cid = a.call("call.dial", to="bob")["data"]["call"]
                    inc = b.wait(lambda e: e["ev"] == "call.state" and
                                 e["state"] == "incoming", 10, mb)
                    ring.append(inc["_t"] - t0)
                    b.send("call.answer", call=inc["call"])
                    e = a.wait(lambda e: e["ev"] == "call.state" and
                               e["state"] == "established", 10, ma)
                    est.append(e["_t"] - t0)
                    a.call("call.hangup", call=cid)
                    b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, mb)

                ma, mb = a.mark(), b.mark()
                cid = a.call("call.dial", to="bob")["data"]["call"]
                inc = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, mb)
                b.call("call.answer", call=inc["call"])
                a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, ma)
                time.sleep(1.0)
                c0, t0 = cpu_seconds(a.proc.pid), time.monotonic()
                time.sleep(seconds)
                c1, t1 = cpu_seconds(a.proc.pid), time.monotonic()
                a.call("call.hangup", call=cid)
        finally:
            k.stop()

    floor = codec_floor_ns() * (t1 - t0) / 1e9
    fig = {
        "dial_to_180_ms_median": round(statistics.median(ring) * 1000, 2),
        "dial_to_established_ms_median": round(statistics.median(est) * 1000, 2),
        "calls": calls,
        "cpu_s_per_call": round(c1 - c0, 3),
        "window_s": round(t1 - t0, 2),
        "cpu_pct_of_one_core": round((c1 - c0) / (t1 - t0) * 100, 2),
        "codec_floor_s": round(floor, 4),
        "x_floor": round((c1 - c0) / floor, 2) if floor else None,
    }
    print(json.dumps(fig, indent=1))
    out = os.path.join(os.environ.get("ORKIV_ARTIFACT_DIR", BIN), "bench_calls.json")
    with open(out, "w") as f:
        json.dump(fig, f, indent=1)


if __name__ == "__main__":
    main()
