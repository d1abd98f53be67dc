#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin, Xvfb and xdotool): the dialer.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_dialer.py [rounds]

1. Keystroke to suggestions shown, with 5,000 and 20,000 contacts: orkiv-fake
   under Xvfb holds the contacts; each round empties the field, types "E" and
   takes the time from sending the "l" key until the "dialer" probe shows the
   box open for "El" (the probe is written at the text change, after the
   suggestions were searched and laid out). p50 and p95 in milliseconds.
2. Emergency countdown precision: a scripted emergency question with
   wait_ms 3000; the time from the dialog's opening (its probe, written 300
   ms after opening, minus 300) to the "dial" log line, both read from the
   program's own log. 3000 ms expected."""
import datetime
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from harness.uibench import UiApp  # noqa: E402
from harness.xserver import XServer  # noqa: E402


def stamp(line):
    return datetime.datetime.fromisoformat(line.split(" ", 1)[0]).timestamp()


def contacts(n):
    out = []
    for i in range(n):
        name = ("Eli " if i % 500 == 0 else "Contact ") + f"{i:05d}"
        out.append({"id": f"c{i}", "name": name, "phones": [{"number": f"514555{i:04d}"}]})
    return out


def probe_lines(app, name):
    return [l for l in app.log_lines() if f" probe {name} " in l]


def wait_line(app, pred, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for l in app.log_lines():
            if pred(l):
                return l
        time.sleep(0.005)
    raise TimeoutError("no such log line")


def key(app, k):
    app.xdotool("key", "--clearmodifiers", k)


def suggestions(folder, screen, n, rounds):
    app = UiApp(folder, screen, name=f"s{n}").start().ready()
    try:
        app.emit({"ev": "contacts.changed", "contacts": contacts(n)})
        app.wait_probe("dialer", lambda p: p["focus"])
        app.xdotool("windowfocus", "--sync", app.window_id())
        # The bridge indexes the contacts apart: wait until they are searched.
        for _ in range(60):
            key(app, "ctrl+a")
            key(app, "BackSpace")
            key(app, "E")
            key(app, "l")
            time.sleep(0.5)
            last = json.loads(probe_lines(app, "dialer")[-1].split(" ", 3)[3])
            if last["text"] == "El" and last["shown"]:
                break
        times = []
        for _ in range(rounds):
            key(app, "ctrl+a")
            key(app, "BackSpace")
            key(app, "E")
            before = len(probe_lines(app, "dialer"))
            sent = time.time()
            key(app, "l")

            def shown(line, before=before):
                if " probe dialer " not in line:
                    return False
                p = json.loads(line.split(" ", 3)[3])
                return p["text"] == "El" and p["shown"]
            line = wait_line(app, lambda l: shown(l) and probe_lines(app, "dialer").index(l) >= before)
            times.append((stamp(line) - sent) * 1000)
        return times
    finally:
        app.stop()


def countdown(folder, screen, rounds):
    app = UiApp(folder, screen, name="cd").start().ready()
    try:
        app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
        main = {"number": "5145550100", "main": True, "e911": True}
        other = {"number": "5145550111", "main": False, "e911": True, "address": "1 Main St"}
        app.reply("caller_id.suggest", {"data": {"account": "manual", "choices": [main, other],
                                                 "pick": main["number"], "ask": True, "emergency": True,
                                                 "wait_ms": 3000}})
        app.xdotool("windowfocus", "--sync", app.window_id())
        out = []
        for i in range(rounds):
            asks = len(probe_lines(app, "caller-id-ask"))
            dials = len([l for l in app.log_lines() if " info dial 911 " in l])
            app.cmd("dial 911")
            ask = wait_line(app, lambda l: " probe caller-id-ask " in l and
                            probe_lines(app, "caller-id-ask").index(l) >= asks)
            wait_line(app, lambda l: len([x for x in app.log_lines() if " info dial 911 " in x]) > dials)
            dial = [l for l in app.log_lines() if " info dial 911 " in l][dials]
            out.append((stamp(dial) - (stamp(ask) - 0.3)) * 1000)
        return out
    finally:
        app.stop()


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(q * (len(values) - 1))))]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    folder = tempfile.mkdtemp(prefix="bench-dialer-")
    screen = XServer(folder, size="1920x1080x24")
    try:
        for n in (5000, 20000):
            t = suggestions(folder, screen, n, rounds)
            print(f"keystroke to suggestions, {n} contacts: p50 {statistics.median(t):.1f} ms, "
                  f"p95 {pct(t, 0.95):.1f} ms ({rounds} rounds)")
        c = countdown(folder, screen, max(3, rounds // 5))
        print(f"emergency countdown (3000 ms expected): mean {statistics.mean(c):.0f} ms, "
              f"min {min(c):.0f} ms, max {max(c):.0f} ms ({len(c)} calls)")
    finally:
        screen.stop()


if __name__ == "__main__":
    main()
