"""The voicemail page in the whole program on the real core, against the
provider fake and a headless PulseAudio: a message from the fake, played
from its card, comes out of the null sink; a greeting recorded from the
pipe source and saved from the page reaches the fake."""
import array
import base64
import io
import json
import math
import os
import secrets
import subprocess
import threading
import time
import wave

from harness.procs import wait_until
from harness.pulse import SINK, SOURCE
from harness.signals import dominant_frequency
from harness.uibench import UiApp
from integration.media_helpers import tone_windows
from test_voicemail_page import settled

PAGE = "voicemail-page"


def wav_bytes(samples, rate):
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())
    return buf.getvalue()


def tone(freq, seconds, rate, amp=12000):
    return array.array("h", (int(amp * math.sin(2 * math.pi * freq * i / rate)) for i in range(int(seconds * rate))))


class Feeder:
    """Feeds the pipe source in real time: silence, or a tone while `voice` is set."""

    def __init__(self, fifo, rate):
        self.fifo, self.rate = fifo, rate
        self.voice = threading.Event()
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        step = self.rate // 50
        loud = tone(500, 0.02, self.rate, amp=9000).tobytes()
        quiet = bytes(2 * step)
        t0 = time.monotonic()
        with open(self.fifo, "wb") as f:
            i = 0
            while not self.stop_flag.is_set():
                f.write(loud if self.voice.is_set() else quiet)
                f.flush()
                i += 1
                time.sleep(max(0, t0 + i * 0.02 - time.monotonic()))

    def stop(self):
        self.stop_flag.set()
        self.thread.join(5)


def test_message_plays_to_the_sink_and_a_recorded_greeting_reaches_the_provider(
        tmp_path, screen, provider, pulse, artifact):
    device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
    provider.add_device(device, secret)
    provider.configure(config={"revision": "r1"}, etag="r1")
    message = tone(440, 1.5, 8000)
    provider.voicemail(messages=[{"id": "a1", "line": 1, "from": {"name": "Ana", "number": "5145550100"},
                                  "received_at": "2026-12-10T09:30:00Z", "duration_ms": 1500,
                                  "read": False, "saved": False}],
                       audio={"a1": base64.b64encode(wav_bytes(message, 8000)).decode()})

    app = UiApp(tmp_path, screen, prog="orkiv", conf={"mode": "managed"},
                env={**pulse.client_env, "OR_PROV_URL": provider.http_url, "ORKIV_AUDIO_DRIVER": "pulse",
                     "ORKIV_AUDIO_SOURCE": SOURCE, "ORKIV_AUDIO_PLAYER": SINK,
                     "ORKIV_SIP_LISTEN": "127.0.0.1:0", "ORKIV_NET_INTERFACE": "lo"})
    # A stored identity: provisioning is active once the core starts it.
    prov = os.path.join(app.data_dir, "core", "prov")
    os.makedirs(prov, exist_ok=True)
    with open(os.path.join(prov, "identity.json"), "w") as f:
        json.dump({"base_url": provider.http_url, "device_id": device, "device_secret": secret,
                   "endpoint_id": "ep-1"}, f)
    feeder = None
    rec = None
    try:
        app.start()
        app.wait_log("core.ready", timeout=30)
        nav = app.wait_probe("voicemail", lambda p: p["nav"] is not None, timeout=30)
        app.click(nav["nav"])
        p = settled(app, lambda p: p["count"] == 1 and p["rows"], timeout=20)

        # The message plays through the null sink: its monitor hears the tone.
        raw = tmp_path / "sink.raw"
        with open(raw, "wb") as out:
            rec = subprocess.Popen(["parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le", "--rate=8000",
                                    "--channels=1", "--latency-msec=20"], stdout=out, env=pulse.env)
            # the monitor of an idle sink gives silence: data means parec records
            deadline = time.monotonic() + 15
            while os.path.getsize(raw) == 0:
                assert time.monotonic() < deadline, "parec did not start recording"
                time.sleep(0.05)
            app.click(p["rows"][0]["play"])
            app.wait_probe(PAGE, lambda p: p["playing"] == "a1", timeout=15)
            app.wait_probe(PAGE, lambda p: p["playing"] == "" and p["rows"][0]["read"], timeout=15)
            time.sleep(0.3)
            rec.terminate()
            rec.wait(5)
            rec = None
        data = raw.read_bytes()
        heard = array.array("h", data[:len(data) // 2 * 2])
        loud = [i for i, v in enumerate(heard) if abs(v) > 3000]
        assert loud, "nothing came out of the sink"
        # Judged 50 ms at a time: a gap where a busy machine dropped a few
        # milliseconds of the stream (and the tone's phase with them) costs
        # a window or two, where it bent one half-second sum of the whole;
        # a wrong rate or anything but the tone misses every window.
        message = heard[loud[0]:loud[-1] + 1]
        windows = len(message) // 400
        carried = tone_windows(message, 8000, 440)
        assert windows >= 20 and carried >= 0.8 * windows, \
            f"{carried} of {windows} windows of the message carry 440 Hz"
        assert abs(dominant_frequency(message, 8000) - 440) < 440 * 0.02
        assert ("PATCH", "/v1/voicemail/messages/a1") in [(r["method"], r["path"]) for r in provider.requests()]

        # A greeting recorded from the pipe source, saved as greeting 2.
        feeder = Feeder(pulse.fifo, pulse.rate)
        app.click(p["greetingsTab"])
        p = settled(app, lambda p: p["tab"] == 1 and p["record"] is not None)
        app.click(p["slotBox"])
        app.keys("Down")
        app.keys("Return")
        settled(app, lambda p: p["target"] == "2")
        app.click(p["record"])
        app.wait_probe(PAGE, lambda p: p["draft"] == "recording", timeout=15)
        time.sleep(0.4)
        feeder.voice.set()
        time.sleep(1.5)
        feeder.voice.clear()
        time.sleep(0.4)
        p = settled(app, lambda p: p["stopRecord"] is not None)
        app.click(p["stopRecord"])
        p = settled(app, lambda p: p["draft"] == "ready" and p["saveDraft"] is not None,
                                   timeout=15)
        assert p["review"].startswith("Ready: 0:0")
        provider.clear_requests()
        app.click(p["saveDraft"])
        settled(app, lambda p: p["draft"] == "idle" and any(c["slot"] == "2" for c in p["cards"]),
                               timeout=20)
        puts = [r for r in provider.requests() if r["method"] == "PUT"]
        assert [r["path"] for r in puts] == ["/v1/voicemail/greetings/2"]
        slot = wait_until(lambda: provider.voicemail_state()["mailboxes"].get("", {}).get("slots", {}).get("2")
                          or next((m["slots"]["2"] for m in provider.voicemail_state()["mailboxes"].values()
                                   if "2" in m.get("slots", {})), None), what="greeting kept")
        assert (slot["rate"], slot["channels"], slot["bits"]) == (8000, 1, 16)
        # About the 1.5 s of voice, with up to 0.15 s of margin on each side.
        assert 1.2 * 8000 < slot["samples"] < 2.2 * 8000
    finally:
        if rec:
            rec.terminate()
        if feeder:
            feeder.stop()
        app.stop()
