#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Xvfb): what hostile pictures
in a conversation cost the whole window, the program as a user runs it
(orkiv-fake, the stand-in core scripted with one conversation) on a private
Xvfb screen.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_window_pictures.py \
      [--rounds N] [--files K] [--kind colour|plain]

Each round starts the program, opens the messages page and a chat whose one
message carries K (2 unless told) pictures made from the small progressive
colour JPEG of the picture fuzzer's seeds: with --kind colour (the default)
its frame claims 7000 x 7000 without colour subsampling and an empty comment
(`FF FE 00 00`, which the decoder reads past) stands before the frame, so
the decoder would size its coefficient store for the whole claimed picture;
with --kind plain the seed as it is. It reads the program's resident size
(VmRSS) once the page shows, then waits until every picture has loaded or
failed and reads the resident size and its peak (VmHWM) again, and how long
that took. The median over the rounds is what to quote."""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ui"))

from harness.uibench import UiApp  # noqa: E402
from harness.xserver import XServer  # noqa: E402
from bench_window_memory import status_kib  # noqa: E402
from test_messages import NOW, open_first, open_page, page  # noqa: E402

SEED = os.path.join(HERE, "..", "app", "fuzz", "corpus-picture", "progressive.jpg")


def picture(kind):
    with open(SEED, "rb") as f:
        data = bytearray(f.read())
    if kind == "plain":
        return bytes(data)
    sof = data.find(b"\xff\xc2")
    data[sof + 5:sof + 9] = (7000).to_bytes(2, "big") * 2
    data[sof + 11] = 0x11   # the first component, and so every one, unsubsampled
    return bytes(data[:sof]) + b"\xff\xfe\x00\x00" + bytes(data[sof:])


def one_round(tmp, files, kind):
    screen = XServer(tmp, size="1920x1080x24")
    app = UiApp(tmp, screen)
    try:
        app.start().ready()
        paths = []
        for i in range(files):
            path = os.path.join(tmp, f"pic{i}.jpg")
            with open(path, "wb") as f:
                f.write(picture(kind))
            paths.append(path)
        atts = [{"path": p, "name": os.path.basename(p), "type": "image/jpeg", "size": os.path.getsize(p)}
                for p in paths]
        app.reply("chat.messages", {"data": {"messages": [
            {"id": "m0", "seq": 1, "body": "pictures", "mine": False, "created_at": NOW - 60,
             "attachments": atts}]}})
        open_page(app, lambda p: len(p["convs"]) == 6)
        pid = app.service.pid
        before = status_kib(pid, "VmRSS")
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        start = time.monotonic()
        open_first(app, 6, "c-ann")
        # Image.status: 1 ready, 3 error
        p = page(app, lambda p: p["rows"] and all(x and x[0] in (1, 3) for x in p["rows"][0]["pictures"]),
                 timeout=600)
        took = time.monotonic() - start
        time.sleep(2)
        return {"before_mb": before / 1024, "peak_mb": status_kib(pid, "VmHWM") / 1024,
                "after_mb": status_kib(pid, "VmRSS") / 1024, "seconds": took,
                "statuses": [x[0] for x in p["rows"][0]["pictures"]]}
    finally:
        app.stop()
        screen.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--files", type=int, default=2)
    ap.add_argument("--kind", choices=("colour", "plain"), default="colour")
    args = ap.parse_args()
    results = []
    for r in range(args.rounds):
        with tempfile.TemporaryDirectory() as tmp:
            res = one_round(tmp, args.files, args.kind)
        print(f"round {r}: {res}", flush=True)
        results.append(res)
    for key in ("before_mb", "peak_mb", "after_mb", "seconds"):
        print(f"median {key}: {statistics.median(x[key] for x in results):.1f}")


if __name__ == "__main__":
    main()
