#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin, Kamailio and pulseaudio): the
one-way delay the receiving end of a call adds with the PulseAudio driver,
start of the call included.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_pulse_delay.py \\
      [--calls 20] [--seconds 6] [--busy 0]

Set-up: a headless PulseAudio daemon (tests/harness/pulse.py); A (file
driver) sends a 1 kHz chirp every 500 ms over PCMU through the UDP relay
(tests/harness/rtp_relay.py) to B, whose player is the null sink and whose
microphone is the pipe source fed silence; parec records the sink's
monitor. B answers each call at once; A hangs up after --seconds.

Per chirp: from the moment the relay sent B the packet in which the chirp
begins (the onset's place in the packet counted) to the moment the onset
reached the sink (monitor samples stamped as they arrive, minus what
arrived after them). That is B's whole receive path: socket, packet
buffer, receive buffer, player and the server's own latency. Every chirp
from the first one counts, so whatever the start of a call adds is in.

Printed: median and p95 [ms] over all chirps of all calls, the median of
each call's first second against the rest, B's player underruns (count
and ms, from its "delay:" log lines, written every 10 s of a call: give
--seconds 11 or more to see them) and the machine's load (a busy machine
adds its own delay: run it on a quiet one to compare). --busy N runs N
processes that spin on the CPU meanwhile."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from bench_calls import BIN  # noqa: F401  (sets up sys.path for tests/)

from audio_devices_helpers import Feeder  # noqa: E402
from core_phone import CorePhone, SipTap, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402
from harness.pulse import SINK, SOURCE, PulseAudio  # noqa: E402
from harness.rtp_relay import RtpRelay  # noqa: E402
from media_helpers import ulaw_decode  # noqa: E402
from test_calls_basic import call_state, registered, write_wav  # noqa: E402
from test_media_jitter import chirps  # noqa: E402

PERIOD = 0.5
RATE = 48000
LOUD = 3000


class Monitor:
    """parec of the sink's monitor; each piece is stamped on arrival."""

    def __init__(self, pulse):
        self.samples = bytearray()
        self.stamps = []            # (samples so far, time.monotonic())
        self.proc = subprocess.Popen(
            ["parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le",
             f"--rate={RATE}", "--channels=1", "--latency-msec=10"],
            stdout=subprocess.PIPE, env={**os.environ, **pulse.client_env})
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            data = self.proc.stdout.read1(960)
            if not data:
                return
            now = time.monotonic()
            self.samples += data
            self.stamps.append((len(self.samples) // 2, now))

    def onsets(self, since):
        """Times at which loud bursts begin, after `since`."""
        import array
        v = array.array("h", bytes(self.samples[: len(self.samples) // 2 * 2]))
        out, last, k = [], -RATE, 0
        for i, s in enumerate(v):
            if abs(s) > LOUD:
                if i - last > RATE // 10:
                    while k < len(self.stamps) and self.stamps[k][0] <= i:
                        k += 1
                    if k < len(self.stamps):
                        n, t = self.stamps[k]
                        t -= (n - i) / RATE
                        if t >= since:
                            out.append(t)
                last = i
        return out

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def packet_onsets(log):
    """Times at which chirps begin in the packets sent towards B."""
    out, quiet = [], True
    for t, direction, data in log:
        if direction != "a2b":
            continue
        cc = data[0] & 0x0f
        pcm = ulaw_decode(data[12 + 4 * cc:])
        loud = [i for i, s in enumerate(pcm) if abs(s) > LOUD]
        if loud and quiet:
            out.append(t + loud[0] / 8000.0)
        quiet = not loud
    return out


def one_call(a, b, tap, seconds, seed):
    relay = RtpRelay(seed)
    relay.sent_log = []
    tap.rewrite = relay.rewrite_sip
    try:
        ma, mb = a.mark(), b.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        inc = call_state(b, "incoming", mb)
        assert b.call("call.answer", call=inc["call"])["ok"]
        call_state(a, "established", ma)
        t_answer = time.monotonic()
        time.sleep(seconds)
        ma = a.mark()
        a.call("call.hangup", call=cid)
        call_state(a, "ended", ma)
        log = list(relay.sent_log)
    finally:
        relay.close()
    return t_answer, packet_onsets(log)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=6.0)
    ap.add_argument("--busy", type=int, default=0)
    args = ap.parse_args()
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(args.busy)]
    try:
        return run(args)
    finally:
        for p in spinners:
            p.kill()
            p.wait()


def underruns(logs):
    """(underruns, ms) summed over B's "delay:" lines."""
    n = ms = 0
    for m in re.finditer(r"play \d+ ms \(\d+-\d+, (\d+) underruns (\d+) ms", logs):
        n += int(m.group(1))
        ms += int(m.group(2))
    return n, ms


def run(args):
    with tempfile.TemporaryDirectory() as tmp:
        pulse = PulseAudio(tmp)
        os.environ.update(pulse.client_env)
        kam = Kamailio(tmp)
        feeder = Feeder(pulse.fifo)
        src = os.path.join(tmp, "chirps.wav")
        import array
        write_wav(src, array.array("h", chirps(PERIOD, seconds=PERIOD)))
        tap = SipTap(kam)
        mon = None
        all_d, first_d, rest_d, per_call = [], [], [], []
        ur = (0, 0)
        load0 = os.getloadavg()[0]
        try:
            with CorePhone(os.path.join(tmp, "a"), {"audio": {
                    "driver": "aufile", "source": src,
                    "player": os.path.join(tmp, "a-heard.wav")}}) as a, \
                 CorePhone(os.path.join(tmp, "b"), {"log_level": "info", "audio": {
                    "driver": "pulse", "source": SOURCE, "player": SINK}}) as b:
                assert a.call("account.add", account=account(
                    "alice", server=tap.uri, codecs=["PCMU/8000/1"]))["ok"]
                assert b.call("account.add", account=account("bob", "bob", server=kam))["ok"]
                registered(a, "alice")
                registered(b, "bob")
                mon = Monitor(pulse)
                time.sleep(0.5)
                for n in range(args.calls):
                    t_answer, sent = one_call(a, b, tap, args.seconds, 100 + n)
                    time.sleep(0.6)
                    heard = mon.onsets(t_answer - 1.0)
                    d_call = []
                    for ts in sent:
                        later = [th - ts for th in heard if 0 <= th - ts < PERIOD]
                        if later:
                            d = 1000 * min(later)
                            d_call.append(d)
                            (first_d if ts - t_answer < 1.0 else rest_d).append(d)
                    all_d += d_call
                    per_call.append(statistics.median(d_call) if d_call else float("nan"))
                    print(f"call {n + 1}: {len(d_call)}/{len(sent)} chirps, median "
                          f"{per_call[-1]:.0f} ms, max {max(d_call, default=float('nan')):.0f} ms",
                          flush=True)
                ur = underruns(b.logs())
        finally:
            if mon:
                mon.stop()
            feeder.stop()
            tap.close()
            kam.stop()
            pulse.stop()
    load1 = os.getloadavg()[0]
    if not all_d:
        print("no chirp reached the sink")
        return 1
    all_d.sort()
    p95 = all_d[min(len(all_d) - 1, int(0.95 * len(all_d)))]
    print(f"one-way added delay, PulseAudio player, {args.calls} calls, "
          f"{len(all_d)} chirps: median {statistics.median(all_d):.0f} ms, p95 {p95:.0f} ms")
    if first_d and rest_d:
        print(f"first second of each call: median {statistics.median(first_d):.0f} ms; "
              f"after it: median {statistics.median(rest_d):.0f} ms")
    print(f"B's player underruns: {ur[0]} ({ur[1]} ms) with {args.busy} busy processes")
    print(f"load average {load0:.1f} at the start, {load1:.1f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
