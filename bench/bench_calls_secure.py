#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): the CPU cost of a
secure Opus call in the real core, as a ratio to the same call in plain RTP.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_calls_secure.py \\
      [--seconds 20] [--rounds 3] [--settle 2] [--modes none,srtp,dtls_srtp]

Set-up: two cores (orkiv-core-cli) registered on one Kamailio on loopback.
A plays a looping 1 kHz WAV through the "aufile" driver and records what it
hears; B answers with the "echoloop" driver, which sends back what it
receives. Media is therefore busy in both directions at both ends: encode,
(SRTP protect), send, receive, (SRTP unprotect), jitter buffer, decode.

For each account "media_encryption" mode (both phones in the same mode) A
dials B, B answers, and after --settle seconds the call is checked: Opus,
"call.stats" "secure" as the mode implies, for a secure call the "srtp"
counters growing with no authentication failure, for a plain call no "srtp"
member, and A hearing its tone back. Then the CPU time (user + system, from
/proc/<pid>/stat) of BOTH core processes is taken over --seconds of the
established call, and the packet counters are checked again to show the
media kept flowing through the whole window. Any failed check stops the run
with an error: a figure is never printed for a call that was not what its
mode says.

One round measures every mode once; --rounds rounds interleave the modes
(each round starts one mode further on) so that drift of the machine falls
on every mode alike. Printed per mode: the median over the rounds of the
CPU seconds per second of call (both cores together, and each one), then
the ratios srtp/none and dtls_srtp/none of those medians, and the median of
the per-round ratios. The figures are also written as JSON to
bench_calls_secure.json in $ORKIV_ARTIFACT_DIR (else the bin folder).

Reading the figures: nearly all of a call's CPU is the Opus encoder and
decoder (at the core's settings) plus the audio and network threads; the
SRTP work on 100 packets a second is a small fraction of it, so the ratios
sit near 1 and one call's figure can differ from the next one's in the same
mode by more than the SRTP cost. The per-call figures ("cpu_ms_per_s_runs"
in the JSON, the spread in the summary) show how large that noise is; more
rounds and longer windows narrow it.

The default run (3 rounds of 20 s per mode) takes about three and a half
minutes; `--seconds 5 --rounds 1` is a quick check that everything works.
The library-level counterpart without SIP, core or audio drivers is
BM_OpusPairPerSecond in bench_menc_stream."""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time

from bench_calls import BIN, cpu_seconds  # also sets up sys.path for tests/

from harness.kamailio import Kamailio  # noqa: E402
from test_calls_basic import call_state, tone_and_echo  # noqa: E402
from test_calls_secure import heard_tone, set_mode, stats  # noqa: E402

MODES = ("none", "srtp", "dtls_srtp")
PACKETS_PER_S = 50          # Opus with 20 ms packets


class Failed(Exception):
    """A call was not what its mode says, or its media did not flow."""


def check(cond, what, *detail):
    if not cond:
        raise Failed(what + "".join(f"\n  {d}" for d in detail))


def fresh_stats(phone, cid):
    """The first "call.stats" of the call that comes after now."""
    return stats(phone, cid, phone.mark())


def check_call(mode, sa, sb, enc):
    """Both ends' statistics agree with the mode."""
    secure = mode != "none"
    for side, st in (("A", sa), ("B", sb)):
        check(str(st.get("codec", "")).lower().startswith("opus/"),
              f"{mode}: {side}'s call does not send Opus", st)
        check(st["secure"] is secure,
              f"{mode}: {side}'s call is {'plain' if not st['secure'] else 'secure'}",
              st)
        if secure:
            srtp = st.get("srtp")
            check(srtp and srtp["tx_protected"] > 0 and srtp["rx_unprotected"] > 0,
                  f"{mode}: {side} protects or unprotects no packet", st)
            check(srtp["rx_auth_fail"] == 0,
                  f"{mode}: {side} had packets failing authentication", st)
        else:
            check("srtp" not in st, f"{mode}: {side}'s plain call has SRTP counters", st)
    check(bool(enc) == secure,
          f"{mode}: \"call.encryption\" {'missing' if secure else 'on a plain call'}", enc)


def check_window(mode, side, s0, s1, window):
    """Media flowed both ways through the whole measured window."""
    want = 0.8 * PACKETS_PER_S * window
    for key in ("tx_packets", "rx_packets"):
        check(s1[key] - s0[key] >= want,
              f"{mode}: {side} {key} grew by {s1[key] - s0[key]} in {window:.1f} s"
              f" (want >= {want:.0f})", s0, s1)
    if mode != "none":
        a, b = s0["srtp"], s1["srtp"]
        for key in ("tx_protected", "rx_unprotected"):
            check(b[key] - a[key] >= want,
                  f"{mode}: {side} srtp {key} grew by {b[key] - a[key]}"
                  f" in {window:.1f} s (want >= {want:.0f})", s0, s1)
        check(b["rx_auth_fail"] == 0 and b["rx_dropped"] == a["rx_dropped"],
              f"{mode}: {side} dropped or failed packets in the window", s0, s1)


def measure(a, b, server, out, mode, seconds, settle):
    """One call in one mode: CPU seconds of each core over the window."""
    set_mode(a, "alice", "alice", server, mode)
    set_mode(b, "bob", "bob", server, mode)
    ma, mb = a.mark(), b.mark()
    r = a.call("call.dial", to="bob")
    check(r["ok"], f"{mode}: dial failed", r)
    cid = r["data"]["call"]
    try:
        bid = call_state(b, "incoming", mb)["call"]
        check(b.call("call.answer", call=bid)["ok"], f"{mode}: answer failed")
        call_state(a, "established", ma)
        call_state(b, "established", mb)
        time.sleep(settle)

        enc = [e for e in a.events[ma:] if e["ev"] == "call.encryption"]
        enc_b = [e for e in b.events[mb:] if e["ev"] == "call.encryption"]
        check_call(mode, fresh_stats(a, cid), fresh_stats(b, bid), enc)
        check(bool(enc_b) == bool(enc), f"{mode}: B's \"call.encryption\" differs from A's",
              enc, enc_b)
        f = heard_tone(out)
        check(abs(f - 1000) < 20, f"{mode}: A hears {f:.0f} Hz, not its 1000 Hz tone")

        # the window runs from just after one stats event on each side to
        # just after the first ones that follow it
        sa0, sb0 = fresh_stats(a, cid), fresh_stats(b, bid)
        c0 = cpu_seconds(a.proc.pid), cpu_seconds(b.proc.pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        c1 = cpu_seconds(a.proc.pid), cpu_seconds(b.proc.pid)
        t1 = time.monotonic()
        sa1, sb1 = fresh_stats(a, cid), fresh_stats(b, bid)
        window = t1 - t0
        check_window(mode, "A", sa0, sa1, window)
        check_window(mode, "B", sb0, sb1, window)
    except Exception:
        try:    # leave no call behind; the first fault is the one to see
            a.call("call.hangup", call=cid)
        except Exception:
            pass
        raise
    m = b.mark()
    check(a.call("call.hangup", call=cid)["ok"], f"{mode}: hang-up failed")
    call_state(a, "ended", ma)
    call_state(b, "ended", m)
    return {"window_s": window, "cpu_a_s": c1[0] - c0[0], "cpu_b_s": c1[1] - c0[1],
            "info": enc[0]["info"] if enc else "plain"}


def run(modes, rounds, seconds, settle):
    runs = {m: [] for m in modes}
    with tempfile.TemporaryDirectory() as tmp:
        k = Kamailio(tmp, "bench")
        try:
            with tone_and_echo(tmp) as (a, b, out):
                for r in range(rounds):
                    order = modes[r % len(modes):] + modes[:r % len(modes)]
                    for mode in order:
                        res = measure(a, b, k, out, mode, seconds, settle)
                        res["round"] = r
                        runs[mode].append(res)
                        per_s = (res["cpu_a_s"] + res["cpu_b_s"]) / res["window_s"]
                        print(f"round {r + 1}/{rounds} {mode:9s} "
                              f"{per_s * 1000:7.2f} ms CPU/s "
                              f"(A {res['cpu_a_s']:.2f} s, B {res['cpu_b_s']:.2f} s"
                              f" in {res['window_s']:.1f} s) {res['info']}",
                              flush=True)
        finally:
            k.stop()
    return runs


def summary(runs, seconds):
    def per_s(res, key=None):
        cpu = res[key] if key else res["cpu_a_s"] + res["cpu_b_s"]
        return cpu / res["window_s"]

    fig = {"window_s": seconds, "rounds": len(next(iter(runs.values()))),
           "clock_tick_s": 1 / os.sysconf("SC_CLK_TCK"), "modes": {}}
    for mode, rs in runs.items():
        fig["modes"][mode] = {
            "cpu_ms_per_s_median": round(statistics.median(per_s(r) for r in rs) * 1000, 2),
            "cpu_ms_per_s_a_median": round(statistics.median(per_s(r, "cpu_a_s") for r in rs) * 1000, 2),
            "cpu_ms_per_s_b_median": round(statistics.median(per_s(r, "cpu_b_s") for r in rs) * 1000, 2),
            "cpu_ms_per_s_runs": [round(per_s(r) * 1000, 2) for r in rs],
            "encryption": rs[0]["info"],
        }
    if "none" in runs:
        base = fig["modes"]["none"]["cpu_ms_per_s_median"]
        for mode in runs:
            if mode == "none":
                continue
            m = fig["modes"][mode]
            m["x_none"] = round(m["cpu_ms_per_s_median"] / base, 3) if base else None
            # the same ratio taken within each round, then its median
            per_round = [per_s(s) / per_s(p) for s, p in zip(runs[mode], runs["none"])
                         if per_s(p) > 0]
            m["x_none_per_round_median"] = (round(statistics.median(per_round), 3)
                                            if per_round else None)
    return fig


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=20.0,
                    help="measured window of each call [s] (default 20)")
    ap.add_argument("--rounds", type=int, default=3,
                    help="rounds, each measuring every mode once (default 3)")
    ap.add_argument("--settle", type=float, default=2.0,
                    help="wait after the call is established before checking it [s]")
    ap.add_argument("--modes", default=",".join(MODES),
                    help="media_encryption modes, comma separated")
    args = ap.parse_args()
    modes = [m.strip() for m in args.modes.split(",") if m.strip()]
    if args.rounds < 1 or args.seconds < 2 or not modes:
        ap.error("need at least one round, one mode and a window of 2 s")

    try:
        runs = run(modes, args.rounds, args.seconds, args.settle)
    except Failed as e:
        print(f"bench_calls_secure: FAILED: {e}", file=sys.stderr)
        sys.exit(1)

    fig = summary(runs, args.seconds)
    print(json.dumps(fig, indent=1))
    for mode, m in fig["modes"].items():
        runs_ms = m["cpu_ms_per_s_runs"]
        ratio = (f"  x{m['x_none']:.3f} of none (per round x{m['x_none_per_round_median']:.3f})"
                 if m.get("x_none") else "")
        print(f"{mode:9s} median {m['cpu_ms_per_s_median']:7.2f} ms CPU per s of call"
              f" (A {m['cpu_ms_per_s_a_median']:.2f}, B {m['cpu_ms_per_s_b_median']:.2f};"
              f" runs {min(runs_ms):.1f}..{max(runs_ms):.1f}){ratio}")
    folder = os.environ.get("ORKIV_ARTIFACT_DIR", BIN)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "bench_calls_secure.json"), "w") as f:
        json.dump(fig, f, indent=1)


if __name__ == "__main__":
    main()
