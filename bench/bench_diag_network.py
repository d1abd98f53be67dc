#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): time from the network test's
start to its last row on loopback, with the real core.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_diag_network.py [rounds]

Each round runs tests/app/e2e_diagnostics "networkTest" (the bridge, the
diagnostics object and the core in one process) against Kamailio and the
local STUN responder, once with the responder answering and once silent;
the program prints the milliseconds from `runNetworkTest()` to the moment no
step runs any more (the QML button calls exactly that). Line registration
is outside the figure. The median of the rounds is quoted."""
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from harness.home import make_home  # noqa: E402
from harness.kamailio import DOMAIN, Kamailio  # noqa: E402
from harness.paths import program  # noqa: E402
from harness.stun_responder import StunResponder  # noqa: E402


def one(tmp, primary, stun, silent, n):
    home = make_home(os.path.join(tmp, f"home{n}"))
    env = dict(os.environ, **home)
    env.update({"QT_QPA_PLATFORM": "offscreen", "LANG": "C.UTF-8", "ORKIV_AUDIO_DRIVER": "null",
                "ORKIV_SIP_LISTEN": "127.0.0.1:0", "ORKIV_NET_INTERFACE": "lo",
                "E2E_SIP_DOMAIN": DOMAIN, "E2E_SIP_PROXY": primary.uri, "E2E_SIP_USER": "bob",
                "E2E_SIP_PASSWORD": "bob-secret", "E2E_STUN": stun.server,
                "E2E_STUN_SILENT": "1" if silent else "0"})
    env.pop("LC_ALL", None)
    out = subprocess.run([str(program("e2e_diagnostics")), "networkTest"], env=env, capture_output=True,
                         text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit(out.stdout + out.stderr)
    return int(re.search(r"NETWORK_MS (\d+)", out.stdout + out.stderr).group(1))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as tmp:
        primary = Kamailio(tmp, "primary")
        try:
            for mode in ("answering", "silent"):
                with StunResponder(*(["silent"] if mode == "silent" else [])) as stun:
                    ms = [one(tmp, primary, stun, mode == "silent", f"{mode}{i}") for i in range(rounds)]
                print(f"network test, STUN {mode}: median {statistics.median(ms)} ms "
                      f"(min {min(ms)}, max {max(ms)}, {rounds} rounds)")
        finally:
            primary.stop()


if __name__ == "__main__":
    main()
