#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin, Xvfb, xdotool and Kamailio): the
real program's window while its first sync fetches a large company book.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_sync_window.py \
      [--case big|small|both] [--cap seconds] [--idle-calls n] [--contacts-page]

The whole program (orkiv with its own core) under Xvfb, its line "alice"
provisioned by the provider fake and registered on Kamailio on 127.0.0.1,
the provider's book holding the contacts of the case:
  big    20,000 contacts served in pages of 500;
  small  5,000 contacts served in pages of 2 (2,500 pages).
The provider holds its answer to the first page until the window draws
continuously (the "frames" test command: a 1-px item that changes on every
frame, each frame swap timed in the program); then 3 s into the sync a
second phone (orkiv-core-cli, registered as 5145550100) calls the line.
Figures per case:
- the longest gap between two frame swaps of the main window from the start
  of the sync to its end (the last page served and then 5 s without a gap
  over 200 ms), as the program timed them;
- the incoming call: from the moment this script sends "call.dial" to the
  caller (its INVITE leaves right after) to the window titled
  "Incoming call" being mapped (xdotool, polled every 10 ms);
- the program's resident memory (whole process, the core's thread
  included; /proc, every 100 ms): idle before the sync, the peak during it,
  and 5 s after its end;
- then, the book stored and the program idle, the same incoming delay for
  a few calls; and again after the program is started anew on the stored
  book (its resident memory then too, once the book is shown).
A case that has not ended after --cap seconds (default 300) is reported as
such, with what was seen until then. Also: --count N --page P runs one case
of one's own; --contacts-page shows the contacts page during the sync (the
dial pad otherwise); BENCH_KEEP_LOG=prefix keeps the program's log,
BENCH_PERF=file profiles the idle calls and BENCH_PERF_SYNC=file the sync
(perf record).
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import secrets
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from harness.corecli import CoreCli  # noqa: E402
from harness.kamailio import DOMAIN, Kamailio  # noqa: E402
from harness.procs import wait_until  # noqa: E402
from harness.provider import ProviderFake  # noqa: E402
from harness.uibench import UiApp  # noqa: E402
from harness.xserver import XServer  # noqa: E402

CALLER = "5145550100"
USERS = {"alice": "alice-secret", CALLER: f"{CALLER}-secret"}
PROBE_RE = re.compile(r"^(\S+) (?:.* )?probe (\S+) (\{.*\})\s*$")


def profile(pid, var):
    """perf recording the process into the file the variable names, when it
    is set; None otherwise."""
    if not os.environ.get(var):
        return None
    perf = subprocess.Popen(["perf", "record", "-F", "999", "-g", "-p", str(pid), "-o", os.environ[var]],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    return perf


def person(i):
    return {"id": f"c{i:06d}", "first_name": f"Person{i:05d}", "last_name": f"Surname{i % 977}",
            "company": f"Company {i % 311} Ltd", "title": "Account manager",
            "department": "Sales", "note": "Met at the trade fair; prefers calls after 10.",
            "phones": [{"id": "w", "type": "work", "number": f"+1514{200 + i // 10000:03d}{i % 10000:04d}"},
                       {"id": "m", "type": "mobile", "number": f"+3361234{i:05d}"}],
            "emails": [{"id": "e", "type": "work", "address": f"person{i}@example.com"}]}


def stamp(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f").timestamp()


def probes(app, name):
    """[(program's time, probe)] of that name, read from its log."""
    out = []
    for line in app.log_lines():
        if f" probe {name} " not in line:
            continue
        m = PROBE_RE.match(line)
        if m and m.group(2) == name:
            try:
                out.append((stamp(m.group(1)), json.loads(m.group(3))))
            except ValueError:
                pass
    return out


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Sampler(threading.Thread):
    """The program's resident memory every 100 ms: [(time, KiB)]."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.rows, self.done = pid, [], False

    def run(self):
        while not self.done:
            self.rows.append((time.time(), rss_kib(self.pid)))
            time.sleep(0.1)

    def between(self, a, b):
        return [k for t, k in self.rows if a <= t <= b] or [0]


class Watcher(threading.Thread):
    """Polls the screen for the window titled "Incoming call": the times it
    turned mapped and unmapped."""

    def __init__(self, env):
        super().__init__(daemon=True)
        self.env, self.done, self.shown, self.gone, self.state = env, False, [], [], False

    def mapped(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Incoming call$"],
                           env=self.env, capture_output=True, text=True)
        return bool(r.stdout.split())

    def run(self):
        while not self.done:
            now = self.mapped()
            t = time.time()
            if now != self.state:
                (self.shown if now else self.gone).append(t)
                self.state = now
            time.sleep(0.01)


class Rig:
    def __init__(self, tmp, xs, count, page):
        self.tmp = tmp
        self.server = Kamailio(tmp, "primary", users=USERS)
        self.provider = ProviderFake(tmp)
        self.app = self.far = None
        self.count, self.page = count, page
        device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
        self.provider.add_device(device, secret)
        self.provider.contacts(contacts=[person(i) for i in range(count)], page=page,
                               hold={"0": "held"})
        ha1 = hashlib.md5(f"alice:{DOMAIN}:alice-secret".encode()).hexdigest()
        line = {"line_id": "a1", "username": "alice", "domain": DOMAIN, "ha1": ha1, "transport": "udp",
                "proxy": self.server.uri, "display_name": "Alice"}
        # every contact put bumps the counter once
        self.provider.configure(config={"revision": "r1", "accounts": [line], "contacts_seq": count},
                                etag="r1")
        self.app = UiApp(tmp, xs, prog="orkiv", conf={"mode": "managed"}, name="sync",
                         env={"OR_PROV_URL": self.provider.http_url, "ORKIV_AUDIO_DRIVER": "null",
                              "ORKIV_SIP_LISTEN": "127.0.0.1:0",
                              # one log for the whole run: its probes are read at the end
                              "ORKIV_LOG_MAX": str(1 << 31)})
        prov = os.path.join(self.app.data_dir, "core", "prov")
        os.makedirs(prov, exist_ok=True)
        with open(os.path.join(prov, "identity.json"), "w") as f:
            json.dump({"base_url": self.provider.http_url, "device_id": device, "device_secret": secret,
                       "endpoint_id": "ep-1"}, f)
        self.far = CoreCli(os.path.join(tmp, "far"))
        self.far.wait_timeout = 30.0
        assert self.far.call("account.add", account={
            "id": CALLER, "uri": f"sip:{CALLER}@{DOMAIN}", "password": USERS[CALLER],
            "proxy": self.server.uri})["ok"]
        self.far.state(CALLER, "registered", timeout=15)

    def stop(self):
        for part in (self.app, self.far, self.provider, self.server):
            if part:
                try:
                    part.stop()
                except Exception as e:  # noqa: BLE001 - the rest still stops
                    print("stop:", e)

    def gets(self):
        return [r for r in self.provider.requests("/v1/contacts") if r["method"] == "GET"]

    def dial(self, watcher, timeout):
        """A call to the line: (seconds from the dial to the window mapped,
        or None when it did not map within timeout)."""
        before = len(watcher.shown)
        t0 = time.time()
        r = self.far.call("call.dial", to="alice")
        assert r["ok"], r
        cid = r["data"]["call"]
        try:
            wait_until(lambda: len(watcher.shown) > before, timeout=timeout, interval=0.01,
                       what="incoming window")
            delay = watcher.shown[before] - t0
        except Exception:  # noqa: BLE001 - reported as not shown
            delay = None
        mark = self.far.mark()
        self.far.call("call.hangup", call=cid)
        self.far.wait_event("call.state", lambda e: e["call"] == cid and e["state"] == "ended",
                            timeout=30, since=mark)
        return delay, t0


def restarted(rig, xs, count, idle_calls):
    """The program started again on the stored book: its resident memory
    idle once the book is shown, and the incoming window's delay."""
    rig.app.stop()
    app = rig.app = UiApp(rig.tmp, xs, prog="orkiv", conf={"mode": "managed"}, name="sync", env={
        k: rig.app.env[k] for k in ("OR_PROV_URL", "ORKIV_AUDIO_DRIVER", "ORKIV_SIP_LISTEN", "ORKIV_LOG_MAX")})
    n = len(probes(app, "contacts-page"))
    app.start()
    app.wait_probe("line-dot", lambda d: d["main"] == "registered", timeout=60,
                   after=len(app.probes("line-dot")))
    app.cmd("page 1")
    wait_until(lambda: [p for _, p in probes(app, "contacts-page")[n:] if p["rows"] >= count],
               timeout=120, what="the stored book shown")
    app.cmd("page 0")
    time.sleep(5)
    watcher = Watcher(app.env)
    watcher.start()
    out = {"rss_restart": rss_kib(app.service.pid), "incoming_restart": []}
    for _ in range(idle_calls):
        time.sleep(1)
        out["incoming_restart"].append(rig.dial(watcher, timeout=60)[0])
        wait_until(lambda: not watcher.state, timeout=30, interval=0.05, what="window gone")
    watcher.done = True
    return out


def run_case(label, count, page, cap, idle_calls, contacts_page=False, restart=True):
    out = {"case": label + (", contacts page shown" if contacts_page else "")}
    with tempfile.TemporaryDirectory() as tmp:
        xs = XServer(tmp, size="1920x1080x24")
        rig = None
        try:
            rig = Rig(tmp, xs, count, page)
            app = rig.app
            app.start()
            app.wait_log("core.ready", timeout=60)
            app.wait_probe("line-dot", lambda d: d["main"] == "registered", timeout=60)
            app.xdotool("mousemove", "1915", "1075")
            if contacts_page:
                app.cmd("page 1")
            app.cmd("frames")
            wait_until(lambda: len(probes(app, "frames")) >= 2, timeout=30, what="frames")
            pid = app.service.pid
            sampler = Sampler(pid)
            sampler.start()
            watcher = Watcher(app.env)
            watcher.start()
            time.sleep(3)
            idle = sampler.between(time.time() - 3, time.time())
            out["rss_idle"] = statistics.median(idle)

            wait_until(lambda: rig.gets(), timeout=60, what="the first page asked for")
            # a profile of the sync, for a look at where the window's time goes
            sync_perf = profile(pid, "BENCH_PERF_SYNC")
            t_sync = time.time()
            rig.provider.contacts(hold={})
            pages = -(-count // page)
            time.sleep(3)
            delay, t_dial = rig.dial(watcher, timeout=cap)
            out["incoming_sync"] = delay
            out["incoming_sync_at"] = t_dial - t_sync

            # the end: every page served, then 5 s of frames without a gap over 200 ms
            t_end = None
            deadline = t_sync + cap
            while time.time() < deadline:
                gets = rig.gets()
                built = not contacts_page or any(
                    p["rows"] >= count for _, p in probes(app, "contacts-page"))
                if len(gets) >= pages and built:
                    last = gets[pages - 1]["t"]
                    late = [(t, p) for t, p in probes(app, "frames") if t > last]
                    if late and len(late) >= 5 and all(p["maxMs"] <= 200 for _, p in late[-5:]):
                        bad = [t for t, p in late if p["maxMs"] > 200]
                        t_end = max([last] + bad)
                        out["pages_s"] = last - t_sync
                        break
                time.sleep(0.5)
            t_cut = t_end if t_end else time.time()
            if sync_perf:
                sync_perf.send_signal(2)
                sync_perf.wait(30)
            if contacts_page:
                shown = [p["rows"] for _, p in probes(app, "contacts-page")]
                out["rows_shown"] = shown[-1] if shown else 0
            out["ended"] = t_end is not None
            out["sync_s"] = t_cut - t_sync
            gaps = [p["ms"] for t, p in probes(app, "frame-gap") if t_sync <= t <= t_cut + 60]
            frames = [p for t, p in probes(app, "frames") if t_sync <= t <= t_cut + 1]
            longest = max([p["maxMs"] for p in frames] + gaps + [0])
            out["stall_ms"] = longest
            out["gaps_over_200"] = sum(g > 200 for g in gaps)
            out["rss_peak"] = max(sampler.between(t_sync, t_cut + 5))
            if t_end:
                time.sleep(5)
                out["rss_after"] = statistics.median(sampler.between(time.time() - 2, time.time()))
                # the C heap then: what is in use and what is held free
                n = len(probes(app, "memory"))
                app.cmd("memory")
                out["heap_after"] = wait_until(lambda: probes(app, "memory")[n:], timeout=20,
                                               what="memory")[0][1]
                idle_delays = []
                # a profile of the idle calls, for a look at where their time goes
                perf = profile(pid, "BENCH_PERF")
                for _ in range(idle_calls):
                    time.sleep(1)
                    d, _ = rig.dial(watcher, timeout=60)
                    idle_delays.append(d)
                    wait_until(lambda: not watcher.state, timeout=30, interval=0.05, what="window gone")
                if perf:
                    perf.send_signal(2)
                    perf.wait(30)
                out["incoming_idle"] = idle_delays
                out["rss_end"] = rss_kib(pid)
            sampler.done = watcher.done = True
            if t_end and restart:
                out.update(restarted(rig, xs, count, idle_calls))
        except Exception:
            if rig and rig.app:
                print("\n".join(l[:300] for l in rig.app.log_lines()[-40:]))
            raise
        finally:
            if rig:
                rig.stop()
                if os.environ.get("BENCH_KEEP_LOG") and rig.app:
                    import shutil
                    shutil.copy(rig.app.log_path, os.environ["BENCH_KEEP_LOG"] + "-" + str(count) + ".log")
            xs.stop()
    return out


def fmt_ms(s):
    return "not shown" if s is None else f"{s * 1000:.0f} ms"


def report(o):
    print(f"== {o['case']}")
    print(f"  sync: {'ended' if o['ended'] else 'NOT ended by the cap'} after {o['sync_s']:.1f} s"
          + (f" (pages served in {o['pages_s']:.1f} s)" if "pages_s" in o else ""))
    if "rows_shown" in o:
        print(f"  rows on the contacts page at the end: {o['rows_shown']}")
    print(f"  longest frame gap during the sync: {o['stall_ms']:.0f} ms "
          f"({o['gaps_over_200']} gaps over 200 ms)")
    print(f"  incoming window, call dialled {o['incoming_sync_at']:.1f} s into the sync: "
          f"{fmt_ms(o['incoming_sync'])}")
    print(f"  RSS idle {o['rss_idle'] / 1024:.0f} MiB, peak during the sync {o['rss_peak'] / 1024:.0f} MiB"
          + (f", 5 s after {o['rss_after'] / 1024:.0f} MiB" if "rss_after" in o else ""))
    if "heap_after" in o:
        h = o["heap_after"]
        print(f"  C heap 5 s after: {h['usedKiB'] / 1024:.0f} MiB in use, {h['freeKiB'] / 1024:.0f} MiB free "
              f"in the heap ({h['mmapKiB'] / 1024:.0f} MiB in mmapped blocks)")
    if "incoming_idle" in o:
        shown = [d for d in o["incoming_idle"] if d is not None]
        print("  idle, book stored: incoming window "
              + ", ".join(fmt_ms(d) for d in o["incoming_idle"])
              + (f" (median {statistics.median(shown) * 1000:.0f} ms)" if shown else ""))
    if "incoming_restart" in o:
        shown = [d for d in o["incoming_restart"] if d is not None]
        print(f"  started again on the stored book: RSS {o['rss_restart'] / 1024:.0f} MiB; incoming window "
              + ", ".join(fmt_ms(d) for d in o["incoming_restart"])
              + (f" (median {statistics.median(shown) * 1000:.0f} ms)" if shown else ""))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", default="both", choices=("big", "small", "both"))
    ap.add_argument("--cap", type=float, default=300.0)
    ap.add_argument("--idle-calls", type=int, default=3)
    ap.add_argument("--count", type=int, help="contacts of a single case of one's own")
    ap.add_argument("--page", type=int, default=500)
    ap.add_argument("--contacts-page", action="store_true",
                    help="the contacts page shown during the sync (the dial pad otherwise)")
    a = ap.parse_args()
    if a.count:
        o = run_case(f"{a.count} contacts, pages of {a.page}", a.count, a.page, a.cap, a.idle_calls,
                     a.contacts_page)
        report(o)
        print("  " + json.dumps(o))
        return
    cases = {"big": ("20,000 contacts, pages of 500", 20000, 500),
             "small": ("5,000 contacts, pages of 2", 5000, 2)}
    for key in ("big", "small"):
        if a.case in (key, "both"):
            label, count, page = cases[key]
            o = run_case(label, count, page, a.cap, a.idle_calls, a.contacts_page)
            report(o)
            print("  " + json.dumps(o))


if __name__ == "__main__":
    main()
