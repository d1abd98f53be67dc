#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): the core's memory around the
first sync of a large company book, with the provider fake.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_contacts_memory.py \
      [contacts]

Two first syncs of 20,000 contacts (by default), in pages of 500: a
company book on the server fetched by a phone whose book is empty, and a
phone's own book (imported, not synced yet) handed over to the server as
imports and fetched back. The figures are the resident memory of the
core's process (orkiv-core-cli: the core and the tool that prints its
events, which keeps no event), from /proc:
- idle before the sync: the phone active, its book loaded;
- the peak during the sync (VmHWM);
- after the sync: once the book is on disk and the core has been idle for
  3 s;
- a fresh start on that data folder: the book loaded, idle for 3 s;
and the "contacts.changed" events of the sync (each the whole book): how
many, and their bytes.

The figure set for a 20,000-contact book: after the sync the core holds at
most 1.25 times what a fresh start on the same book holds. The script says
whether it does.
"""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
sys.path.insert(0, HERE)

from bench_contacts_start import LightReader  # noqa: E402

SETTLE = 3.0        # [s] idle before a figure
GOAL = 1.25         # after the sync / a fresh start on the same book


def status(pid, key):
    """A figure of /proc/<pid>/status [MB]."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def company(i):
    return {"id": f"c{i:06d}", "book": "company", "first_name": f"Person{i:05d}",
            "last_name": f"Surname{i % 977}", "company": f"Company {i % 311} Ltd",
            "title": "Account manager", "department": "Sales",
            "note": "Met at the trade fair; prefers calls after 10.",
            "phones": [{"id": f"p_{i:06d}", "type": "work",
                        "number": f"+1514{200 + i // 10000:03d}{i % 10000:04d}",
                        "ext": "", "label": ""}],
            "primary_phone": f"p_{i:06d}",
            "emails": [{"id": f"e_{i:06d}", "type": "work",
                        "address": f"person{i}@example.com"}],
            "tags": ["customer"], "favorite": False}


def settled(phone, what):
    """Waits until the store has no write under way, then SETTLE seconds."""
    data = phone.data_dir
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if not [n for n in os.listdir(data) if n.endswith(".tmp")]:
            break
        time.sleep(0.1)
    time.sleep(SETTLE)
    return status(phone.proc.pid, "VmRSS")


def first_sync(tmp, name, n, handover):
    """One first sync: (seconds, idle, peak, after, fresh, (events, their
    MB)) [s, MB]."""
    from core_phone import ActivePhone
    from harness.provider import ProviderFake

    class Phone(LightReader, ActivePhone):
        wait_timeout = 600.0

    provider = ProviderFake(os.path.join(tmp, name))
    try:
        provider.configure()
        server = [] if handover else [company(i) for i in range(n)]
        seq = provider.contacts(contacts=server,
                                books=[{"id": "company", "writable": False}],
                                page=500)["seq"]
        phone = Phone(os.path.join(tmp, name, "p"), provider, {"log_level": "info"})
        try:
            if handover:
                chunk = n // 20
                for start in range(0, n, chunk):
                    own = [dict(company(i), book="personal") for i in range(start, start + chunk)]
                    for c in own:
                        for k in ("id", "phones", "emails", "primary_phone"):
                            c.pop(k)
                        c["phones"] = [{"type": "work", "number": f"+1514555{start:04d}"}]
                        c["first_name"] += " Own"
                    r = phone.call("contacts.import", contacts=own, timeout=600)
                    assert r["ok"], r
            idle = settled(phone, "idle")
            m = phone.mark()
            t0 = time.monotonic()
            phone.sync(contacts_seq=seq)
            phone.wait_event("log", lambda e: " contacts, seq " in e["msg"], since=m,
                             timeout=600)
            took = time.monotonic() - t0
            told = phone.named("contacts.changed", m)
            events = (len(told), sum(e["size"] for e in told) / 1e6)
            peak = status(phone.proc.pid, "VmHWM")
            after = settled(phone, "after")
            listed = phone.call("contacts.list", timeout=60)
            assert listed["ok"], listed
        finally:
            phone.stop(120)

        phone.restart()
        try:
            assert phone.call("contacts.list", timeout=60)["ok"]
            fresh = settled(phone, "fresh")
        finally:
            phone.stop(120)
    finally:
        provider.stop()

    return took, idle, peak, after, fresh, events


def main():
    n = int(next((a for a in sys.argv[1:] if not a.startswith("--")), 20000))
    with tempfile.TemporaryDirectory(prefix="orkiv-bench-memory-") as tmp:
        for name, handover in (("fetched", False), ("handed over", True)):
            took, idle, peak, after, fresh, events = first_sync(tmp, name, n, handover)
            print(f"first sync of {n} contacts ({name}), pages of 500: {took:.1f} s, "
                  f"{events[0]} \"contacts.changed\" of {events[1]:.0f} MB in all")
            print(f"  core idle before the sync      {idle:7.1f} MB")
            print(f"  peak during the sync           {peak:7.1f} MB")
            print(f"  after the sync, idle           {after:7.1f} MB")
            print(f"  fresh start on that book, idle {fresh:7.1f} MB")
            ratio = after / fresh if fresh else 0
            print(f"  after the sync / fresh start   {ratio:7.2f} (goal: at most {GOAL}) "
                  f"{'met' if ratio <= GOAL else 'NOT met'}", flush=True)


if __name__ == "__main__":
    main()
