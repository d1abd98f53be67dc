"""The real file dialogs, opened by a click under Xvfb (no ORKIV_TEST_ATTACH):
the greeting's "Choose a file…" on the voicemail page and the composer's
attach item. The program lives on after each, a file chosen in the dialog
reaches the page, and where the window's own dialog cannot load the
system's dialog chooses instead."""
import os
import shutil
import time

import pytest

from harness.procs import wait_until

from test_messages import page as sms_page
from test_messages_thread import attach_menu_item
from test_voicemail_page import lines, msg, open_page, serve, settled
from user_checks import Picture, assert_no_english, contrast, text_contrast, text_item, window_shot

FR = "fr_CA.UTF-8"


def wav(path):
    """A short silent WAV file."""
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 800)
    return path


def keep(app, artifact, name):
    s = next(s for s in app.shots() if s["title"] == "Orvane Kiv")
    shutil.copyfile(s["file"], artifact(name))


def texts_of(shot, text):
    return [t for t in shot["texts"] if t["text"] == text]


def alive(app):
    assert app.service.alive(), f"the program ended ({app.service.proc.returncode})"


def greetings(app):
    lines(app, ("home", 1))
    serve(app, [msg("m1")], slots=[{"slot": "1", "duration_ms": 6000}], active=None)
    p = open_page(app, lambda p: p["count"] == 1)
    app.click(p["greetingsTab"])
    return settled(app, lambda p: p["tab"] == 1 and p["choose"] is not None)


def test_greeting_file_dialog_opens_and_chooses(ui, artifact, tmp_path):
    folder = tmp_path / "greetings"
    folder.mkdir()
    chosen = wav(str(folder / "hello.wav"))
    app = ui().ready()
    p = greetings(app)
    app.click(p["choose"])
    p = settled(app, lambda p: p["fileDialogOpen"])
    time.sleep(0.5)
    alive(app)
    keep(app, artifact, "voicemail-greeting-file-dialog.png")
    # Typing the file's path into the dialog and Enter chooses it.
    app.keys("ctrl+l")
    app.xdotool("type", "--delay", "10", chosen)
    app.keys("Return")
    cmd = app.wait_command("voicemail.greeting_import", timeout=10)
    assert cmd["file"] == chosen
    settled(app, lambda p: not p["fileDialogOpen"])
    alive(app)


def test_greeting_file_dialog_cancelled(ui):
    app = ui().ready()
    p = greetings(app)
    app.click(p["choose"])
    settled(app, lambda p: p["fileDialogOpen"])
    time.sleep(0.5)
    app.keys("Escape")
    settled(app, lambda p: not p["fileDialogOpen"])
    alive(app)
    assert not [c for c in app.commands() if c.get("cmd") == "voicemail.greeting_import"]


def test_attach_file_dialog_opens(ui, artifact):
    app = ui().ready()
    attach_menu_item(app, "file")
    sms_page(app, lambda p: p["fileDialogOpen"])
    time.sleep(0.5)
    alive(app)
    keep(app, artifact, "composer-attach-file-dialog.png")
    app.keys("Escape")
    sms_page(app, lambda p: not p["fileDialogOpen"] and p["staged"] == 0)
    alive(app)


def test_system_dialog_where_the_window_dialog_cannot_load(ui, tmp_path):
    chosen = wav(str(tmp_path / "fallback.wav"))
    app = ui(env={"ORKIV_TEST_NO_WINDOW_FILE_DIALOG": "1"}).ready()
    p = greetings(app)
    app.click(p["choose"])

    def dialog():
        r = app.xdotool("search", "--onlyvisible", "--name", "Choose a greeting")
        return r.stdout.split()
    wins = wait_until(dialog, timeout=15, what="the system's file dialog")
    app.xdotool("windowactivate", "--sync", wins[0])
    app.xdotool("windowfocus", "--sync", wins[0])
    app.xdotool("type", "--delay", "10", chosen)
    app.xdotool("key", "Return")
    cmd = app.wait_command("voicemail.greeting_import", timeout=10)
    assert cmd["file"] == chosen
    alive(app)
    assert os.path.exists(chosen)


@pytest.mark.parametrize("scheme", ["light", "dark"])
def test_greeting_file_dialog_in_french_opens_at_home(ui, artifact, scheme):
    app = ui(lang=FR, env={"ORKIV_COLOR_SCHEME": scheme})
    for name in ("bonjour.wav", "message.wav"):
        wav(os.path.join(app.home["HOME"], name))
    app.ready()
    p = greetings(app)
    # The "Save as" chooser names the greeting whole, not "Message d'a…".
    greet_path = artifact(f"greetings-fr-{scheme}.png")
    shot = window_shot(app, keep=greet_path)
    names = sorted((t for t in texts_of(shot, "Message d'accueil 1") if "truncated" in t), key=lambda t: t["rect"][1])
    assert len(names) == 2, names   # the greeting's card, then the "Save as" chooser
    for t in names:
        assert not t["truncated"] and not t.get("cut"), t
    # The card's radio button, not chosen, has a ring that stands out (3:1 at least).
    pic = Picture(greet_path)
    x, y, w, h = names[0]["rect"]
    ring = [x - 36, y - 8, 32, h + 16]
    card_bg = pic.background(ring)
    ring_contrast = max(contrast(c, card_bg) for c in pic.rect_colours(ring))
    assert ring_contrast >= 3, ("radio ring", round(ring_contrast, 2))
    app.click(p["choose"])
    settled(app, lambda p: p["fileDialogOpen"])
    time.sleep(0.8)
    path = artifact(f"greeting-file-dialog-fr-{scheme}.png")
    shot = window_shot(app, keep=path)
    shown = {t["text"].strip() for t in shot["texts"]}
    # The user's own folder, not the program's working folder.
    assert {"bonjour.wav", "message.wav"} <= shown, sorted(shown)
    # Qt's own texts in French too.
    english = sorted(shown & {"Open", "Cancel", "Filter", "File name"})
    assert not english, f"English in the French file dialog: {english}"
    assert {"Ouvrir", "Annuler", "Filtre"} <= shown, sorted(shown)
    assert_no_english(shot)
    pic = Picture(path)
    # The chosen file (the first, highlighted) and the folder's name in the path bar stay readable.
    chosen = text_item(shot, "bonjour.wav")
    assert text_contrast(pic, chosen) >= 4.5, ("chosen file", round(text_contrast(pic, chosen), 2))
    crumb = text_item(shot, "home", lambda t: "color" in t and t["rect"][1] < chosen["rect"][1])
    assert text_contrast(pic, crumb) >= 4.5, ("folder path", round(text_contrast(pic, crumb), 2))
    app.keys("Escape")
    settled(app, lambda p: not p["fileDialogOpen"])
    alive(app)


def test_attach_file_dialog_in_french_elides_its_filter(ui, artifact):
    app = ui(lang=FR).ready()
    attach_menu_item(app, "file")
    sms_page(app, lambda p: p["fileDialogOpen"])
    time.sleep(0.8)
    shot = window_shot(app, keep=artifact("composer-attach-file-dialog-fr.png"))
    filters = [t for t in shot["texts"] if t["text"].startswith("Photos et m")]
    assert filters, sorted({t["text"] for t in shot["texts"]})
    for f in filters:
        text = f["text"]
        assert text.endswith("*.txt)") or text.endswith("\u2026"), f"the filter is cut: {text!r}"
        assert not f.get("cut"), f
    assert any(t["text"].endswith("\u2026") for t in filters), "the long filter fits whole: nothing to check"
    assert_no_english(shot)
    app.keys("Escape")
    alive(app)
