#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): the time from
CoreBridge::dial to the call's row in state "established", with the real
core behind the bridge and an orkiv-core-cli far end that answers as soon
as the call arrives, both registered on one Kamailio on loopback.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_bridge_dial.py [calls]

Prints the median, minimum and maximum over the calls (20 by default), as
measured inside e2e_bridge_calls (its dialTimings step)."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from harness.home import make_home  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402
from test_bridge_calls import bridge_calls_env  # noqa: E402

BIN = os.environ.get("ORKIV_BIN_DIR", os.path.join(HERE, "..", "build", "bin"))


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as tmp:
        kam = Kamailio(tmp, "primary")
        try:
            env = bridge_calls_env(make_home(os.path.join(tmp, "home")), kam.uri)
            env["E2E_DIAL_ROUNDS"] = str(calls)
            proc = subprocess.run([os.path.join(BIN, "e2e_bridge_calls"), "dialTimings"], env=env,
                                  capture_output=True, text=True, timeout=60 + 5 * calls)
        finally:
            kam.stop()
    lines = [l for l in proc.stdout.splitlines() if "dial to established" in l]
    if proc.returncode != 0 or not lines:
        sys.exit(proc.stdout + proc.stderr)
    print(lines[0].split("QINFO  :", 1)[-1].strip())


if __name__ == "__main__":
    main()
