#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin, Kamailio and baresip): what one
end of our Opus call costs against one end of baresip's call with the same
codec settings, measured side by side in one run.

  ORKIV_BIN_DIR=build/bin taskset -c 0-5 /usr/bin/python3 bench/bench_call_cost.py \\
      [--rounds 4] [--seconds 25] [--settle 2] [--setups 10] [--quick]

Set-up: two Kamailio instances on 127.0.0.1, one per pair: two of our
cores (orkiv-core-cli) register alice and bob on the first, two baresip
processes alice and bob on the second; alice dials bob through her
Kamailio. Every phone plays the same speech WAV (made by the media test
helpers) through the file driver and writes what it hears to a file.

Codec settings, both pairs: Opus 48 kHz mono, 32 kbit/s, VBR, in-band FEC
with 10 % expected loss, no DTX, encoder complexity 10, application voip,
20 ms packets. Ours keeps every other default on (quality control, jitter
buffer, call recorder); the file driver starts without the echo path (echo
canceller, noise suppression, gain), as baresip's pair runs without one.

Kinds of call per round: "ours" (the recorder on, as by default),
"ours_norec" (the setting "diag.call_recording" false on both ends),
"ours_plain" (a second pair of our cores, recorder off and the start option
"decoder_complexity" 0: the Opus library's own default, which is what
baresip's decoder runs, so the decoder's speech enhancement of our default
7 is left out), "ours_echo" (a third pair, recorder off and the start
options "echo_cancel", "noise_suppression" and "auto_gain" true: against
"ours_norec" it gives what the echo path costs one end of a call) and
"baresip"; --rounds rounds interleave them (each round
starts one kind further on) so that drift of the machine falls on every
kind alike.

Per call, for the CALLER's process (one end) over --seconds of the
established call after --settle seconds:
- CPU: the time the scheduler ran the process's threads (their
  /proc/<pid>/task/*/schedstat, in nanoseconds) per second of call, as %
  of one core;
- wake-ups: voluntary + involuntary context switches summed over the
  process's threads (/proc/<pid>/task/*/status) per second of call (each
  time a thread goes to sleep and is woken, or is preempted);
- per-thread split: CPU % and wake-ups per second by thread name.
The callee's CPU is recorded too ("cpu_pct_callee").
Set-up: before the measured call, --setups short calls: the time from the
dial command to the callee's incoming call (it sends its 180 Ringing at
that moment) and to the caller's established state; the callee answers as
soon as its incoming call is reported. Medians over all set-up calls of the run.

Printed: per kind the medians over the rounds, then the ratios against
baresip (of the medians, and the median of the per-round ratios). The
figures are also written as JSON to bench_call_cost.json in
$ORKIV_ARTIFACT_DIR (else the bin folder). The default run takes about
ten minutes; --quick (2 rounds of 8 s, 3 set-ups) checks that everything
works.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.baresip_peer import BARESIP, Baresip  # noqa: E402
from harness.kamailio import DOMAIN, Kamailio  # noqa: E402
from media_helpers import speech  # noqa: E402

BIN = os.environ.get("ORKIV_BIN_DIR", os.path.join(HERE, "..", "build", "bin"))
KINDS = ("ours", "ours_norec", "ours_plain", "ours_echo", "baresip")
BITRATE = 32000


class Failed(Exception):
    pass


# -- /proc readings

def task_stats(pid):
    """{tid: (name, cpu seconds, context switches)} of a process's threads.
    The processor time is the scheduler's own count in nanoseconds
    (schedstat): the user and system times of stat are sampled at the
    clock tick, 20 ticks for 1 % of a core over 20 s, and one call's
    figure moved by a third from round to round."""
    out = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/stat") as f:
                st = f.read()
            with open(f"{base}/{tid}/status") as f:
                status = f.read()
            with open(f"{base}/{tid}/schedstat") as f:
                run_ns = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue          # the thread ended meanwhile
        name = st[st.index("(") + 1:st.rindex(")")]
        cpu = run_ns / 1e9
        cs = 0
        for line in status.splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                cs += int(line.split()[1])
        out[tid] = (name, cpu, cs)
    return out


def process_cpu(pid):
    """Processor seconds of a process's live threads (schedstat); a call's
    threads live through the measured window."""
    return sum(cpu for _, cpu, _ in task_stats(pid).values())


def window(pid, other_pid, seconds):
    """CPU and wake-ups of pid (and CPU of other_pid) over seconds."""
    t0 = time.monotonic()
    s0, o0 = task_stats(pid), process_cpu(other_pid)
    time.sleep(seconds)
    s1, o1 = task_stats(pid), process_cpu(other_pid)
    w = time.monotonic() - t0
    threads = {}
    wake = 0
    used = 0.0
    for tid, (name, cpu, cs) in s1.items():
        b = s0.get(tid, (name, 0.0, 0))
        d_cpu, d_cs = cpu - b[1], cs - b[2]
        wake += d_cs
        used += d_cpu
        t = threads.setdefault(name, {"cpu_pct": 0.0, "wakeups_per_s": 0.0, "threads": 0})
        t["cpu_pct"] += d_cpu / w * 100
        t["wakeups_per_s"] += d_cs / w
        t["threads"] += 1
    for t in threads.values():
        t["cpu_pct"] = round(t["cpu_pct"], 2)
        t["wakeups_per_s"] = round(t["wakeups_per_s"], 1)
    return {"window_s": round(w, 2), "cpu_pct": used / w * 100,
            "cpu_pct_callee": (o1 - o0) / w * 100, "wakeups_per_s": wake / w,
            "threads": threads}


# -- our pair

class OursPair:
    def __init__(self, tmp, k, wav, name="", decoder_complexity=None, audio=None):
        def opts(who):
            opus = {"bitrate": BITRATE}
            if decoder_complexity is not None:
                opus["decoder_complexity"] = decoder_complexity
            return {"stats_interval": 1, "audio": {
                "driver": "aufile", "source": wav,
                "player": os.path.join(tmp, f"{name}{who}-heard.wav"),
                "opus": opus, **(audio or {})}}
        self.a = CorePhone(os.path.join(tmp, name + "a"), opts("a"))
        self.b = CorePhone(os.path.join(tmp, name + "b"), opts("b"))
        for p, u in ((self.a, "alice"), (self.b, "bob")):
            m = p.mark()
            assert p.call("account.add", account=account(
                u, u, server=k, codecs=["opus/48000/2"]))["ok"]
            p.wait(lambda e: e["ev"] == "account.state" and e["account"] == u and
                   e["state"] == "registered", 15, m)
        self.recording = None

    def pid(self):
        return self.a.proc.pid, self.b.proc.pid

    def set_recording(self, on):
        if self.recording is on:
            return
        for p in (self.a, self.b):
            assert p.call("settings.set", key="diag.call_recording", value=on)["ok"]
        self.recording = on

    def _state(self, p, state, m, timeout=10):
        return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == state, timeout, m)

    def dial(self):
        """(call, ringing s, established s) from the dial command on."""
        a, b = self.a, self.b
        ma, mb = a.mark(), b.mark()
        t0 = time.monotonic()
        r = a.call("call.dial", to="bob")
        if not r["ok"]:
            raise Failed(f"dial failed: {r}")
        inc = self._state(b, "incoming", mb)
        b.send("call.answer", call=inc["call"])
        est = self._state(a, "established", ma)
        self._state(b, "established", mb)
        return r["data"]["call"], inc["_t"] - t0, est["_t"] - t0

    def check_flowing(self, cid):
        st = self.a.wait(lambda e: e["ev"] == "call.stats" and e.get("call") == cid, 5,
                         self.a.mark())
        if not str(st.get("codec", "")).lower().startswith("opus/"):
            raise Failed(f"our call is not Opus: {st}")
        return st

    def hangup(self, cid):
        mb = self.b.mark()
        self.a.call("call.hangup", call=cid)
        self._state(self.b, "ended", mb)

    def close(self):
        self.a.close()
        self.b.close()


# -- baresip's pair

class BaresipPair:
    def __init__(self, tmp, k, wav):
        def settings(who):
            return {
                "module": ["aufile"],
                "audio_source": f"aufile,{wav}",
                "ausrc_srate": "48000", "ausrc_channels": "1",
                "auplay_srate": "48000", "auplay_channels": "1",
                "audio_buffer": "20-160", "audio_jitter_buffer_ms": "80-250",
                # mono both ways: with these two baresip 1.0 names
                # its codec opus/48000/1
                "opus_application": "voip", "opus_stereo": "no", "opus_sprop_stereo": "no",
                "opus_bitrate": str(BITRATE), "opus_inbandfec": "yes",
                "opus_packet_loss": "10", "opus_dtx": "no", "opus_complexity": "10",
                "rtp_stats": "yes",
            }
        self.a = Baresip(os.path.join(tmp, "bs-a"), f"sip:alice@{DOMAIN}", "alice-secret",
                         k.uri, codecs=("opus/48000/1",), settings=settings("a"))
        self.b = Baresip(os.path.join(tmp, "bs-b"), f"sip:bob@{DOMAIN}", "bob-secret",
                         k.uri, codecs=("opus/48000/1",), settings=settings("b"))
        self.to = f"sip:bob@{DOMAIN}"
        self.a.registered()
        self.b.registered()

    def pid(self):
        return self.a.proc.pid, self.b.proc.pid

    def dial(self):
        a, b = self.a, self.b
        ma, mb = a.mark(), b.mark()
        t0 = time.monotonic()
        r = a.command("dial", self.to)
        if not r.get("ok"):
            raise Failed(f"baresip dial failed: {r}")
        ring = b.event("CALL_INCOMING", 10, mb)
        b.command("accept")
        est = a.event("CALL_ESTABLISHED", 10, ma)
        b.event("CALL_ESTABLISHED", 10, mb)
        return None, ring["_t"] - t0, est["_t"] - t0

    def check_flowing(self, cid):
        return None

    def hangup(self, cid):
        mb = self.b.mark()
        self.a.command("hangup")
        self.b.event("CALL_CLOSED", 10, mb)

    def close(self):
        self.a.close()
        self.b.close()


def write_speech(path, seconds):
    pcm = speech(seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(pcm.tobytes())


def one_kind(kind, pair, args, setups):
    if kind in ("ours", "ours_norec"):
        pair.set_recording(kind == "ours")
    for _ in range(args.setups):
        cid, ring, est = pair.dial()
        setups[kind]["ring"].append(ring)
        setups[kind]["est"].append(est)
        time.sleep(0.3)
        pair.hangup(cid)
        time.sleep(0.2)
    cid, ring, est = pair.dial()
    setups[kind]["ring"].append(ring)
    setups[kind]["est"].append(est)
    try:
        time.sleep(args.settle)
        pair.check_flowing(cid)
        pa, pb = pair.pid()
        res = window(pa, pb, args.seconds)
    finally:
        pair.hangup(cid)
    time.sleep(0.5)
    return res


def median(xs):
    return round(statistics.median(xs), 2) if xs else None


def summary(runs, setups):
    fig = {"kinds": {}}
    for kind, rs in runs.items():
        names = sorted({n for r in rs for n in r["threads"]})
        threads = {}
        for n in names:
            threads[n] = {
                "cpu_pct": median([r["threads"].get(n, {}).get("cpu_pct", 0.0) for r in rs]),
                "wakeups_per_s": median([r["threads"].get(n, {}).get("wakeups_per_s", 0.0)
                                         for r in rs])}
        fig["kinds"][kind] = {
            "cpu_pct": median([r["cpu_pct"] for r in rs]),
            "cpu_pct_runs": [round(r["cpu_pct"], 2) for r in rs],
            "cpu_pct_callee": median([r["cpu_pct_callee"] for r in rs]),
            "wakeups_per_s": median([r["wakeups_per_s"] for r in rs]),
            "wakeups_per_s_runs": [round(r["wakeups_per_s"], 1) for r in rs],
            "dial_to_180_ms": median([x * 1000 for x in setups[kind]["ring"]]),
            "dial_to_established_ms": median([x * 1000 for x in setups[kind]["est"]]),
            "setups": len(setups[kind]["est"]),
            "threads": dict(sorted(threads.items(), key=lambda kv: -kv[1]["cpu_pct"])),
        }
    base = fig["kinds"].get("baresip")
    if base:
        for kind in runs:
            if kind == "baresip":
                continue
            m = fig["kinds"][kind]
            ratio = {}
            for key in ("cpu_pct", "wakeups_per_s", "dial_to_180_ms", "dial_to_established_ms"):
                if base[key]:
                    ratio[key] = round(m[key] / base[key], 3)
            ratio["cpu_pct_per_round"] = median(
                [o["cpu_pct"] / b["cpu_pct"] for o, b in zip(runs[kind], runs["baresip"])
                 if b["cpu_pct"] > 0])
            m["x_baresip"] = ratio
    return fig


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--seconds", type=float, default=25.0, help="measured window [s]")
    ap.add_argument("--settle", type=float, default=2.0,
                    help="wait after the call is established [s]")
    ap.add_argument("--setups", type=int, default=10,
                    help="short calls per round and kind for the set-up times")
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--quick", action="store_true", help="2 rounds of 8 s, 3 set-ups")
    args = ap.parse_args()
    if args.quick:
        args.rounds, args.seconds, args.setups = 2, 8.0, 3
    kinds = [k.strip() for k in args.kinds.split(",") if k.strip()]
    if any(k not in KINDS for k in kinds) or args.rounds < 1 or args.seconds < 2:
        ap.error("kinds from " + ",".join(KINDS) + ", one round, a window of 2 s")
    if "baresip" in kinds and not BARESIP:
        ap.error("baresip is not installed (Debian package baresip-core)")

    runs = {k: [] for k in kinds}
    setups = {k: {"ring": [], "est": []} for k in kinds}
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "speech.wav")
        # longer than a measured call: baresip's file source does not loop
        write_speech(wav, args.settle + args.seconds + 8)
        k = Kamailio(tmp, "bench")
        k2 = Kamailio(tmp, "bench2") if "baresip" in kinds else None
        # its own registrar: the same users on one would fork every call
        k3 = Kamailio(tmp, "bench3") if "ours_plain" in kinds else None
        k4 = Kamailio(tmp, "bench4") if "ours_echo" in kinds else None
        pairs = {}
        try:
            if "ours" in kinds or "ours_norec" in kinds:
                pairs["ours"] = pairs["ours_norec"] = OursPair(tmp, k, wav)
            if "ours_plain" in kinds:
                pairs["ours_plain"] = OursPair(tmp, k3, wav, name="plain-", decoder_complexity=0)
                pairs["ours_plain"].set_recording(False)
            if "ours_echo" in kinds:
                pairs["ours_echo"] = OursPair(tmp, k4, wav, name="echo-", audio={
                    "echo_cancel": True, "noise_suppression": True, "auto_gain": True})
                pairs["ours_echo"].set_recording(False)
            if "baresip" in kinds:
                pairs["baresip"] = BaresipPair(tmp, k2, wav)
            for r in range(args.rounds):
                order = kinds[r % len(kinds):] + kinds[:r % len(kinds)]
                for kind in order:
                    res = one_kind(kind, pairs[kind], args, setups)
                    runs[kind].append(res)
                    top = sorted(res["threads"].items(), key=lambda kv: -kv[1]["cpu_pct"])[:4]
                    print(f"round {r + 1}/{args.rounds} {kind:10s} CPU {res['cpu_pct']:5.2f} % "
                          f"wake-ups {res['wakeups_per_s']:6.0f}/s  "
                          + ", ".join(f"{n} {t['cpu_pct']:.1f}%/{t['wakeups_per_s']:.0f}"
                                      for n, t in top), flush=True)
        except Failed as e:
            print(f"bench_call_cost: FAILED: {e}", file=sys.stderr)
            sys.exit(1)
        finally:
            for p in {id(v): v for v in pairs.values()}.values():
                try:
                    p.close()
                except Exception:
                    pass
            k.stop()
            for other in (k2, k3, k4):
                if other:
                    other.stop()

    fig = summary(runs, setups)
    fig.update({"rounds": args.rounds, "window_s": args.seconds, "bitrate": BITRATE})
    print(json.dumps(fig, indent=1))
    for kind, m in fig["kinds"].items():
        x = m.get("x_baresip", {})
        print(f"{kind:10s} CPU {m['cpu_pct']:5.2f} % of a core"
              f"{' (x%.2f)' % x['cpu_pct'] if 'cpu_pct' in x else ''}, "
              f"wake-ups {m['wakeups_per_s']:.0f}/s"
              f"{' (x%.2f)' % x['wakeups_per_s'] if 'wakeups_per_s' in x else ''}, "
              f"dial->180 {m['dial_to_180_ms']} ms, dial->established "
              f"{m['dial_to_established_ms']} ms"
              f"{' (x%.2f)' % x['dial_to_established_ms'] if 'dial_to_established_ms' in x else ''}")
    if "ours_norec" in fig["kinds"] and "ours_echo" in fig["kinds"]:
        on, off = fig["kinds"]["ours_echo"], fig["kinds"]["ours_norec"]
        fig["echo_path_cpu_pct"] = round(on["cpu_pct"] - off["cpu_pct"], 2)
        print(f"echo path (canceller, noise suppression, gain): "
              f"{fig['echo_path_cpu_pct']:.2f} % of a core per call end "
              f"({on['cpu_pct']:.2f} % with it, {off['cpu_pct']:.2f} % without)")
    folder = os.environ.get("ORKIV_ARTIFACT_DIR", BIN)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "bench_call_cost.json"), "w") as f:
        json.dump(fig, f, indent=1)


if __name__ == "__main__":
    main()
