"""Whether a window settled is judged without its running clocks: a call's
timer and a probe's "now" tick every second, so on a busy machine two probes
or two screenshots of a still window never agree on them."""
import json
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))

from harness.uibench import same_but_clock, without_clock  # noqa: E402
from user_checks import same_place  # noqa: E402


def card(detail, at=(612, 140), now=1765829000000):
    return {"call": "c1", "state": "established", "detail": detail, "hangup": list(at), "now": now}


def test_probes_that_differ_only_in_the_clock_are_the_same():
    cases = [
        # (first, second, same)
        (card("(514) 555-0142  ·  0:59"), card("(514) 555-0142  ·  1:00", now=1765829001000), True),
        (card("Ann Lee  ·  9:59"), card("Ann Lee  ·  10:00"), True),
        (card("Ann Lee  ·  1:59:59"), card("Ann Lee  ·  2:00:00"), True),
        # what a layout still moving or a state change shows is no clock
        (card("Ann Lee  ·  0:07"), card("Ann Lee  ·  0:07", at=(612, 180)), False),
        (card("Ann Lee  ·  0:07"), card("On hold"), False),
        (card("(514) 555-0142"), card("(514) 555-0143"), False),
    ]
    for a, b, same in cases:
        assert same_but_clock(a, b) is same, (a, b)
    assert without_clock(card("x · 0:07"))["detail"] == "x · #:##"
    assert "now" not in without_clock(card("x"))


def shot(clock, y=300, width=48):
    return {"size": [760, 560], "texts": [
        {"text": "Settings", "rect": [200, y, 90, 20], "shown": [200, y, 90, 20], "scroll": True},
        {"text": "Ann Lee  ·  " + clock, "rect": [20, 90, width, 16], "shown": [20, 90, width, 16],
         "scroll": False}]}


def test_shots_of_a_still_page_match_while_the_timer_ticks():
    assert same_place(shot("0:59"), shot("1:00", width=44))
    assert not same_place(shot("0:59"), shot("1:00", y=260)), "the page moved"
    assert not same_place(shot("0:59"), dict(shot("0:59"), size=[1200, 680]))


def bench_with_log(tmp_path, lines):
    """A UiApp reading the given log lines (no program runs)."""
    from harness.uibench import UiApp
    app = UiApp.__new__(UiApp)
    app.log_path = str(tmp_path / "orkiv.log")
    with open(app.log_path, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    return app


def test_a_probe_that_stood_unchanged_counts_as_settled(tmp_path):
    """A page that reports only its own changes, its reports of one turn
    coalesced, gives its settled layout once, not twice: the newest probe
    counts as settled once the program itself went on for a second after
    it, not while it may still be redoing the layout."""
    probe = json.dumps({"text": "", "x": 10, "focus": True})
    moved = json.dumps({"text": "", "x": 30, "focus": True})
    early = f"2026-12-17T10:00:00.000 probe dialer {probe}"
    last = f"2026-12-17T10:00:00.400 probe dialer {moved}"
    rows = [
        # (later lines of the program's own, settled probe or None)
        (["2026-12-17T10:00:01.500 probe dialer-features {}"], {"text": "", "x": 30, "focus": True}),
        (["2026-12-17T10:00:00.900 probe dialer-features {}"], None),   # only 0.5 s on
        ([], None),                                                       # nothing after it
    ]
    for later, want in rows:
        app = bench_with_log(tmp_path, [early, last, *later])
        if want is None:
            with pytest.raises(TimeoutError):
                app.newest_settled_probe("dialer", lambda p: p["text"] == "", timeout=0.3)
        else:
            assert app.newest_settled_probe("dialer", lambda p: p["text"] == "", timeout=0.3) == want
    # two equal reports still settle at once, the newest pair first
    app = bench_with_log(tmp_path, [early, early, last, last])
    assert app.newest_settled_probe("dialer", timeout=0.3)["x"] == 30
    # a newer report that stood is taken over an older pair
    app = bench_with_log(tmp_path, [early, early, last, "2026-12-17T10:00:01.500 probe x {}"])
    assert app.newest_settled_probe("dialer", timeout=0.3)["x"] == 30
    # a stood probe that does not fulfil the predicate is not taken
    app = bench_with_log(tmp_path, [early, last, "2026-12-17T10:00:02.000 probe x {}"])
    with pytest.raises(TimeoutError):
        app.newest_settled_probe("dialer", lambda p: p["focus"] is False, timeout=0.3)
