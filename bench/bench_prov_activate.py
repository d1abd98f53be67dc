#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): time from "prov.start" to the
"active" provisioning state against the provider fake.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_prov_activate.py [rounds]

Two enrolments per round, each with a fresh core and data folder:
- pairing code: the core asks for a code, the fake's administrator claims it
  as soon as it exists, the core sees the claim at its next poll (the fake
  asks for one poll a second) and enrols;
- activation key: the key is sent as soon as the first code is shown.
The figure runs from the command to the "prov.state" event "active" (which
follows the first configuration); the median of the rounds is quoted."""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from harness.corecli import CoreProcess  # noqa: E402
from harness.provider import ProviderFake  # noqa: E402

CONFIG = {"revision": "r1", "accounts": []}


class TimedCore(CoreProcess):
    def _stamp(self, ev):
        ev["_t"] = time.monotonic()


def core(tmp, name):
    return TimedCore(os.path.join(tmp, name), {
        "data_dir": os.path.join(tmp, name, "data"), "log_level": "info",
        "sip_listen": "127.0.0.1:0", "audio": {"driver": "null"}}, name)


def activate(provider, tmp, name, with_key):
    c = core(tmp, name)
    try:
        t0 = time.monotonic()
        c.send("prov.start", url=provider.http_url)
        c.wait_event("prov.pairing", timeout=10)
        if with_key:
            c.send("prov.enroll", token="KEY-1234")
        else:
            provider.claim()
        active = c.wait_event("prov.state", lambda e: e["state"] == "active", timeout=20)
        return (active["_t"] - t0) * 1000
    finally:
        c.stop()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as tmp:
        provider = ProviderFake(tmp, tls=False)
        try:
            provider.configure(config=CONFIG, etag="r1", pairing_poll_interval=1)
            paired = [activate(provider, tmp, f"pair{i}", False) for i in range(rounds)]
            keyed = [activate(provider, tmp, f"key{i}", True) for i in range(rounds)]
        finally:
            provider.stop()
    print(f"prov.start to active, pairing code claimed at once: median {statistics.median(paired):.0f} ms "
          f"(rounds: {', '.join(f'{v:.0f}' for v in paired)})")
    print(f"prov.start to active, activation key: median {statistics.median(keyed):.0f} ms "
          f"(rounds: {', '.join(f'{v:.0f}' for v in keyed)})")


if __name__ == "__main__":
    main()
