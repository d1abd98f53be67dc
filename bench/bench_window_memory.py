#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Xvfb): what the whole program
holds in memory once every page was seen, with the real core and no call.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_window_memory.py \
      [--rounds N] [--settle S] [--software] [--env NAME=VALUE ...]

Each round starts "orkiv" (the real core, manual mode, no line, the null
audio driver) on a private Xvfb screen with the Qt Quick back end a user
meets there (--software: the software renderer the UI tests use), waits
for the core's start-up, reads the resident memory of the shell alone,
then shows the nine pages one after another through the test hook "page"
(which reports how long each first showing took until the frame was
drawn), waits S seconds (30 unless told) and reads again:

- VmRSS and its split by mapping (from /proc/<pid>/smaps): the C heap and
  the other anonymous memory (malloc arenas, the QML engine's JavaScript
  heap, thread stacks), Qt's libraries, the graphics stack, fonts, the
  other libraries and the program, shared-memory images; each with its
  private dirty part, the memory that is the program's alone;
- the C heap as malloc counts it (the test hook "memory"): in use, free
  inside the heap, and the part the heap could give back at its top;
- the first-show time of every page, slowest first.

The median over the rounds is what to quote; --env passes a variable to
the program (e.g. --env MALLOC_ARENA_MAX=2) to weigh a setting."""
import argparse
import os
import re
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from harness.uibench import UiApp  # noqa: E402
from harness.xserver import XServer  # noqa: E402

PAGES = ["Dialer", "Contacts", "History", "Settings", "Diagnostics", "Voicemail", "Keys", "Messages",
         "Notices"]

CATEGORIES = [
    ("Qt libraries", re.compile(r"/libQt6[^/]*\.so|/qt6/(plugins|qml)/")),
    ("graphics stack", re.compile(r"/(libLLVM|libgallium|libGLX|libGL|libEGL|libOpenGL|libglapi|libdrm|"
                                  r"libvulkan|libxcb-glx|libxshmfence)[^/]*\.so|/dri/")),
    ("fonts", re.compile(r"\.(ttf|otf|ttc|pfb|pcf(\.gz)?)$|/fontconfig/")),
    ("shared memory", re.compile(r"^/(dev/shm|memfd:|SYSV)")),
]


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def smaps_split(pid, program):
    """Rss and private dirty (KiB) per kind of mapping."""
    split = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                path = head[5] if len(head) > 5 else ""
                if path in ("", "[heap]", "[stack]") or path.startswith("[anon"):
                    name = "C heap and anonymous"
                elif path.startswith("["):
                    name = "kernel pages"
                elif path == program:
                    name = "program"
                else:
                    name = next((n for n, rx in CATEGORIES if rx.search(path)), None)
                    if name is None:
                        name = "other libraries and files" if "/" in path else "C heap and anonymous"
                split.setdefault(name, [0, 0])
            elif head[0] == "Rss:":
                split[name][0] += int(head[1])
            elif head[0] == "Private_Dirty:":
                split[name][1] += int(head[1])
    return split


def one_round(folder, xs, index, software, extra_env, settle):
    env = {"ORKIV_AUDIO_DRIVER": "null", "ORKIV_SIP_LISTEN": "127.0.0.1:0"}
    env.update(extra_env)
    app = UiApp(folder, xs, prog="orkiv", name=f"round{index}", env=env)
    if not software:
        app.env.pop("QT_QUICK_BACKEND", None)
    app.start()
    try:
        app.ready(timeout=30)
        time.sleep(2)
        pid = app.service.proc.pid
        shell = status_kib(pid, "VmRSS")
        shows = {}
        for number, title in enumerate(PAGES):
            before = len(app.probes("page-shown"))
            app.cmd(f"page {number}")
            shown = app.wait_probe("page-shown", lambda p, n=number: p["page"] == n, after=before)
            shows[title] = shown["ms"]
        app.cmd("page 0")
        time.sleep(settle)
        rss = status_kib(pid, "VmRSS")
        split = smaps_split(pid, os.path.realpath(app.service.proc.args[0]))
        before = len(app.probes("memory"))
        app.cmd("memory")
        heap = app.wait_probe("memory", after=before)
        threads = len(os.listdir(f"/proc/{pid}/task"))
        return {"shell": shell, "rss": rss, "split": split, "heap": heap, "shows": shows, "threads": threads}
    finally:
        app.stop()


def mib(kib):
    return f"{kib / 1024:6.1f} MiB"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--settle", type=float, default=30.0)
    parser.add_argument("--software", action="store_true")
    parser.add_argument("--env", action="append", default=[])
    args = parser.parse_args()
    extra_env = dict(e.split("=", 1) for e in args.env)
    rounds = []
    with tempfile.TemporaryDirectory() as folder:
        xs = XServer(folder, size="1920x1080x24")
        try:
            for i in range(args.rounds):
                rounds.append(one_round(folder, xs, i, args.software, extra_env, args.settle))
        finally:
            xs.stop()

    def med(f):
        return statistics.median(f(r) for r in rounds)

    print(f"back end: {'software' if args.software else 'default'}; env: {extra_env or 'none'}; "
          f"rounds: {len(rounds)}; settle: {args.settle:.0f} s")
    print(f"shell alone, after start-up:      VmRSS {mib(med(lambda r: r['shell']))}")
    print(f"every page seen, after the wait:  VmRSS {mib(med(lambda r: r['rss']))}"
          f"   (rounds: {', '.join('%.1f' % (r['rss'] / 1024) for r in rounds)})")
    print(f"threads: {med(lambda r: r['threads']):.0f}")
    print("split by mapping (median):            Rss   private dirty")
    names = sorted({n for r in rounds for n in r["split"]}, key=lambda n: -med(lambda r: r["split"].get(n, [0, 0])[0]))
    for n in names:
        print(f"  {n:28s} {mib(med(lambda r: r['split'].get(n, [0, 0])[0]))}  "
              f"{mib(med(lambda r: r['split'].get(n, [0, 0])[1]))}")
    print("C heap as malloc counts it (median):")
    for key in ("heapKiB", "mmapKiB", "usedKiB", "freeKiB", "trimmableKiB"):
        print(f"  {key[:-3]:28s} {mib(med(lambda r: r['heap'][key]))}")
    print("first showing of each page, until its frame was drawn (median, slowest first):")
    for title in sorted(PAGES, key=lambda t: -med(lambda r: r["shows"][t])):
        print(f"  {title:12s} {med(lambda r: r['shows'][title]):7.1f} ms")


if __name__ == "__main__":
    main()
