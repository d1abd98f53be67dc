"""Audio devices through orkiv-core-cli: the device watcher over the fake
endpoint mixer (plugging, flapping, mute, decisions), the noise-reduction
rule following the microphone in use during a call, and the same watcher,
unmuting and device switching against a real PulseAudio server."""
import json
import subprocess
import os
import socket
import threading
import time

import pytest

from audio_devices_helpers import (HEADSET_KEY, HEADSET_MIC, HEADSET_SINK, FakeMixer, Feeder,
                                   MonitorRecorder, builtin, headset, load_headset, power_at)
from core_phone import CorePhone
from media_helpers import tone
from test_calls_basic import call_state, connect, register_alice_bob, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

BUILTIN_MIC = "alsa_input.pci-0000_00_1f.3.analog-stereo"


@pytest.fixture
def mixer(tmp_path, monkeypatch):
    m = FakeMixer(tmp_path / "mixer.json")
    src, sinks = builtin()
    m.set(src, sinks, default_source=BUILTIN_MIC,
          default_sink="alsa_output.pci-0000_00_1f.3.analog-stereo")
    monkeypatch.setenv("ORKIV_FAKE_MIXER", m.path)
    return m


def devices(cli, since=0):
    return cli.named("audio.device", since)


def test_watcher_plug_flap_mute_and_decisions(core_cli, mixer):
    cli = core_cli(options={"log_level": "debug"})
    first = cli.wait_event("audio.mic")
    assert first["name"] == BUILTIN_MIC and first["muted"] is False
    assert first["description"] == "Built-in Microphone"
    base_src, base_sinks = builtin()
    hs_src, hs_sinks = headset()

    # a headset seen by one scan only: nothing is announced
    m = cli.mark()
    mixer.set(base_src + hs_src, base_sinks + hs_sinks)
    cli.wait_event("log", lambda e: "a change waits for confirmation" in e["msg"], since=m)
    mixer.set(base_src, base_sinks)
    time.sleep(1.0)
    assert devices(cli, m) == []

    # plugged for good: one device from the two endpoints of one stem
    m = cli.mark()
    mixer.set(base_src + hs_src, base_sinks + hs_sinks)
    ev = cli.wait_event("audio.device", since=m)
    assert ev == {"ev": "audio.device", "action": "added", "device": HEADSET_KEY,
                  "description": "Test Headset", "bus": "usb", "headset": True,
                  "input": HEADSET_MIC, "output": HEADSET_SINK}
    time.sleep(0.9)
    assert len(devices(cli, m)) == 1
    assert any(f"devwatch: added {HEADSET_KEY} (usb, headset)" in t for t in cli.logs(m))

    known = cli.call("audio.known")["data"]["devices"]
    assert [(d["device"], d["description"], d["present"]) for d in known] == [
        (HEADSET_KEY, "Test Headset", True)]
    assert "decision" not in known[0] and known[0]["seen"] > time.time() - 60

    # the microphone in use is muted, then unmuted through the core
    m = cli.mark()
    base_src[0]["muted"] = True
    mixer.set(base_src)
    ev = cli.wait_event("audio.mic", since=m)
    assert ev["name"] == BUILTIN_MIC and ev["muted"] is True
    assert any(f"devwatch: the microphone {BUILTIN_MIC} is muted" in t for t in cli.logs(m))
    assert cli.call("audio.mic")["data"]["muted"] is True
    time.sleep(0.7)
    assert len(cli.named("audio.mic", m)) == 1

    m = cli.mark()
    assert cli.call("audio.unmute", name=BUILTIN_MIC)["ok"]
    assert cli.wait_event("audio.mic", since=m)["muted"] is False
    assert mixer.read()["sources"][0]["muted"] is False
    before = open(mixer.path).read()
    r = cli.call("audio.unmute", name="no-such-mic")
    assert r["error"] == "not_found"
    assert open(mixer.path).read() == before
    assert cli.call("audio.unmute", name="")["error"] == "invalid"

    # decisions: bad words are refused; "ignore" is announced on the next plug
    for bad in ({"device": HEADSET_KEY, "decision": "maybe"},
                {"device": "", "decision": "use"}, {"device": HEADSET_KEY}):
        assert cli.call("audio.device_decide", **bad)["error"] == "invalid", bad
    assert cli.call("audio.device_decide", device=HEADSET_KEY, decision="ignore")["ok"]

    m = cli.mark()
    mixer.set(mixer.read()["sources"][:2], base_sinks)
    ev = cli.wait_event("audio.device", since=m)
    assert (ev["action"], ev["device"], ev["decision"]) == ("removed", HEADSET_KEY, "ignore")
    known = cli.call("audio.known")["data"]["devices"]
    assert known[0]["present"] is False and known[0]["decision"] == "ignore"

    m = cli.mark()
    mixer.set(mixer.read()["sources"] + hs_src, base_sinks + hs_sinks)
    ev = cli.wait_event("audio.device", since=m)
    assert (ev["action"], ev["decision"]) == ("added", "ignore")

    # an empty decision clears it and keeps the entry
    assert cli.call("audio.device_decide", device=HEADSET_KEY, decision="")["ok"]
    known = cli.call("audio.known")["data"]["devices"]
    assert len(known) == 1 and "decision" not in known[0] and known[0]["present"] is True
    stored = json.load(open(os.path.join(cli.data_dir, "audio-devices.json")))
    assert list(stored) == [HEADSET_KEY] and "decision" not in stored[HEADSET_KEY]

    # the decisions survive a restart; devices present at start are not announced
    assert cli.call("audio.device_decide", device=HEADSET_KEY, decision="use")["ok"]
    cli.restart()
    cli.wait_event("audio.mic")
    time.sleep(0.9)
    assert devices(cli) == []
    assert cli.call("audio.known")["data"]["devices"][0]["decision"] == "use"


def test_setup_devices_on_the_fake_mixer(core_cli, mixer):
    hs_src, hs_sinks = headset()
    base_src, base_sinks = builtin()
    mixer.set(base_src + hs_src, base_sinks + hs_sinks, default_source=HEADSET_MIC)
    cli = core_cli()
    d = cli.call("audio.setup_devices")["data"]
    assert d["backend"] == "fake"
    # the monitor is skipped; the file's driver names the endpoints
    assert [(i["name"], i["default"], i["muted"], i["driver"]) for i in d["inputs"]] == [
        (BUILTIN_MIC, False, False, "fake"), (HEADSET_MIC, True, False, "fake")]
    assert [(o["description"], o["default"]) for o in d["outputs"]] == [
        ("Built-in Speakers", True), ("Headset Stereo", False)]
    assert d["selected"]["source"] == {"driver": "null", "name": ""}

    # without a readable list: the drivers' own devices
    with open(mixer.path, "w") as f:
        f.write("{broken")
    d = cli.call("audio.setup_devices")["data"]
    assert d["backend"] == "drivers"
    assert {"driver": "ausine", "name": "1000", "description": "1000", "default": True,
            "muted": False} in d["inputs"]


def ns_levels(phone, call, since):
    return [e["echo"]["ns_level"] for e in phone.named("call.stats", since)
            if e.get("call") == call and "echo" in e]


def test_default_microphone_change_moves_noise_reduction(kamailio, tmp_path, mixer):
    """With "auto" noise reduction a headset microphone gets the milder level
    (1); when the default moves to the built-in microphone during the call,
    the running call gets the strong one (2)."""
    primary, _ = kamailio
    hs_src, hs_sinks = headset()
    base_src, base_sinks = builtin()
    mixer.set(base_src + hs_src, base_sinks + hs_sinks, default_source=HEADSET_MIC)
    src = str(tmp_path / "tone.wav")
    write_wav(src, tone(600, 1.0))
    with CorePhone(str(tmp_path / "a"), {"audio": {"driver": "aufile", "source": src,
                                                   "player": str(tmp_path / "a.wav")}}) as a, \
         CorePhone(str(tmp_path / "b"), {"stats_interval": 1,
                                         "audio": {"driver": "echoloop"}}) as b:
        register_alice_bob(a, b, primary)
        _, bid, _, mb = connect(a, b)
        b.wait(lambda e: e["ev"] == "call.stats" and "echo" in e, 5, mb)
        assert ns_levels(b, bid, mb)[-1] == 1

        m = b.mark()
        mixer.set(default_source=BUILTIN_MIC)
        b.wait(lambda e: e["ev"] == "call.stats" and e.get("echo", {}).get("ns_level") == 2,
               5, m)
        assert b.named("audio.device", m) == []

        m = b.mark()
        assert b.call("settings.set", key="audio.noise_reduction", value="off")["ok"]
        b.wait(lambda e: e["ev"] == "call.stats" and e.get("echo", {}).get("ns_level") == 0,
               5, m)
        b.call("call.hangup", call=bid)


def test_pulse_headset_watched_muted_and_listed(core_cli, pulse, tmp_path, monkeypatch):
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    cli = core_cli(options={"audio": {"driver": "pulse", "source": HEADSET_MIC}})
    first = cli.wait_event("audio.mic", timeout=5)
    assert first["name"] == ""      # the configured microphone is not there yet

    # The headset's two halves come and go one after the other (two modules, two pactl
    # runs): a busy machine can leave the watcher two scans between them, and a device whose
    # endpoints changed is announced as added again. Each step is judged by the whole
    # device, after any such half-way announcement of it.
    m = cli.mark()
    sink_mod, src_mod = load_headset(pulse, str(tmp_path / "hs.fifo"))
    ev = cli.wait_event("audio.device", lambda e: "input" in e and "output" in e,
                        since=m, timeout=6)
    assert (ev["action"], ev["device"], ev["bus"], ev["headset"], ev["input"], ev["output"]) == (
        "added", HEADSET_KEY, "usb", True, HEADSET_MIC, HEADSET_SINK)
    assert all(e["action"] == "added" and e["device"] == HEADSET_KEY
               for e in cli.named("audio.device", m)), cli.named("audio.device", m)
    ev = cli.wait_event("audio.mic", since=m, timeout=3)
    assert (ev["name"], ev["description"], ev["muted"]) == (HEADSET_MIC, "TestHeadsetMic", False)

    d = cli.call("audio.setup_devices")["data"]
    assert d["backend"] == "pulse"
    ins = {i["name"]: i for i in d["inputs"]}
    outs = {o["name"]: o for o in d["outputs"]}
    assert set(ins) == {"orkiv_mic", HEADSET_MIC}, "monitors are no inputs"
    assert set(outs) == {"orkiv_sink", HEADSET_SINK}
    default_src = pulse.pactl("get-default-source").strip()
    default_sink = pulse.pactl("get-default-sink").strip()
    assert [n for n, i in ins.items() if i["default"]] == (
        [default_src] if default_src in ins else [])
    assert [n for n, o in outs.items() if o["default"]] == [default_sink]
    assert all(i["driver"] == "pulse" and i["muted"] is False for i in ins.values())
    assert outs[HEADSET_SINK]["description"] == "TestHeadset"

    # muted on the server: "audio.mic" and the list say so; unmuting clears it there
    m = cli.mark()
    pulse.pactl("set-source-mute", HEADSET_MIC, "1")
    ev = cli.wait_event("audio.mic", since=m, timeout=4)
    assert (ev["name"], ev["muted"]) == (HEADSET_MIC, True)
    assert {i["name"]: i["muted"] for i in cli.call("audio.setup_devices")["data"]["inputs"]}[
        HEADSET_MIC] is True
    m = cli.mark()
    assert cli.call("audio.unmute", name=HEADSET_MIC)["ok"]
    assert "no" in pulse.pactl("get-source-mute", HEADSET_MIC).lower()
    assert cli.wait_event("audio.mic", since=m, timeout=2)["muted"] is False
    assert cli.call("audio.unmute", name="no_such_source")["error"] == "not_found"

    m = cli.mark()
    pulse.pactl("unload-module", src_mod)
    # the microphone gone first for more than two scans, as a slow unplug can leave it
    half = cli.wait_event("audio.device", since=m, timeout=6)
    assert (half["action"], half["device"], half["output"], "input" in half) == (
        "added", HEADSET_KEY, HEADSET_SINK, False)
    pulse.pactl("unload-module", sink_mod)
    ev = cli.wait_event("audio.device", lambda e: e["action"] == "removed", since=m, timeout=6)
    assert ev["device"] == HEADSET_KEY
    time.sleep(1.5)
    evs = cli.named("audio.device", m)
    # the headset with its output alone at most, then removed once, and nothing after
    assert evs[-1] is ev and all(
        (e["action"], e["device"], "input" in e) == ("added", HEADSET_KEY, False)
        for e in evs[:-1]), evs


def test_select_moves_a_running_call_and_auto_noise_reduction(kamailio, pulse, tmp_path,
                                                              monkeypatch):
    """B talks through PulseAudio with the headset microphone: "auto" noise
    reduction is mild (1). Its player moves from one null sink to another
    during the call, and the far end's tone moves with it."""
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    primary, _ = kamailio
    fifo = str(tmp_path / "hs.fifo")
    load_headset(pulse, fifo)
    pulse.pactl("load-module", "module-null-sink", "sink_name=orkiv_sink2", "format=s16le",
                "rate=48000", "channels=1")
    feeder = Feeder(fifo)
    src = str(tmp_path / "tone.wav")
    write_wav(src, tone(700, 1.0))
    rec1 = rec2 = None
    try:
        with CorePhone(str(tmp_path / "a"), {"audio": {
                "driver": "aufile", "source": src, "player": str(tmp_path / "a.wav")}}) as a, \
             CorePhone(str(tmp_path / "b"), {"stats_interval": 1, "audio": {
                 "driver": "pulse", "source": HEADSET_MIC, "player": "orkiv_sink"}}) as b:
            register_alice_bob(a, b, primary)
            _, bid, _, mb = connect(a, b)
            b.wait(lambda e: e["ev"] == "call.stats" and "echo" in e, 5, mb)
            assert ns_levels(b, bid, mb)[-1] == 1

            rec1 = MonitorRecorder(pulse, "orkiv_sink", tmp_path / "s1.raw")
            rec2 = MonitorRecorder(pulse, "orkiv_sink2", tmp_path / "s2.raw")
            time.sleep(1.5)
            n1, n2 = len(rec1.samples()), len(rec2.samples())
            r = b.call("audio.select", player={"name": "orkiv_sink2"})
            assert r["ok"], r
            time.sleep(2.0)
            s1, s2 = rec1.stop(), rec2.stop()
            rec1 = rec2 = None

            before, after1, after2 = s1[:n1], s1[n1 + 24000:], s2[n2 + 24000:]
            assert power_at(before[-24000:], 700) > 0.5, "the tone did not reach sink 1"
            assert power_at(after2[:48000], 700) > 0.5, "the tone did not move to sink 2"
            assert max(map(abs, after1), default=0) < 300, "sink 1 still plays"
            sel = b.call("audio.devices")["data"]["selected"]
            assert sel["player"] == {"driver": "pulse", "name": "orkiv_sink2"}

            # a driver that is not registered: refused, the names are kept
            r = b.call("audio.select", source={"driver": "nosuch", "name": "m"})
            assert (r["ok"], r["error"]) == (False, "unknown_driver")
            sel = b.call("audio.devices")["data"]["selected"]
            assert sel["source"] == {"driver": "nosuch", "name": "m"}
            b.call("call.hangup", call=bid)
    finally:
        for rec in (rec1, rec2):
            if rec:
                rec.stop()
        feeder.stop()


def test_pulse_watcher_keeps_one_connection_while_nothing_changes(core_cli, pulse, monkeypatch):
    """The watcher listens to the server's notifications on one connection:
    while no device changes, it opens no new ones (it used to connect anew
    every 1.2 s to read the list), and a change is still seen."""
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    cli = core_cli(options={"log_level": "debug",
                            "audio": {"driver": "pulse", "source": "orkiv_mic"}})
    assert cli.wait_event("audio.mic", timeout=5)["name"] == "orkiv_mic"
    cli.wait_event("log", lambda e: "following the system's notices" in e["msg"], timeout=5)

    watch = subprocess.Popen(["pactl", "subscribe"], env=pulse.env, stdout=subprocess.PIPE,
                             text=True)
    try:
        time.sleep(4.0)     # the span over which the old watcher connected three times
    finally:
        watch.terminate()
        out, _ = watch.communicate(timeout=5)
    new_clients = [ln for ln in out.splitlines() if "'new' on client" in ln]
    assert new_clients == [], out

    m = cli.mark()
    pulse.pactl("set-source-mute", "orkiv_mic", "1")
    ev = cli.wait_event("audio.mic", since=m, timeout=4)
    assert ev["muted"] is True


def test_without_a_sound_server_the_listing_is_retried_on_the_slow_schedule(core_cli, tmp_path,
                                                                          monkeypatch):
    """With no sound server to answer, the watcher asks for the device list
    again every 1.2 s (and for notices every 5 s), not on every 300 ms tick
    as it did while no first listing had succeeded; it keeps asking, so a
    server that comes later is found."""
    path = str(tmp_path / "pulse.sock")
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(path)
    srv.listen(64)
    srv.settimeout(0.1)
    attempts = []
    stop = threading.Event()

    def refuse_all():
        while not stop.is_set():
            try:
                c, _ = srv.accept()
            except socket.timeout:
                continue
            attempts.append(time.monotonic())
            c.close()

    t = threading.Thread(target=refuse_all, daemon=True)
    t.start()
    monkeypatch.setenv("PULSE_SERVER", f"unix:{path}")
    monkeypatch.delenv("ORKIV_FAKE_MIXER", raising=False)
    try:
        core_cli(options={"audio": {"driver": "null"}})
        deadline = time.monotonic() + 5
        while not attempts and time.monotonic() < deadline:
            time.sleep(0.05)
        assert attempts, "the watcher never asked the server"
        t0 = time.monotonic()
        time.sleep(6.0)
        n = sum(1 for a in attempts if a > t0)
    finally:
        stop.set()
        t.join()
        srv.close()
    # six seconds: five listings and one or two notice connections; a
    # listing on every tick makes twenty or more
    assert 2 <= n <= 10, n
