#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin, Xvfb, dbus-daemon and xdotool):
how long the program takes from its start to its window on the screen when
the desktop portal does not answer.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_start_portal.py [rounds]

orkiv-fake starts under Xvfb with a private session bus, and the time from
spawning it to its main window being mapped is taken, with:
  none      no portal on the bus;
  answers   a portal that answers at once (the desktop's scheme: dark);
  stopped   a portal that owns its name but is stopped (SIGSTOP): nothing it
            is sent is read;
  silent    a portal that reads every call and never answers (it holds its
            answers; tests/harness/fake_desktop_bus.py --hold-portal).
Times are p50 and max in milliseconds; they include the bench's polling of
the screen (about 10 ms)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from harness.procs import Service, wait_until  # noqa: E402
from harness.uibench import UiApp  # noqa: E402
from harness.xserver import XServer  # noqa: E402

FAKE_BUS = os.path.join(HERE, "..", "tests", "harness", "fake_desktop_bus.py")


def bus_has(env, name):
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                       env=env, capture_output=True, text=True)
    return "boolean true" in r.stdout


def start_portal(workdir, xserver, mode):
    if mode == "none":
        return None
    env = dict(os.environ)
    env.update(xserver.env)
    args = ["/usr/bin/python3", FAKE_BUS, "--log", os.path.join(workdir, f"portal-{mode}.jsonl"),
            "--portal", "ok", "--scheme", "1"]
    if mode == "silent":
        args.append("--hold-portal")
    portal = Service("portal", args, os.path.join(workdir, f"portal-{mode}.out"), env=env)
    wait_until(lambda: bus_has(env, "com.orvane.test.Fake"), timeout=10, what="stand-in portal")
    if mode == "stopped":
        portal.pause()
    return portal


def stop_portal(portal):
    if portal is None:
        return
    portal.resume()
    portal.stop()


def one_start(workdir, xserver, name):
    app = UiApp(workdir, xserver, name=name)
    t0 = time.monotonic()
    app.start()
    try:
        wait_until(app.window_visible, timeout=120, what="main window")
        return (time.monotonic() - t0) * 1000
    finally:
        app.stop()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory(prefix="orkiv-bench-portal-") as workdir:
        xserver = XServer(workdir, size="1280x800x24")
        try:
            for mode in ("none", "answers", "stopped", "silent"):
                times = []
                for i in range(rounds):
                    portal = start_portal(workdir, xserver, mode)
                    try:
                        times.append(one_start(workdir, xserver, f"{mode}{i}"))
                    finally:
                        stop_portal(portal)
                print(f"{mode:8s} start to window: p50 {statistics.median(times):7.0f} ms"
                      f"  max {max(times):7.0f} ms  ({rounds} starts)", flush=True)
        finally:
            xserver.stop()


if __name__ == "__main__":
    main()
