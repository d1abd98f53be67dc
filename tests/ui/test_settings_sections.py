"""The settings page's language, appearance, audio, headset and calls
sections on the stand-in core: the language switch retranslating the window,
the theme, the device choosers, the do-not-disturb box, recording the answer
and decline keys with real key presses, and the headset rows over fake
hidraw nodes; screenshots of each."""
import os
import re
import shutil
import subprocess
import tty

import pytest

from harness.procs import wait_until
from ui.test_settings_page import entry, keep_shot, open_settings, reveal, settings
from ui.test_shell import pixel
from ui.user_checks import Picture, text_contrast, text_item

LIGHT_BG, DARK_BG = "#f5f7fa", "#10161f"


def choose(app, at, *keys):
    """Opens the chooser at `at` and moves through its list with keys."""
    app.click(at)
    app.xdotool("windowfocus", "--sync", app.window_id())
    app.xdotool("key", "--delay", "40", *keys)


def page_bg(app):
    shot = next(s for s in app.shots() if s["title"] == "Orvane Kiv")
    return pixel(shot["file"], 300, 8)


def test_french_retranslates_the_window_and_locks(ui, artifact):
    app = ui().ready()
    open_settings(app)
    p = reveal(app, "langAt")
    assert p["lang"] == "System language" and p["langEnabled"]
    choose(app, p["langAt"], "Up", "Up", "Return")
    cmd = app.wait_command("settings.set", lambda c: c.get("key") == "ui.language")
    assert cmd["value"] == "fr"
    p = settings(app, lambda q: "Paramètres" in q["texts"])
    assert p["lang"] == "Français" and "Settings" not in p["texts"]
    assert "Langue / Language" in p["texts"] and "Langue" in p["texts"]
    keep_shot(app, artifact, "settings-language-fr.png")

    # Imposed by the administrator: the imposed language, greyed, with the lock label.
    app.emit({"ev": "settings.changed", "settings": {"ui.language": entry("en", lock=True, edit=False)}})
    p = settings(app, lambda q: not q["langEnabled"] and "Settings" in q["texts"])
    assert p["lang"] == "English" and "Managed by your administrator" in p["texts"]

    # Not editable but not locked: the local choice stays free and is not written.
    app.emit({"ev": "settings.changed", "settings": {"ui.language": entry("en", lock=False, edit=False)}})
    p = settings(app, lambda q: q["langEnabled"])
    assert p["lang"] == "Français" and "Paramètres" in p["texts"]
    before = len([c for c in app.commands() if c.get("key") == "ui.language"])
    choose(app, reveal(app, "langAt")["langAt"], "Down", "Return")
    p = settings(app, lambda q: q["lang"] == "English")
    assert "Settings" in p["texts"]
    assert len([c for c in app.commands() if c.get("key") == "ui.language"]) == before


def test_theme_chooser_changes_the_palette(ui, artifact):
    app = ui(env={"ORKIV_COLOR_SCHEME": "light"}).ready()
    open_settings(app)
    assert page_bg(app) == LIGHT_BG
    choose(app, reveal(app, "themeAt")["themeAt"], "Down", "Down", "Return")
    app.wait_command("settings.set", lambda c: c.get("key") == "ui.theme" and c.get("value") == "dark")
    wait_until(lambda: page_bg(app) == DARK_BG, timeout=10, what="dark palette")
    keep_shot(app, artifact, "settings-dark.png")
    choose(app, reveal(app, "themeAt")["themeAt"], "Up", "Return")
    wait_until(lambda: page_bg(app) == LIGHT_BG, timeout=10, what="light palette")
    keep_shot(app, artifact, "settings-light.png")


def device(name, description, default=False, driver="pulse"):
    return {"name": name, "description": description, "default": default, "driver": driver}


def test_audio_section(ui, artifact):
    app = ui().ready()
    open_settings(app)
    p = reveal(app, "refresh")
    assert p["mic"] == p["speaker"] == p["ring"] == "System default"
    app.reply("audio.setup_devices", {"ok": True, "data": {
        "inputs": [device("mic.desk", "Desk microphone", True), device("mic.usb", "USB headset")],
        "outputs": [device("out.desk", "Speakers", True), device("out.usb", "USB headset")],
        "selected": {"source": {"name": "mic.usb", "driver": "pulse"},
                     "player": {"name": "out.usb", "driver": "pulse"},
                     "alert": {"name": "out.usb", "driver": "pulse"}}}})
    app.click(p["refresh"])
    p = settings(app, lambda q: q["mic"] == "USB headset")
    assert p["speaker"] == p["ring"] == "USB headset"
    assert p["micChoices"] == ["Desk microphone (default)", "USB headset"]
    assert p["speakerChoices"] == ["Speakers (default)", "USB headset"]
    keep_shot(app, artifact, "settings-audio.png")

    choose(app, reveal(app, "micAt")["micAt"], "Up", "Return")
    cmd = app.wait_command("audio.select")
    assert cmd["source"] == {"name": "mic.desk", "driver": "pulse"}

    choose(app, reveal(app, "newDeviceAt")["newDeviceAt"], "Down", "Return")
    choose(app, reveal(app, "noiseAt")["noiseAt"], "Down", "Return")
    app.click(reveal(app, "autoGain")["autoGain"])
    for key, value in (("audio.new_device", "use"), ("audio.noise_reduction", "off"), ("audio.auto_gain", False)):
        app.wait_command("settings.set", lambda c, k=key, v=value: c.get("key") == k and c.get("value") == v)


def test_dnd_box(ui, artifact):
    app = ui().ready()
    open_settings(app)
    p = reveal(app, "dnd")
    assert p["dndMode"] == "off"
    choose(app, p["dnd"], "Down", "Down", "Return")
    app.wait_command("settings.set", lambda c: c.get("key") == "dnd.mode" and c.get("value") == "schedule")
    app.emit({"ev": "settings.changed", "settings": {"dnd.mode": entry("schedule")}})
    p = settings(app, lambda q: q["dndMode"] == "schedule" and q["dndDayAt"].get("sat"))
    assert p["dndDays"] == "mon,tue,wed,thu,fri" and p["dndOvernight"]
    assert "Until the next morning for the chosen days." in p["texts"]
    p = reveal(app, "dndStartAt")
    keep_shot(app, artifact, "settings-calls-dnd.png")

    app.click(p["dndDayAt"]["sat"])
    app.wait_command("settings.set", lambda c: c.get("key") == "dnd.days"
                     and c.get("value") == "mon,tue,wed,thu,fri,sat")
    app.emit({"ev": "settings.changed", "settings": {"dnd.mode": entry("schedule"), "dnd.days": entry("fri,mon")}})
    p = settings(app, lambda q: q["dndDays"] == "fri,mon")
    app.click(p["dndDayAt"]["tue"])
    app.wait_command("settings.set", lambda c: c.get("key") == "dnd.days" and c.get("value") == "mon,tue,fri")

    # A quarter hour of the list (the pointer over the long list moves the
    # highlight too), written with two-digit hours.
    choose(app, p["dndStartAt"], "Up", "Up", "Return")
    cmd = app.wait_command("settings.set", lambda c: c.get("key") == "dnd.start")
    assert re.fullmatch(r"([01]\d|2[0-3]):(00|15|30|45)", cmd["value"])
    app.emit({"ev": "settings.changed", "settings": {"dnd.mode": entry("schedule"), "dnd.start": entry("06:00")}})
    p = settings(app, lambda q: not q["dndOvernight"])
    assert "Until the next morning for the chosen days." not in p["texts"]


@pytest.mark.parametrize("scheme", ["light", "dark"])
def test_dnd_box_reads_whole_in_both_themes(ui, artifact, scheme):
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme}).ready()
    open_settings(app)
    app.emit({"ev": "settings.changed", "settings": {"dnd.mode": entry("schedule")}})
    settings(app, lambda q: q["dndMode"] == "schedule" and q["dndDayAt"].get("sun"))
    reveal(app, "dndStartAt")
    path = artifact(f"settings-dnd-{scheme}.png")
    shot = next(s for s in app.shots() if s["title"] == "Orvane Kiv")
    shutil.copyfile(shot["file"], path)
    pic = Picture(path)
    # Chosen and other days alike: their words read on their pills.
    for day in ("Mon", "Fri", "Sat", "Sun"):
        t = text_item(shot, day, lambda t: "color" in t)
        assert text_contrast(pic, t) >= 4.5, (day, round(text_contrast(pic, t), 2))
    # The hours show whole: not "2…" and "0…".
    for hour in ("22:00", "07:00"):
        t = text_item(shot, hour, lambda t: "truncated" in t)
        assert not t["truncated"] and not t.get("cut"), t


@pytest.fixture
def layout(screen):
    """Gives a function that sets the keyboard layout of the screen. The X
    server's own Ctrl+Alt+F1..F12 (console switching, taken before any
    application sees the key) is turned off, as on a desktop that lets
    applications have those keys."""
    def set_layout(name):
        subprocess.run(["setxkbmap", "-layout", name, "-option", "", "-option", "srvrkeys:none"],
                       env=dict(os.environ, **screen.env), check=True, timeout=10)
    yield set_layout
    set_layout("us")


@pytest.mark.parametrize("kb", ["us", "fr"])
def test_shortcut_recording(ui, artifact, layout, kb):
    layout(kb)
    app = ui().ready()
    open_settings(app)
    p = reveal(app, "answerKeys")
    assert p["answerText"] == "Ctrl+Alt+A"
    # On X11 the keys are grabbed for every application.
    assert p["keysLine"] == "They work from any application, even while you type in a document."
    app.click(p["answerKeys"])
    settings(app, lambda q: q["answerRecording"] and q["answerText"] == "Press the keys…")
    if kb == "us":
        keep_shot(app, artifact, "settings-answer-key-recording.png")
    # The answer key itself reaches the field, ahead of the window's own shortcut.
    app.xdotool("key", "ctrl+alt+a")
    app.wait_command("settings.set", lambda c: c.get("key") == "ui.answer_shortcut" and c.get("value") == "Ctrl+Alt+A")
    settings(app, lambda q: not q["answerRecording"])
    app.click(p["answerKeys"])
    settings(app, lambda q: q["answerRecording"])
    app.xdotool("key", "a", "shift+a", "ctrl+alt+F5")
    app.wait_command("settings.set", lambda c: c.get("key") == "ui.answer_shortcut" and c.get("value") == "Ctrl+Alt+F5")
    sets = [c for c in app.commands() if c.get("key") == "ui.answer_shortcut"]
    assert [c["value"] for c in sets] == ["Ctrl+Alt+A", "Ctrl+Alt+F5"]
    app.emit({"ev": "settings.changed", "settings": {"ui.answer_shortcut": entry("Ctrl+Alt+F5")}})
    p = settings(app, lambda q: q["answerText"] == "Ctrl+Alt+F5")

    app.click(p["answerOff"])
    app.wait_command("settings.set", lambda c: c.get("key") == "ui.answer_shortcut" and c.get("value") == "")
    app.emit({"ev": "settings.changed", "settings": {"ui.answer_shortcut": entry("")}})
    p = settings(app, lambda q: q["answerText"] == "None" and q["answerOff"] is None)
    assert p["keysLine"] == "They work from any application, even while you type in a document."
    app.emit({"ev": "settings.changed", "settings": {"ui.answer_shortcut": entry(""),
                                                     "ui.decline_shortcut": entry("")}})
    p = settings(app, lambda q: q["keysLine"] == "No keys: answer with the mouse.")
    assert p["declineText"] == "None"


# A telephony headset: hook switch, mute and flash in; four lamps and the ringer out.
HEADSET = bytes.fromhex("05 0B 09 05 A1 01 85 01 15 00 25 01 75 01 95 01 09 20 81 02"
                        "09 2F 81 06 09 21 81 02 95 05 81 01"
                        "85 02 05 08 09 17 09 18 09 09 09 20 95 04 91 02"
                        "05 0B 09 9E 95 01 91 02 95 03 91 01 C0".replace(" ", ""))


@pytest.fixture
def hidraw(tmp_path):
    """A folder of fake hidraw nodes: raw ptys with their descriptor and name beside them."""
    folder = tmp_path / "hidraw"
    folder.mkdir()
    fds = []

    def plug(n, name):
        master, slave = os.openpty()
        tty.setraw(slave)
        fds.extend([master, slave])
        node = folder / f"hidraw{n}"
        os.symlink(os.ttyname(slave), node)
        (folder / f"hidraw{n}.descriptor").write_bytes(HEADSET)
        (folder / f"hidraw{n}.name").write_text(name)
    yield folder, plug
    for fd in fds:
        os.close(fd)


def test_headset_section(ui, artifact, hidraw):
    folder, plug = hidraw
    plug(2, "Desk headset")
    app = ui(env={"ORKIV_HIDRAW_DIR": os.fspath(folder)}).ready()
    open_settings(app)
    p = reveal(app, "headsetSwitch")
    assert "Desk headset  ·  Buttons ready" in p["texts"] and p["headsetOn"]
    assert p["enableButtons"] is None
    app.click(p["headsetSwitch"])
    settings(app, lambda q: not q["headsetOn"])
    app.wait_log("call buttons off")

    # Stored on this computer: still off after a restart.
    app.stop()
    os.remove(app.log_path)
    app.start().ready()
    open_settings(app)
    p = reveal(app, "headsetSwitch")
    assert not p["headsetOn"]
