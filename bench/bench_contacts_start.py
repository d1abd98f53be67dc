#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): a large personal address book
in the real core (orkiv-core-cli), without a provider.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_contacts_start.py \
      [contacts] [rounds] [--sync] [--pending]

Default 20,000 contacts of about 540 bytes each in "contacts.json".
- import: the book is built by 20 "contacts.import" commands of 1/20 of the
  contacts each, one after the other; the figure is the total time from the
  first command to the last result;
- start: a core started on that data folder, from the process start to
  "core.ready" and to the answer of a "call.list" sent right after it (the
  same for an empty folder gives the floor);
- change: one "contacts.save" renaming a contact, from the command to its
  result and to the "contacts.changed" that follows, the core's processor
  time for it and the bytes it wrote to files (its write count from /proc
  minus what it printed), the median of the rounds; then "contacts.list"
  with the book loaded, its answer and the core's processor time for it;
- sync (with --sync): the first sync of that book, once loaded, with the
  provider fake
  (its contacts handed over as imports, 500 a post, then fetched back),
  then a fetch of 200 contacts edited on the server, then 20 local edits
  sent one after the other, with a "call.list" sent every 20 ms meanwhile:
  each phase's duration and the slowest and median answer.
- pending (with --pending): the state a quit leaves during the first sync
  of that book (every contact queued as an import, the provider's answer to
  the first post not yet in): a core started on it as the application
  starts it (after "core.ready", "contacts.list" and "chat.list", then
  "call.list"), to "core.ready", to the answer of "call.list" and to that
  of "contacts.list" (the book loaded); the same for the synced book.
The times are the core's answers as this script reads them; the core's
processor time (/proc) is its own share.
"""
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from harness.corecli import CoreCli  # noqa: E402


class LightReader:
    """Reads the core's events stamped with their arrival, without decoding
    the large ones named in LIGHT ("contacts.changed" carries the whole book
    each time): the script then keeps up with the core, and a late answer is
    the core's, not this reader's."""

    LIGHT = ("contacts.changed",)

    def _init_io(self):
        super()._init_io()
        self.printed = 0

    def _read(self):
        """Reads the pipe a megabyte at a time; a light event's bytes are
        counted and skipped as they come, never gathered into one object
        (an 11 MB object per event costs this process more than the core
        takes to print it)."""
        prefixes = [b'{"ev":"%s"' % n.encode() for n in self.LIGHT]
        longest = max(len(p) for p in prefixes)
        fd = self.proc.stdout.fileno()
        head = b""      # the start of a line not yet known to be light
        light = None    # the light event being skipped: [name, size]
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            self.printed += len(chunk)
            pos = 0
            while pos < len(chunk):
                nl = chunk.find(b"\n", pos)
                end = nl if nl >= 0 else len(chunk)
                if light:
                    light[1] += end - pos
                else:
                    head += chunk[pos:end]
                    if len(head) >= longest or nl >= 0:
                        name = next((n for n, p in zip(self.LIGHT, prefixes)
                                     if head.startswith(p)), None)
                        if name:
                            light = [name, len(head)]
                            head = b""
                if nl < 0:
                    break
                pos = nl + 1
                if light:
                    self._event({"ev": light[0], "size": light[1] + 1})
                    light = None
                    continue
                line, head = head, b""
                try:
                    self._event(json.loads(line))
                except ValueError:
                    pass
        with self._cond:
            self._cond.notify_all()

    def _event(self, ev):
        ev["_t"] = time.monotonic()
        with self._cond:
            self.events.append(ev)
            self._cond.notify_all()


class TimedCore(LightReader, CoreCli):
    """The core started on a data folder, with its start time, processor
    time and bytes written."""

    wait_timeout = 600.0

    def start(self):
        self.t_start = time.monotonic()
        super().start()

    def cpu(self):
        """Processor time of the core process so far [s]."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def written(self):
        """Bytes the process wrote so far (files and pipes)."""
        with open(f"/proc/{self.proc.pid}/io") as f:
            for line in f:
                if line.startswith("wchar:"):
                    return int(line.split()[1])
        return 0


def person(i):
    return {"first_name": f"Person{i:05d}", "last_name": f"Surname{i % 977}",
            "company": f"Company {i % 311} Ltd", "title": "Account manager",
            "department": "Sales", "note": "Met at the trade fair; prefers calls after 10.",
            "phones": [{"type": "work", "number": f"+1514{200 + i // 10000:03d}{i % 10000:04d}"},
                       {"type": "mobile", "number": f"+3361234{i:05d}"}],
            "emails": [{"type": "work", "address": f"person{i}@example.com"}],
            "addresses": [{"type": "work", "street": f"{i % 900 + 1} Main Street",
                           "city": "Montreal", "region": "QC", "postal_code": "H2X 1Y4",
                           "country": "CA"}],
            "tags": ["customer"]}


def options(data):
    return {"log_level": "info", "data_dir": data}


def build_book(data, n):
    core = TimedCore(data, options(data))
    try:
        chunk = max(1, n // 20)
        t0, c0 = time.monotonic(), core.cpu()
        for start in range(0, n, chunk):
            r = core.call("contacts.import",
                          contacts=[person(i) for i in range(start, min(n, start + chunk))])
            assert r["ok"], r
        t, c = time.monotonic() - t0, core.cpu() - c0
        listed = core.call("contacts.list")["data"]["contacts"]
        assert len(listed) == n, len(listed)
        return t, c, listed[n // 2]
    finally:
        core.close(120)


def start_once(data, contacts=False):
    core = TimedCore(data, options(data), wait_ready=False)
    try:
        ready = core.wait_event("core.ready")
        if not contacts:
            answered = core.call("call.list")
            return ready["_t"] - core.t_start, answered["_t"] - core.t_start
        # as the application starts: its list commands first, then others
        ident = core.send("contacts.list")
        core.send("chat.list")
        answered = core.call("call.list")
        listed = core.result(ident)
        return (ready["_t"] - core.t_start, answered["_t"] - core.t_start,
                listed["_t"] - core.t_start)
    finally:
        core.close(120)


def pending_state(tmp, book):
    """A copy of the book left by a quit during its first sync: every
    contact queued as an import, the first post still unanswered."""
    from core_phone import ActivePhone
    from harness.provider import ProviderFake

    class SyncPhone(LightReader, ActivePhone):
        pass

    provider = ProviderFake(tmp)
    data = os.path.join(tmp, "pending")
    try:
        provider.configure()
        seq = provider.contacts(contacts=[], hold={"post": 600000})["seq"]
        shutil.copytree(book, data)
        phone = SyncPhone(data, provider, {"log_level": "info"})
        phone.wait_timeout = 600.0
        try:
            phone.sync(contacts_seq=seq)
            deadline = time.monotonic() + 600
            while provider.contacts_state()["posts"] < 1 and time.monotonic() < deadline:
                time.sleep(0.1)
        finally:
            phone.stop()
    finally:
        provider.stop()
    return data


def change_rounds(data, contact, rounds):
    core = TimedCore(data, options(data))
    out = []
    try:
        for i in range(rounds):
            rec = dict(contact, first_name=f"Renamed{i}")
            rec.pop("name", None)
            mark = core.mark()
            w0, p0, c0 = core.written(), core.printed, core.cpu()
            t0 = time.monotonic()
            r = core.call("contacts.save", contact=rec)
            assert r["ok"], r
            ch = core.wait_event("contacts.changed", since=mark)
            time.sleep(0.5)
            files = core.written() - w0 - (core.printed - p0)
            out.append((r["_t"] - t0, ch["_t"] - t0, files, core.cpu() - c0))
        lists = []
        for i in range(rounds):
            time.sleep(0.5)
            c0 = core.cpu()
            t0 = time.monotonic()
            r = core.call("contacts.list")
            assert r["ok"], r
            lists.append((r["_t"] - t0, core.cpu() - c0))
    finally:
        core.close(120)
    return out, lists


def probe_until(phone, done, step=None):
    """call.list every 20 ms until done() holds, calling step(i) before the
    i-th probe: the answer times [s]."""
    waits = []
    i = 0
    while True:
        if step:
            step(i)
        i += 1
        s0 = time.monotonic()
        assert phone.call("call.list", timeout=60)["ok"]
        waits.append(time.monotonic() - s0)
        if done():
            return waits
        time.sleep(0.02)


def first_sync(tmp, book, n):
    """The book's first sync against the provider fake, then a fetch of 200
    contacts edited on the server, then 20 local edits sent one after the
    other (each synced), with call.list probes every 20 ms: per phase
    (label, seconds, slowest answer [s], median answer [s], probes)."""
    from core_phone import ActivePhone
    from harness.provider import ProviderFake

    class SyncPhone(LightReader, ActivePhone):
        pass

    def fetched(phone, m):
        return lambda: bool([e for e in phone.named("log", m) if " contacts, seq " in e["msg"]])

    provider = ProviderFake(tmp)
    out = []
    try:
        provider.configure()
        seq = provider.contacts(contacts=[])["seq"]
        data = os.path.join(tmp, "synced")
        shutil.copytree(book, data)
        phone = SyncPhone(data, provider, {"log_level": "info"})
        phone.wait_timeout = 600.0
        try:
            # the book loaded first: the start is measured on its own above
            assert phone.call("contacts.list", timeout=60)["ok"]
            m = phone.mark()
            t0 = time.monotonic()
            phone.sync(contacts_seq=seq)
            waits = probe_until(phone, fetched(phone, m))
            out.append(("first sync of %d" % n, time.monotonic() - t0, waits))
            assert len(phone.call("contacts.list", timeout=60)["data"]["contacts"]) == n

            server = provider.contacts_state()["contacts"]
            edited = [dict(c, first_name="Edited%d" % i) for i, c in enumerate(server[:200])]
            seq = provider.contacts(add=edited)["seq"]
            m = phone.mark()
            t0 = time.monotonic()
            phone.sync(contacts_seq=seq)
            waits = probe_until(phone, fetched(phone, m))
            out.append(("fetch of 200 edits", time.monotonic() - t0, waits))

            listed = phone.call("contacts.list", timeout=60)["data"]["contacts"][-20:]
            sent = []
            m = phone.mark()

            def edit(i):
                if i < len(listed):
                    rec = dict(listed[i], first_name="Local%d" % i)
                    rec.pop("name", None)
                    sent.append(phone.send("contacts.save", contact=rec))

            def done():
                if len(sent) < len(listed):
                    return False
                # the fetch after the post of the last edit
                return any(" contacts, seq " in e["msg"] and
                           int(e["msg"].split(" seq ")[1].split()[0]) >= seq + len(listed)
                           for e in phone.named("log", m))

            t0 = time.monotonic()
            waits = probe_until(phone, done, edit)
            for ident in sent:
                assert phone.result(ident, timeout=60)["ok"]
            out.append(("20 local edits", time.monotonic() - t0, waits))
        finally:
            phone.stop()
    finally:
        provider.stop()
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    n = int(args[0]) if args else 20000
    rounds = int(args[1]) if len(args) > 1 else 5
    with tempfile.TemporaryDirectory() as tmp:
        empty = [start_once(os.path.join(tmp, f"empty{i}")) for i in range(rounds)]
        data = os.path.join(tmp, "book")
        t_import, c_import, contact = build_book(data, n)
        size = os.path.getsize(os.path.join(data, "contacts.json"))
        starts = [start_once(data) for _ in range(rounds)]
        changes, lists = change_rounds(data, contact, rounds)
        synced = first_sync(tmp, data, n) if "--sync" in sys.argv else None
        pending = None
        if "--pending" in sys.argv:
            booked = [start_once(data, True) for _ in range(rounds)]
            queued = pending_state(tmp, data)
            sizes = {f: os.path.getsize(os.path.join(queued, f)) / 1e6
                     for f in ("contacts.json", "contacts-queue.json")
                     if os.path.exists(os.path.join(queued, f))}
            pending = (booked, [start_once(queued, True) for _ in range(rounds)], sizes)

    def med(rows, k):
        return statistics.median(r[k] for r in rows) * 1000

    print(f"{n} contacts, contacts.json {size / 1e6:.1f} MB")
    print(f"import in 20 commands: {t_import:.2f} s, of it the core's processor time "
          f"{c_import:.2f} s")
    print(f"start, empty folder: core.ready {med(empty, 0):.0f} ms, call.list answered "
          f"{med(empty, 1):.0f} ms (median of {rounds})")
    print(f"start with {n} contacts: core.ready {med(starts, 0):.0f} ms, call.list answered "
          f"{med(starts, 1):.0f} ms (median of {rounds}; "
          f"{', '.join(f'{r[0] * 1000:.0f}' for r in starts)})")
    print(f"one contacts.save with {n} contacts: result {med(changes, 0):.0f} ms, "
          f"contacts.changed {med(changes, 1):.0f} ms, the core's processor time "
          f"{med(changes, 3):.0f} ms, "
          f"{statistics.median(r[2] for r in changes) / 1e6:.1f} MB written to files "
          f"(median of {rounds})")
    print(f"contacts.list with {n} contacts loaded: answered in {med(lists, 0):.0f} ms as this "
          f"script reads it, the core's processor time {med(lists, 1):.0f} ms (median of {rounds})")
    for label, t, waits in synced or []:
        print(f"{label}: {t:.1f} s; call.list every 20 ms meanwhile ({len(waits)} probes) "
              f"answered in {statistics.median(waits) * 1000:.0f} ms (median), "
              f"{max(waits) * 1000:.0f} ms at the slowest, "
              f"{sum(w > 0.1 for w in waits)} over 100 ms; slowest five "
              + " ".join(f"{w * 1000:.0f}" for w in sorted(waits)[-5:]))
    if pending:
        for label, rows in (("synced book", pending[0]), ("first sync pending", pending[1])):
            print(f"start, {label}: core.ready {med(rows, 0):.0f} ms, call.list answered "
                  f"{med(rows, 1):.0f} ms, contacts.list answered {med(rows, 2):.0f} ms "
                  f"(median of {rounds}; core.ready "
                  f"{', '.join(f'{r[0] * 1000:.0f}' for r in rows)})")
        print("first sync pending: " + ", ".join(f"{f} {mb:.1f} MB"
                                                 for f, mb in pending[2].items()))


if __name__ == "__main__":
    main()
