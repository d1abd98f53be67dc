"""The audio setup assistant and the audio-device and headset-buttons banners
on the stand-in core with the real AudioSetup object: scripted device lists,
level, ring and voice events, clicks at the probe centres, and a screenshot
of each step and of both banners."""
import os
import re
import subprocess

import pytest

from harness.procs import wait_until
from shot_checks import check_shot

OUTPUTS = [
    {"name": "spk_a", "driver": "pulse", "description": "Desk speakers", "default": True},
    {"name": "spk_b", "driver": "pulse", "description": "USB headset", "default": False},
]
INPUTS = [
    {"name": "mic_a", "driver": "pulse", "description": "Built-in microphone", "default": True, "muted": False},
    {"name": "mic_b", "driver": "pulse", "description": "USB headset microphone", "default": False,
     "muted": False},
    {"name": "mic_c", "driver": "pulse", "description": "Webcam microphone", "default": False, "muted": False},
]


def devices(inputs=INPUTS, outputs=OUTPUTS):
    return {"ok": True, "data": {"inputs": inputs, "outputs": outputs,
                                 "selected": {"player": {"name": "spk_a", "driver": "pulse"}}}}


def offered(ui, **kw):
    """The program with the assistant not yet offered; a line registers and
    the assistant opens by itself at step 1."""
    app = ui(conf={"audio/assistant_offered": "false"}, **kw).ready()
    app.reply("audio.setup_devices", devices())
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    assistant(app, lambda p: p["step"] == 1 and p["outputs"] == 2)
    return app


def current(app, name, pred=lambda p: True, timeout=10.0):
    """A component as it is now: its two newest probes are equal (no layout
    under way) and fulfil pred."""
    def find():
        ps = app.probes(name)[-2:]
        return ps[1] if len(ps) == 2 and ps[0] == ps[1] and pred(ps[1]) else None
    return wait_until(find, timeout=timeout, interval=0.05, what=f"settled {name} probe")


def assistant(app, pred=lambda p: True, timeout=10.0):
    return current(app, "audio-assistant", pred, timeout)


def click_until(app, where, pred, tries=5):
    """Clicks the control at where(probe) until the assistant fulfils pred:
    the popup stays centred, so a hint that comes or goes (the microphone
    hint runs on its own timer) can move the control between the probe and
    the click."""
    for _ in range(tries):
        app.click(where(assistant(app)))
        try:
            return assistant(app, pred, timeout=3)
        except TimeoutError:
            continue
    raise AssertionError("the click never took")


def count(app, cmd, pred=lambda c: True):
    return len([c for c in app.commands() if c.get("cmd") == cmd and pred(c)])


def keep_shot(app, artifact, name, *probes):
    check_shot(app, artifact(name), probes)


def levels(*devs):
    return {"ev": "audio.mic_levels", "devices": [
        {"name": n, "driver": "pulse", "level_db": db, "voice": voice, "silent": False, "error": ""}
        for n, db, voice in devs]}


def ticks(app, n=3):
    """Waits for n more of the window's 400 ms "sms" probes: a clock."""
    before = len(app.probes("sms"))
    wait_until(lambda: len(app.probes("sms")) >= before + n, timeout=10, what="window probes")


def hidden(app, name):
    """Waits until the component that sends the probe `name` sends no more."""
    def quiet():
        n = len(app.probes(name))
        ticks(app)
        return len(app.probes(name)) == n
    wait_until(quiet, timeout=15, interval=0, what=f"{name} hidden")


def to_step(app, step):
    """Moves forward with the primary footer button."""
    while True:
        p = assistant(app)
        if p["step"] == step:
            return p
        app.click(p["next"])
        assistant(app, lambda q, s=p["step"]: q["step"] == s + 1)


def test_offered_once_and_never_again_after_later(ui, artifact):
    app = offered(ui)
    app.wait_log("audio setup: offered")
    p = assistant(app, lambda q: q["later"] is not None)
    assert p["ring"] == "idle" and p["output"] == 0 and p["back"] is None
    keep_shot(app, artifact, "assistant-step1.png")
    app.click(p["later"])
    hidden(app, "audio-assistant")
    conf = os.path.join(app.config_dir, "or-kiv.conf")
    wait_until(lambda: re.search(r"assistant_offered=true", open(conf).read()), timeout=10, what="stored offer")

    # The line drops and comes back: the offer is not made again.
    app.emit({"ev": "account.state", "account": "manual", "state": "failed", "reason": "timeout"})
    app.wait_probe("line-dot", lambda q: q["main"] == "failed")
    n = len(app.probes("audio-assistant"))
    after = len(app.probes("line-dot"))
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    app.wait_probe("line-dot", lambda q: q["main"] == "registered", after=after)
    ticks(app, 4)
    assert len(app.probes("audio-assistant")) == n
    assert len([l for l in app.log_lines() if "audio setup: offered" in l]) == 1


def test_ring_step(ui, artifact):
    app = offered(ui)
    p = assistant(app)
    app.click(p["ringButton"])
    cmd = app.wait_command("audio.ring_test", lambda c: c.get("device") == "spk_a")
    # The ring file goes along once the program carries one.
    assert cmd["driver"] == "pulse" and os.path.isfile(cmd.get("file", __file__))
    p = assistant(app, lambda q: q["ring"] == "ringing" and q["yes"] is not None)
    keep_shot(app, artifact, "assistant-step1-ringing.png")

    # Space pauses while another control (here "Yes") has the focus: it is
    # not answered.
    app.keys("Tab")
    app.keys("space")
    p = assistant(app, lambda q: q["ring"] == "paused")
    assert p["step"] == 1
    app.click(p["ringButton"])
    assistant(app, lambda q: q["ring"] == "ringing")
    # Escape while ringing pauses and leaves the assistant open.
    app.keys("Escape")
    p = assistant(app, lambda q: q["ring"] == "paused")
    assert p["step"] == 1

    # "No" rings the next output; "No" again on the last one: none heard.
    app.click(p["no"])
    app.wait_command("audio.ring_test", lambda c: c.get("device") == "spk_b")
    p = assistant(app, lambda q: q["ring"] == "ringing" and q["output"] == 1)
    app.click(p["no"])
    p = assistant(app, lambda q: q["noOutput"] and q["ring"] == "idle")
    assert p["yes"] is None
    keep_shot(app, artifact, "assistant-step1-none-heard.png")

    app.click(p["ringButton"])
    p = assistant(app, lambda q: q["ring"] == "ringing" and q["yes"] is not None)
    app.click(p["yes"])
    app.wait_command("audio.select", lambda c: "player" in c)
    app.wait_command("audio.select", lambda c: "alert" in c)
    p = assistant(app, lambda q: q["step"] == 2)
    # Leaving step 2 by Escape closes: only the ring is silenced first.
    app.keys("Escape")
    hidden(app, "audio-assistant")


def test_microphone_step(ui, artifact):
    app = offered(ui, env={"ORKIV_AUDIO_HINT_MS": "1500"})
    p = assistant(app)
    app.click(p["next"])  # "Skip": the shown output is applied
    app.wait_command("audio.select", lambda c: c.get("player", {}).get("name") == "spk_a")
    mon = app.wait_command("audio.mic_monitor", lambda c: c.get("devices"))
    assert [d["name"] for d in mon["devices"]] == ["mic_a", "mic_b", "mic_c"]
    p = assistant(app, lambda q: q["step"] == 2 and q["input"] == -1)

    # No voice for a while: the hint.
    app.emit(levels(("mic_a", -50, False), ("mic_b", -55, False), ("mic_c", -58, False)))
    assistant(app, lambda q: q["hint"], timeout=15)

    # The choice follows the voice: the headset first, then the default.
    app.emit(levels(("mic_a", -50, False), ("mic_b", -12, True), ("mic_c", -58, False)))
    p = assistant(app, lambda q: q["input"] == 1 and not q["hint"])
    assert p["heard"] == [False, True, False]
    app.emit(levels(("mic_a", -20, True), ("mic_b", -40, False), ("mic_c", -58, False)))
    p = assistant(app, lambda q: q["input"] == 0)
    assert p["heard"] == [True, True, False]
    keep_shot(app, artifact, "assistant-step2.png")

    # A click fixes the choice; the voice no longer moves it.
    click_until(app, lambda q: q["cards"][2], lambda q: q["input"] == 2)
    ev = levels(("mic_a", -10, True), ("mic_b", -12, True), ("mic_c", -58, False))
    ev["devices"][2]["silent"] = True
    app.emit(ev)
    assert assistant(app, lambda q: q["silent"] == [False, False, True])["input"] == 2

    # A muted microphone, read again by the 2 s refresh: unmute it.
    muted = [dict(d, muted=(d["name"] == "mic_b")) for d in INPUTS]
    app.reply("audio.setup_devices", devices(inputs=muted))
    p = assistant(app, lambda q: q["muted"] and q["unmute"] is not None, timeout=15)
    keep_shot(app, artifact, "assistant-step2-muted.png")
    click_until(app, lambda q: q["unmute"], lambda q: count(app, "audio.unmute") > 0)
    assert app.wait_command("audio.unmute")["name"] == "mic_b"
    app.reply("audio.setup_devices", devices())
    assistant(app, lambda q: not q["muted"] and q["unmute"] is None, timeout=15)

    click_until(app, lambda q: q["next"], lambda q: q["step"] == 3)
    app.wait_command("audio.select", lambda c: c.get("source", {}).get("name") == "mic_c")
    assistant(app, lambda q: q["step"] == 3)


def test_voice_step_summary_and_a_call(ui, artifact):
    app = offered(ui)
    to_step(app, 3)
    test = app.wait_command("audio.voice_test")
    assert test["device"] == "mic_a" and test["player"] == "spk_a"
    app.emit({"ev": "audio.voice_test", "phase": "listening", "levels": [0.05, 0.1, 0.08]})
    app.emit({"ev": "audio.voice_test", "phase": "recording",
              "levels": [0.2, 0.6, 0.9, 0.7, 0.4, 0.8, 0.5, 0.3] * 10})
    p = assistant(app, lambda q: q["voice"] == "recording")
    assert p["replay"] is None and p["again"] is None
    keep_shot(app, artifact, "assistant-step3-recording.png")

    peaks = [round(0.1 + 0.8 * abs(((i * 7) % 20) - 10) / 10, 2) for i in range(120)]
    app.emit({"ev": "audio.voice_test", "phase": "playing", "peaks": peaks, "duration_ms": 4000,
              "heard": True})
    p = assistant(app, lambda q: q["voice"] == "playing" and q["replay"] is not None)
    assert p["voiceHeard"] is True and p["again"] is not None
    keep_shot(app, artifact, "assistant-step3-playing.png")
    app.click(p["replay"])
    app.wait_command("audio.voice_replay")

    # The microphone failed: "Start over" alone, outside the playback row.
    app.emit({"ev": "audio.voice_test", "phase": "error", "error": "device_error"})
    p = assistant(app, lambda q: q["voice"] == "error")
    assert p["replay"] is None and p["again"] is None
    keep_shot(app, artifact, "assistant-step3-error.png")

    app.click(p["next"])  # "Finish"
    p = assistant(app, lambda q: q["step"] == 4 and q["back"] is None)
    keep_shot(app, artifact, "assistant-step4.png")

    # An incoming call closes the assistant.
    app.emit({"ev": "call.state", "call": "c1", "state": "incoming", "dir": "in",
              "peer": "sip:5145550100@example.net", "peer_name": "", "account": "manual"})
    app.wait_probe("incoming", lambda q: q["call"] == "c1")
    hidden(app, "audio-assistant")


def test_audio_device_banner(ui, artifact):
    app = ui().ready()
    app.emit({"ev": "settings.changed", "settings": {"audio.new_device": {"v": "ask", "src": "user"}}})
    dev = {"ev": "audio.device", "action": "added", "headset": True, "device": "usb-jabra",
           "description": "Jabra Evolve", "input": "mic_j", "output": "spk_j"}
    app.emit(dev)
    p = current(app, "device-banner", lambda q: q["device"] == "usb-jabra")
    assert p["text"] == "Jabra Evolve plugged in: use it for calls?"
    keep_shot(app, artifact, "banner-audio-device.png")

    # A call starts and ends: the question follows at once.
    app.emit({"ev": "call.state", "call": "c1", "state": "established", "dir": "out",
              "peer": "sip:5145550100@example.net", "account": "manual"})
    app.wait_probe("device-banner", lambda q: q["text"] == "Jabra Evolve plugged in: move the call to it?")
    app.emit({"ev": "call.state", "call": "c1", "state": "ended", "dir": "out",
              "peer": "sip:5145550100@example.net", "account": "manual", "code": 200})
    p = current(app, "device-banner", lambda q: q["text"].endswith("use it for calls?"), timeout=20)

    # "Always for this one" is cleared by a new offer of the same device.
    app.click(p["always"])
    app.wait_probe("device-banner", lambda q: q["checked"], after=len(app.probes("device-banner")))
    app.emit(dev)
    app.wait_probe("device-banner", lambda q: not q["checked"], after=len(app.probes("device-banner")))
    app.click(p["always"])
    app.wait_probe("device-banner", lambda q: q["checked"], after=len(app.probes("device-banner")))
    app.reply("audio.setup_devices", {"ok": True, "data": {
        "inputs": [{"name": "mic_j", "driver": "pulse", "description": "Jabra Evolve"}],
        "outputs": [{"name": "spk_j", "driver": "pulse", "description": "Jabra Evolve"}],
        "selected": {}}})
    app.click(p["use"])
    decide = app.wait_command("audio.device_decide")
    assert decide == dict(decide, device="usb-jabra", decision="use"), "one tick: ticked once since the offer"
    app.wait_command("audio.select", lambda c: c.get("player", {}).get("name") == "spk_j")
    app.wait_command("audio.select", lambda c: c.get("source", {}).get("name") == "mic_j")
    hidden(app, "device-banner")


def _immutable(path, on):
    return subprocess.run(["chattr", "+i" if on else "-i", os.fspath(path)], capture_output=True).returncode == 0


def locked_headset(folder, n, name):
    """A node the program may not open, that describes itself beside it."""
    node = folder / f"hidraw{n}"
    node.write_bytes(b"")
    # Hook Switch and Phone Mute on the Telephony page, with a lamp.
    (folder / f"hidraw{n}.descriptor").write_bytes(bytes.fromhex(
        "050B0905A10115002501750195010920810295078101"
        "0508091709099502910295069101C0"))
    (folder / f"hidraw{n}.name").write_text(name)
    if os.geteuid() != 0:
        node.chmod(0)
    elif not _immutable(node, True):
        pytest.skip("this file system cannot refuse root an open (chattr +i)")
    return node


def test_headset_buttons_banner(ui, artifact, tmp_path):
    nodes = tmp_path / "hidraw"
    nodes.mkdir()
    made = [locked_headset(nodes, 5, "Desk Headset")]
    try:
        app = ui(env={"ORKIV_HIDRAW_DIR": os.fspath(nodes)}).ready()
        p = current(app, "headset-buttons", lambda q: q["later"] is not None)
        assert p["text"].startswith("Desk Headset has call and mute buttons: let Orvane Kiv use them?")
        keep_shot(app, artifact, "banner-headset-buttons.png")
        app.click(p["later"])
        hidden(app, "headset-buttons")

        # The first headset goes, another one comes: it is asked about.
        _immutable(made[0], False)
        made[0].unlink()
        made.append(locked_headset(nodes, 6, "Travel Headset"))
        app.emit({"ev": "audio.device", "action": "added", "device": "x", "description": "x"})
        p = app.wait_settled_probe("headset-buttons", lambda q: q["text"].startswith("Travel Headset"), timeout=15)
        conf = open(os.path.join(app.config_dir, "or-kiv.conf")).read()
        assert re.search(r"Desk(%20| )Headset=true", conf), conf
    finally:
        for node in made:
            if node.exists():
                _immutable(node, False)


def test_french_step1_screenshot(ui, artifact):
    app = offered(ui, lang="fr_CA.UTF-8")
    app.click(assistant(app)["ringButton"])
    q = assistant(app, lambda q: q["ring"] == "ringing" and q["no"] is not None)
    keep_shot(app, artifact, "assistant-step1-ringing-fr.png", q)
