#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): how long ten text-message
mailboxes take to be connected again after the provider restarts.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_sms_reconnect.py [rounds]

A signed-in core holds ten open mailbox sockets on the provider fake; the
fake is stopped (every socket drops) and started again on the same port a
moment later. The figure runs from the restart to the "sms.state" in which
all ten are connected again: the reconnect backoff (1, 2, 4... s from the
drop) sets it, so it is quoted with the time the fake was away."""
import os
import json
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from harness.provider import ProviderFake  # noqa: E402
from sms_phone import mailbox, signed_phone  # noqa: E402

BOXES = [mailbox(f"1514555{1000 + i}") for i in range(10)]
AWAY = 0.5     # the fake is down this long [s]


def start_fake(workdir, port):
    argv = ["/usr/bin/python3", os.path.join(HERE, "..", "tests", "harness", "provider_fake.py"),
            "--http-port", str(port)]
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    proc.stdout.readline()
    return proc


def all_up(e):
    return e["ev"] == "sms.state" and len(e["mailboxes"]) == 10 and \
        all(b["connected"] for b in e["mailboxes"])


def round_once(tmp, n):
    fake = ProviderFake(os.path.join(tmp, f"f{n}"), tls=False)
    phone = signed_phone(os.path.join(tmp, f"p{n}"), fake, BOXES)
    try:
        phone.wait(all_up, timeout=20)
        port = fake.http_port
        fake.stop()
        time.sleep(AWAY)
        proc = start_fake(tmp, port)
        t0 = time.monotonic()
        # the new fake knows nothing yet: the sign-in and the mailboxes again
        fake.proc = proc
        fake.configure()
        with open(os.path.join(tmp, f"p{n}", "iam.json")) as f:
            fake.sms(signin=json.load(f)["refresh_token"], mailboxes=BOXES)
        mark = phone.mark()
        up = phone.wait(all_up, timeout=60, start=mark)
        return up["_t"] - t0
    finally:
        phone.stop()
        fake.stop()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory() as tmp:
        times = [round_once(tmp, n) for n in range(rounds)]
    print(f"reconnect of 10 mailboxes after a {AWAY} s outage: median "
          f"{statistics.median(times):.2f} s (rounds: "
          + ", ".join(f"{t:.2f}" for t in times) + ")")


if __name__ == "__main__":
    main()
