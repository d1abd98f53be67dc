"""The round-trip delay probe between two cores through Kamailio: B runs
the loop-back driver without echo processing, so A's beeps come back after
B's loop delay plus the network and buffering; a muted far end returns
nothing; a second probe is busy; a call that ends stops the reports."""
import contextlib
import os
import time

import pytest

from core_phone import CorePhone
from harness.realtime import disturbed, not_judged
from test_calls_basic import call_state, connect, register_alice_bob

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


# receive buffers held at their floor, so the path besides the loop stays the
# same from one call to the next
PINNED = {"jitter_buffer": {"ms": "60-60"}, "buffer_ms": "20-40"}


@contextlib.contextmanager
def probe_pair(server, folder, loop_ms, monkeypatch):
    """A on the silent "null" driver, B on "echoloop" with the given loop
    delay and no echo cancellation, noise suppression or gain."""
    monkeypatch.setenv("ORKIV_ECHOLOOP_DELAY_MS", str(loop_ms))
    a = CorePhone(os.path.join(folder, f"a{loop_ms}"), {"audio": {"driver": "null", **PINNED}})
    b = None
    try:
        b = CorePhone(os.path.join(folder, f"b{loop_ms}"), {"audio": {
            "driver": "echoloop", "echo_cancel": False, "noise_suppression": False,
            "auto_gain": False, **PINNED}})
        register_alice_bob(a, b, server)
        yield a, b
    finally:
        monkeypatch.delenv("ORKIV_ECHOLOOP_DELAY_MS")
        a.stop()
        if b:
            b.stop()


def probe_events(phone, start, count=4, timeout=16):
    evs = []
    for _ in range(count):
        ev = phone.wait(lambda e: e["ev"] == "call.delay_probe", timeout, start)
        evs.append(ev)
        start = phone.events.index(ev) + 1
    return evs


def run_probe(a, cid):
    m = a.mark()
    r = a.call("call.delay_probe", call=cid)
    assert r["ok"], r
    return m, r["_t"]


def probe_through_loop(primary, folder, loop_ms, monkeypatch):
    """One call to a far end looping back after loop_ms, one probe; returns
    the beeps' round trips in the order they came."""
    with probe_pair(primary, folder, loop_ms, monkeypatch) as (a, b):
        cid, bid, ma, mb = connect(a, b)
        assert a.call("call.delay_probe", call="nope")["error"] == "no_call"
        time.sleep(1.0)  # media flowing both ways
        t0 = time.monotonic()
        m, _ = run_probe(a, cid)
        r = a.call("call.delay_probe", call=cid)
        assert (r["ok"], r["error"]) == (False, "busy")

        evs = probe_events(a, m)
        # a beep lost while the machine did not serve the loop (a processor
        # gone, or a deciding thread kept waiting by other processes) from
        # its sending (one every 3 s) to its report tells nothing
        for e in evs:
            if e["ms"] < 0:
                k = e["beep"] - 1
                spans = disturbed(t0 + 3.0 * k, t0 + 3.0 * k + 3.0)
                if spans:
                    not_judged(f"beep {e['beep']} not heard, the machine did not serve "
                               f"{[(round(a0 - t0, 2), round(b0 - t0, 2)) for a0, b0 in spans]} "
                               f"s into the probe")
        assert [(e["call"], e["beep"], e["of"]) for e in evs] == [
            (cid, k, 4) for k in (1, 2, 3, 4)]
        assert [e["done"] for e in evs] == [False, False, False, True]
        assert all("median_ms" not in e for e in evs[:3])
        delays = sorted(e["ms"] for e in evs)
        assert delays[0] > loop_ms + 20, delays
        median = evs[3]["median_ms"]
        assert loop_ms + 20 < median < 400, delays
        assert (delays[1] + delays[2]) // 2 == median
        a.wait(lambda e: e["ev"] == "log" and e["msg"] ==
               f"probe: {cid} round trip {median} ms (median)", 2, m)

        # a new probe may start once one is done
        m, _ = run_probe(a, cid)
        assert b.call("call.hangup", call=bid)["ok"]
        call_state(a, "ended", ma)
        return [e["ms"] for e in evs]


def test_beeps_come_back_after_the_loop_delay(kamailio, tmp_path, monkeypatch):
    primary, _ = kamailio
    # Buffers on the way only grow during a call, so the fastest beep of each
    # call shows the rest of the path best; each call keeps its own 20 ms frame
    # grid. A busy machine can still leave one call's buffers a few packets
    # deeper than the other's for the whole call, so the pair of calls is
    # measured again (up to three times) before the difference counts as wrong.
    rounds = []
    for k in range(3):
        seen = {loop_ms: probe_through_loop(primary, str(tmp_path / f"r{k}"), loop_ms, monkeypatch)
                for loop_ms in (60, 120)}
        rounds.append(seen)
        if abs(min(seen[120]) - min(seen[60]) - 60) <= 30:
            break
    else:
        raise AssertionError(f"the round trips do not follow the loop delay: {rounds}")


def test_muted_far_end_and_a_call_that_ends(kamailio, tmp_path, monkeypatch):
    primary, _ = kamailio
    with probe_pair(primary, str(tmp_path), 60, monkeypatch) as (a, b):
        cid, bid, ma, mb = connect(a, b)
        assert b.call("call.mute", call=bid, mute=True)["ok"]
        m, t0 = run_probe(a, cid)
        evs = probe_events(a, m)
        assert [e["ms"] for e in evs] == [-1, -1, -1, -1]
        assert evs[3]["done"] is True and evs[3]["median_ms"] == -1
        for k, e in enumerate(evs):
            assert abs(e["_t"] - t0 - (3.0 * k + 2.9)) < 0.4, (k, e["_t"] - t0)
        a.wait(lambda e: e["ev"] == "log" and "beep 4/4 not heard back" in e["msg"], 2, m)

        # ended mid-probe: no further reports
        assert b.call("call.mute", call=bid, mute=False)["ok"]
        m, _ = run_probe(a, cid)
        first = probe_events(a, m, 1, 5)[0]
        assert first["beep"] == 1
        assert a.call("call.hangup", call=cid)["ok"]
        call_state(a, "ended", ma)
        end = a.mark()
        time.sleep(3.5)
        assert not a.named("call.delay_probe", end)

        # quitting in the middle of a probe leaks nothing
        cid, bid, ma, mb = connect(a, b)
        run_probe(a, cid)
        time.sleep(0.5)
        assert a.stop() == 0
        assert "MEMORY LEAK" not in a.stderr
