#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and pulseaudio): audio devices on
a private PulseAudio server.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_audio_devices.py [rounds]

1. One endpoint listing (the core-thread stall of the watcher's tick and of
   the "auto" noise rule): bench_audiodev_list against a server with 10
   extra null sinks and 10 extra pipe sources (22 endpoints; monitors are skipped),
   p50 and p99 of 200 listings.
2. Module load to "audio.device": a core on the "pulse" driver; the time
   from `pactl load-module` of a headset-named null sink to the "added"
   event (the watcher lists every 1.2 s and confirms over a second scan
   300 ms later, so 0.3-1.5 s is expected).
3. Watcher CPU when idle: the core's CPU time (user + system) over 20 s
   with nothing happening, with the system mixer and with the fake file
   (read every 300 ms)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from harness.corecli import CoreCli  # noqa: E402
from harness.pulse import PulseAudio  # noqa: E402

BIN = os.environ.get("ORKIV_BIN_DIR", "build/bin")
IDLE_S = 20


def listing(pulse):
    env = {**os.environ, **pulse.client_env}
    out = subprocess.run([os.path.join(BIN, "bench_audiodev_list"),
                          "--benchmark_filter=BM_PulseListing", "--benchmark_format=json"],
                         env=env, capture_output=True, text=True, timeout=300, check=True)
    b = json.loads(out.stdout)["benchmarks"][0]
    print(f"listing: {int(b['endpoints'])} endpoints, p50 {b['p50_ms']:.2f} ms, "
          f"p99 {b['p99_ms']:.2f} ms")


def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(cli, label):
    time.sleep(2)
    c0, t0 = cpu_s(cli.proc.pid), time.monotonic()
    time.sleep(IDLE_S)
    c1, t1 = cpu_s(cli.proc.pid), time.monotonic()
    print(f"idle CPU ({label}): {100 * (c1 - c0) / (t1 - t0):.2f} % of one core")


def plug_latency(pulse, cli, rounds):
    lat = []
    for i in range(rounds):
        name = f"alsa_output.usb-Bench_{i}-00.analog-stereo"
        m = cli.mark()
        t0 = time.monotonic()
        mod = pulse.pactl("load-module", "module-null-sink", f"sink_name={name}").strip()
        cli.wait_event("audio.device", lambda e: e["action"] == "added", timeout=10, since=m)
        lat.append(time.monotonic() - t0)
        m = cli.mark()
        pulse.pactl("unload-module", mod)
        cli.wait_event("audio.device", lambda e: e["action"] == "removed", timeout=10, since=m)
    lat.sort()
    print(f"module load to \"audio.device\": median {1000 * statistics.median(lat):.0f} ms, "
          f"max {1000 * lat[-1]:.0f} ms over {rounds}")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    with tempfile.TemporaryDirectory() as tmp:
        pulse = PulseAudio(tmp)
        try:
            for i in range(10):
                pulse.pactl("load-module", "module-null-sink", f"sink_name=extra_sink{i}")
                pulse.pactl("load-module", "module-pipe-source", f"source_name=extra_mic{i}",
                            f"file={tmp}/extra{i}.fifo")
            listing(pulse)
            os.environ.update(pulse.client_env)
            with CoreCli(os.path.join(tmp, "core"), {"audio": {"driver": "pulse"}}) as cli:
                plug_latency(pulse, cli, rounds)
                idle_cpu(cli, "system mixer")
            fake = os.path.join(tmp, "mixer.json")
            with open(fake, "w") as f:
                json.dump({"driver": "fake", "sources": [{"name": "m"}],
                           "sinks": [{"name": "s"}]}, f)
            os.environ["ORKIV_FAKE_MIXER"] = fake
            with CoreCli(os.path.join(tmp, "core2"), {"audio": {"driver": "null"}}) as cli:
                idle_cpu(cli, "fake mixer")
        finally:
            pulse.stop()


if __name__ == "__main__":
    main()
