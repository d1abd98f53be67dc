#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): what locating the
server in DNS (RFC 3263) costs a registration, against the same Kamailio
given as a literal address.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_sip_locate.py [rounds]

One core adds 50 accounts at once; the figure is the time from the first
"account.add" to the last "registered" state. "literal": every account has
the Kamailio as outbound proxy (127.0.0.1:port). "srv": no proxy and no
transport; the domain is found through the tests' DNS fake (NAPTR, then the
SRV records of each transport, then the target's address record). Also the
time of one account alone, both ways."""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.dnsfake import DnsFake  # noqa: E402
from harness.kamailio import DOMAIN, Kamailio  # noqa: E402

ACCOUNTS = 50


def register_all(tmp, name, k, dns, users, literal):
    with CorePhone(os.path.join(tmp, name), {"dns_servers": [dns.address_text]}) as ph:
        t0 = time.monotonic()
        for user in users:
            acc = account(user, user, server=k if literal else None)
            ph.send("account.add", account=acc)
        done = set()
        last = t0
        while len(done) < len(users):
            ev = ph.wait(lambda e: e["ev"] == "account.state" and
                         e["state"] == "registered" and e["account"] not in done, 30)
            done.add(ev["account"])
            last = ev["_t"]
        return (last - t0) * 1000


def round_(tmp, n):
    users = {f"u{i:02d}": f"u{i:02d}-secret" for i in range(ACCOUNTS)}
    k = Kamailio(tmp, f"bench{n}", users=users)
    dns = DnsFake()
    try:
        dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, k.port, f"sip1.{DOMAIN}")
        dns.a(f"sip1.{DOMAIN}", "127.0.0.1")
        one = list(users)[:1]
        return (register_all(tmp, f"l{n}", k, dns, users, True),
                register_all(tmp, f"s{n}", k, dns, users, False),
                register_all(tmp, f"l1{n}", k, dns, one, True),
                register_all(tmp, f"s1{n}", k, dns, one, False))
    finally:
        dns.close()
        k.stop()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory() as tmp:
        res = [round_(tmp, i) for i in range(rounds)]
    lit, srv, lit1, srv1 = (statistics.median(r[i] for r in res) for i in range(4))
    print(f"{ACCOUNTS} registrations, literal address: median {lit:.0f} ms")
    print(f"{ACCOUNTS} registrations, located by NAPTR/SRV: median {srv:.0f} ms "
          f"(ratio {srv / lit:.2f})")
    print(f"one registration: literal {lit1:.1f} ms, located {srv1:.1f} ms "
          f"(ratio {srv1 / lit1:.2f})")


if __name__ == "__main__":
    main()
