"""Helpers of the audio device tests: the fake endpoint mixer file, PulseAudio
modules that look like a USB headset, and recording a null sink's monitor."""
import array
import json
import math
import os
import subprocess
import threading
import time

from harness.realtime import raise_this_thread

HEADSET_SINK = "alsa_output.usb-Test_Headset-00.analog-stereo"
HEADSET_MIC = "alsa_input.usb-Test_Headset-00.mono"
HEADSET_KEY = "usb-Test_Headset-00"
HEADSET_PROPS = "device.form_factor=headset device.bus=usb"


class FakeMixer:
    """The file ORKIV_FAKE_MIXER names; every write replaces it at once, so
    the core never reads half a file."""

    def __init__(self, path, driver="fake"):
        self.path = str(path)
        self.data = {"driver": driver, "default_source": "", "default_sink": "",
                     "sources": [], "sinks": []}

    def write(self):
        tmp = self.path + ".new"
        with open(tmp, "w") as f:
            json.dump(self.data, f)
        os.replace(tmp, self.path)

    def read(self):
        with open(self.path) as f:
            return json.load(f)

    def set(self, sources=None, sinks=None, **top):
        if sources is not None:
            self.data["sources"] = sources
        if sinks is not None:
            self.data["sinks"] = sinks
        self.data.update(top)
        self.write()


def builtin():
    """A laptop's own microphone and speakers (no bus, no headset)."""
    return ([{"name": "alsa_input.pci-0000_00_1f.3.analog-stereo",
              "description": "Built-in Microphone", "muted": False},
             {"name": "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", "monitor": True}],
            [{"name": "alsa_output.pci-0000_00_1f.3.analog-stereo",
              "description": "Built-in Speakers", "form_factor": "speaker"}])


def headset():
    """A USB headset: microphone and earpiece share one name stem."""
    return ([{"name": HEADSET_MIC, "description": "Headset Mono", "muted": False,
              "form_factor": "headset", "bus": "usb", "product": "Test Headset"}],
            [{"name": HEADSET_SINK, "description": "Headset Stereo", "form_factor": "headset",
              "bus": "usb", "product": "Test Headset"}])


def load_headset(pulse, fifo):
    """Loads a null sink and a pipe source named like a USB headset; returns
    the two module indexes."""
    # the module makes the FIFO itself and refuses one that exists
    sink = pulse.pactl("load-module", "module-null-sink", f"sink_name={HEADSET_SINK}",
                       "format=s16le", "rate=48000", "channels=1",
                       f'sink_properties="{HEADSET_PROPS} device.description=TestHeadset"')
    src = pulse.pactl("load-module", "module-pipe-source", f"source_name={HEADSET_MIC}",
                      f"file={fifo}", "format=s16le", "rate=48000", "channels=1",
                      f'source_properties="{HEADSET_PROPS} device.description=TestHeadsetMic"')
    return sink.strip(), src.strip()


class Feeder:
    """Writes silence (or the given samples, looped) into a pipe source's
    FIFO in real time until stopped."""

    def __init__(self, fifo, samples=None, rate=48000):
        self.fifo, self.rate = fifo, rate
        self.samples = samples or array.array("h", bytes(2 * rate // 50))
        self.stop_flag = threading.Event()
        self.opened = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        # a capture stream that starts before the pipe has its writer may
        # never see data: the writer comes first
        assert self.opened.wait(5), "the FIFO was not opened"
        time.sleep(0.3)

    def _run(self):
        raise_this_thread()
        chunk = self.rate // 50
        pos = 0
        with open(self.fifo, "wb") as f:
            self.opened.set()
            t = time.monotonic()
            while not self.stop_flag.is_set():
                part = self.samples[pos:pos + chunk]
                if len(part) < chunk:
                    pos = 0
                    part = part + self.samples[:chunk - len(part)]
                pos += chunk
                try:
                    f.write(part.tobytes())
                    f.flush()
                except (BrokenPipeError, OSError):
                    return
                t += 0.02
                time.sleep(max(0.0, t - time.monotonic()))

    def stop(self):
        self.stop_flag.set()
        self.thread.join(5)


class MonitorRecorder:
    """parec of a sink's monitor at 48 kHz mono into a file; it runs as
    the phones' audio threads do (harness/realtime.py): what it missed
    would count as the phone's gap."""

    def __init__(self, pulse, sink, path):
        self.path = str(path)
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "-d", f"{sink}.monitor", "--raw", "--format=s16le", "--rate=48000",
             "--channels=1", "--latency-msec=20"],
            stdout=self.out, env={**os.environ, **pulse.client_env},
            preexec_fn=raise_this_thread)

    def samples(self):
        raw = open(self.path, "rb").read()
        return array.array("h", raw[: len(raw) // 2 * 2])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.out.close()
        return self.samples()


def power_at(x, freq, rate=48000):
    """Share of a signal's energy at one frequency (Goertzel)."""
    if not x:
        return 0.0
    w = 2 * math.pi * freq / rate
    re_ = sum(v * math.cos(w * i) for i, v in enumerate(x))
    im = sum(v * math.sin(w * i) for i, v in enumerate(x))
    e = sum(v * v for v in x)
    return 2 * (re_ * re_ + im * im) / (len(x) * e) if e else 0.0
