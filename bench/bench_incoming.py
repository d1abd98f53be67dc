#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin, Xvfb and xdotool): how long an
incoming call takes to reach the screen.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_incoming.py [rounds]

1. The application's own window: orkiv-fake under Xvfb; a "call.state"
   incoming event is written to the test command file and the time until
   the window titled "Incoming call" is mapped is taken (the first call is
   the cold one, the next ones warm).
2. The popup helper alone: cold = starting "orkiv-fake --incoming-popup"
   and sending a "show" until its window is mapped; warm = a "show" to a
   running helper, after the previous call was closed. Also the helper's
   resident memory after the shows.
Times are p50 and p95 in milliseconds; they include the bench's polling of
the screen (about 10 ms). In (1) the time runs from the program's log line
of the test command, so the hook's 500 ms period is not counted."""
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

from harness.home import make_home  # noqa: E402
from harness.paths import program  # noqa: E402
from harness.uibench import UiApp  # noqa: E402
from harness.xserver import XServer  # noqa: E402


def mapped(env, title="Incoming call"):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=env,
                       capture_output=True, text=True)
    return bool(r.stdout.split())


def wait_mapped(env, want=True, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if mapped(env) == want:
            return time.monotonic()
        time.sleep(0.005)
    raise TimeoutError("window never " + ("mapped" if want else "unmapped"))


def hook_time(app):
    """Wall time of the last test command the program acted on."""
    line = [l for l in app.log_lines() if " probe test-cmd " in l][-1]
    return datetime.datetime.strptime(line.split()[0], "%Y-%m-%dT%H:%M:%S.%f").timestamp()


def pct(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
    return f"p50 {statistics.median(values):7.1f} ms  p95 {p95:7.1f} ms  (n={len(values)})"


def bench_window(folder, xs, rounds):
    app = UiApp(folder, xs, name="bench").start()
    try:
        app.ready()
        times = []
        for i in range(rounds):
            call = f"c{i}"
            before = len(app.probes("incoming"))
            app.emit({"ev": "call.state", "call": call, "state": "incoming", "dir": "in",
                      "peer": "sip:5145550100@example.net", "peer_name": "Alice", "account": "manual"})
            wait_mapped(app.env)
            shown = time.time()
            app.wait_probe("incoming", lambda p: p["call"] == call, after=before)
            # the hand-over through the command file is not the program's
            # time: count from the moment the hook handed the event over
            times.append((shown - hook_time(app)) * 1000)
            app.emit({"ev": "call.state", "call": call, "state": "ended", "dir": "in",
                      "peer": "sip:5145550100@example.net", "account": "manual", "code": 200})
            wait_mapped(app.env, want=False)
        return times
    finally:
        app.stop()


def show_line(call):
    return (json.dumps({"show": {"call": call, "dark": False, "display": "Alice", "keys": "", "lang": "en",
                                 "mode": "window_center", "number": "5145550100", "place": ""}},
                       separators=(",", ":")) + "\n").encode()


def bench_helper(folder, xs, rounds):
    env = dict(os.environ)
    env.update(make_home(os.path.join(folder, "helper")))
    env.update(xs.env)
    env["QT_QUICK_BACKEND"] = "software"
    cold, warm, rss = [], [], []
    for i in range(max(3, rounds // 4)):
        t0 = time.monotonic()
        p = subprocess.Popen([os.fspath(program("orkiv-fake")), "--incoming-popup"], env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        p.stdin.write(show_line("c0"))
        p.stdin.flush()
        cold.append((wait_mapped(env) - t0) * 1000)
        p.stdin.write(b'{"close":"c0"}\n')
        p.stdin.flush()
        wait_mapped(env, want=False)
        if i == 0:
            for j in range(1, rounds):
                t1 = time.monotonic()
                p.stdin.write(show_line(f"c{j}"))
                p.stdin.flush()
                warm.append((wait_mapped(env) - t1) * 1000)
                p.stdin.write(f'{{"close":"c{j}"}}\n'.encode())
                p.stdin.flush()
                wait_mapped(env, want=False)
            with open(f"/proc/{p.pid}/status") as f:
                rss = [int(l.split()[1]) for l in f if l.startswith("VmRSS:")]
        p.stdin.close()
        p.wait(10)
    return cold, warm, rss[0] if rss else 0


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as folder:
        xs = XServer(folder, size="1920x1080x24")
        try:
            times = bench_window(folder, xs, rounds)
            print("window, first call (cold):", f"{times[0]:.1f} ms")
            print("window, later calls (warm):", pct(times[1:]))
            cold, warm, rss = bench_helper(folder, xs, rounds)
            print("helper, start to mapped (cold):", pct(cold))
            print("helper, show to mapped (warm): ", pct(warm))
            print(f"helper RSS after {rounds} shows: {rss / 1024:.1f} MiB")
        finally:
            xs.stop()


if __name__ == "__main__":
    main()
