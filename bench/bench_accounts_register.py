#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): registrations per
second through the real core, and the failover time.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_accounts_register.py [rounds]

Registrations: one core adds 50 accounts at once ("account.add" for each,
one Kamailio with 50 digest users); the figure is 50 divided by the time
from the first command to the last "registered" state. Every registration
is a full exchange (REGISTER, 401, REGISTER with credentials, 200).

Failover: one account on a primary and a backup; the primary is paused
and the account asked to register; the figure is the time from the first
unanswered REGISTER (seen by a UDP tap in front of the primary) to the
"account.server" event that moves the line to the backup."""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, SipTap, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402

ACCOUNTS = 50


def registrations(tmp, round_no):
    users = {f"u{i:02d}": f"u{i:02d}-secret" for i in range(ACCOUNTS)}
    k = Kamailio(tmp, f"bench{round_no}", users=users)
    try:
        with CorePhone(os.path.join(tmp, f"reg{round_no}")) as ph:
            t0 = time.monotonic()
            for user in users:
                ph.send("account.add", account=account(user, user, server=k))
            done = set()
            last = t0
            while len(done) < ACCOUNTS:
                ev = ph.wait(lambda e: e["ev"] == "account.state" and
                             e["state"] == "registered" and e["account"] not in done, 30)
                done.add(ev["account"])
                last = ev["_t"]
            return ACCOUNTS / (last - t0)
    finally:
        k.stop()


def failover(tmp, round_no):
    primary = Kamailio(tmp, f"fprimary{round_no}")
    backup = Kamailio(tmp, f"fbackup{round_no}")
    try:
        with SipTap(primary) as tap, CorePhone(os.path.join(tmp, f"fo{round_no}")) as ph:
            ph.call("account.add", account=account(server=tap.uri, proxy2=backup.uri))
            ph.wait(lambda e: e["ev"] == "account.state" and e.get("primary_registered") and
                    e.get("backup_registered"))
            primary.pause()
            try:
                sent = len(tap.requests())
                mark = ph.mark()
                ph.send("account.register", account="alice")
                moved = ph.wait(lambda e: e["ev"] == "account.server", 10, start=mark)
                return (moved["_t"] - tap.requests()[sent].t) * 1000
            finally:
                primary.resume()
    finally:
        primary.stop()
        backup.stop()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory() as tmp:
        rates = [registrations(tmp, i) for i in range(rounds)]
        times = [failover(tmp, i) for i in range(rounds)]
    print(f"registrations of {ACCOUNTS} accounts against one Kamailio: "
          f"median {statistics.median(rates):.0f}/s (rounds: "
          + ", ".join(f"{r:.0f}" for r in rates) + ")")
    print(f"failover to the backup after the first unanswered REGISTER: "
          f"median {statistics.median(times):.0f} ms (rounds: "
          + ", ".join(f"{t:.0f}" for t in times) + ")")


if __name__ == "__main__":
    main()
