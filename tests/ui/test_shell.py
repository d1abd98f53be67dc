"""The window's toast, closing to the tray, the tray pictures, the theme
(override and desktop portal) and screenshots in both variants and
languages."""
import os
import subprocess

import pytest

from harness.procs import Service, wait_until
from harness.uibench import TrayHost, send_delete_window
from shot_checks import check_shot

HERE = os.path.dirname(os.path.abspath(__file__))
LIGHT_BG, DARK_BG = "#f5f7fa", "#10161f"


def pixel(path, x, y):
    out = subprocess.run(["convert", os.fspath(path), "-format", f"%[hex:p{{{x},{y}}}]", "info:"],
                         capture_output=True, text=True, check=True).stdout.strip()
    return "#" + out[:6].lower()


def window_bg(app):
    shot = next(s for s in app.shots() if s["title"] == "Orvane Kiv")
    # A point of the page area, right of the rail and away from any text.
    return pixel(shot["file"], 300, 80)


def test_toast_shows_the_notice(ui):
    app = ui().ready()
    app.cmd("notice Saved")
    assert app.wait_probe("toast")["text"] == "Saved"


def test_close_hides_to_the_tray(ui, tray):
    app = ui().ready()
    app.wait_log("tray: shown")
    app.close_window()
    wait_until(lambda: not app.window_visible(), timeout=5, what="hidden window")
    assert app.service.alive()
    app.cmd("raiseRequested")
    wait_until(app.window_visible, timeout=5, what="window shown again")


def tray_icon(app):
    """The id of the program's icon window inside trayer's panel, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=app.env, capture_output=True, text=True).stdout
    panel = None
    for line in tree.splitlines():
        depth = len(line) - len(line.lstrip())
        if '("panel" "trayer")' in line:
            panel = depth
        elif panel is not None and depth <= panel:
            panel = None
        elif panel is not None and '("orkiv-fake"' in line:
            return line.split()[0]
    return None


def mapped(app, wid):
    info = subprocess.run(["xwininfo", "-id", wid], env=app.env, capture_output=True, text=True).stdout
    return "IsViewable" in info


def test_a_tray_started_later_gets_the_icon(tmp_path, ui, screen):
    """A panel that starts after the program (an autostart) gets the icon,
    and again after it restarts; a click on the icon brings back a closed
    window."""
    app = ui().ready()
    app.wait_log("tray: none yet")
    window = app.window_id()
    for again in (False, True):
        host = TrayHost(tmp_path, screen)
        try:
            icon = wait_until(lambda: tray_icon(app), timeout=10, what="the icon in the tray")
            if not again:
                send_delete_window(screen.display, int(window))
                wait_until(lambda: not mapped(app, window), timeout=5, what="hidden window")
                app.xdotool("mousemove", "--window", icon, "11", "11", "click", "1")
                wait_until(lambda: mapped(app, window), timeout=5, what="window back from the tray")
        finally:
            host.stop()
        wait_until(lambda: tray_icon(app) is None, timeout=10, what="the tray gone")


@pytest.mark.parametrize("state,dot", [("registered", "#4cc485"), ("failed", "#f07a7a"),
                                       ("registering", "#f0b43c")])
def test_tray_picture_per_registration_state(ui, state, dot):
    app = ui().ready()
    app.emit({"ev": "account.state", "account": "manual", "state": state})
    p = app.wait_probe("tray", lambda p: p["registration"] == state)
    assert p["style"] == "color" and p["missed"] == 0
    assert os.path.basename(p["file"]) == f"tray-color-{state}-0.png"
    # The dot sits in the bottom-right corner of the 64-pixel picture.
    assert pixel(p["file"], 52, 52) == dot


@pytest.mark.parametrize("missed,shows", [(3, True), (0, False)])
def test_tray_missed_badge(ui, missed, shows):
    app = ui(conf={"missed": missed}).ready()
    p = app.wait_probe("tray", lambda p: p["missed"] == missed)
    assert p["registration"] == "none"
    badge = pixel(p["file"], 40, 6)
    assert (badge == "#d23f3f") == shows


@pytest.mark.parametrize("style", ["light", "dark"])
def test_tray_mono_styles(ui, style):
    app = ui(env={"ORKIV_TRAY_STYLE": style}).ready()
    p = app.wait_probe("tray")
    assert p["style"] == style and os.path.exists(p["file"])


@pytest.mark.parametrize("scheme,bg", [("dark", DARK_BG), ("light", LIGHT_BG)])
def test_theme_from_the_override(ui, scheme, bg):
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme}).ready()
    assert window_bg(app) == bg


def start_portal(tmp_path, screen, scheme):
    control = os.path.join(tmp_path, "portal-scheme")
    env = dict(os.environ)
    env.update(screen.env)
    portal = Service("portal", ["/usr/bin/python3", os.path.join(HERE, "fake_portal.py"), str(scheme), control],
                     os.path.join(tmp_path, "portal.log"), env=env)
    wait_until(lambda: os.path.exists(control + ".ready"), timeout=10, what="fake portal")
    return portal, control


def test_theme_follows_the_portal(tmp_path, ui, screen):
    portal, control = start_portal(tmp_path, screen, 1)
    try:
        app = ui().ready()
        assert window_bg(app) == DARK_BG
        with open(control, "w") as f:
            f.write("2")
        wait_until(lambda: window_bg(app) == LIGHT_BG, timeout=5, what="light variant")
    finally:
        portal.stop()


def test_override_ignores_portal_changes(tmp_path, ui, screen):
    portal, control = start_portal(tmp_path, screen, 2)
    try:
        app = ui(env={"ORKIV_COLOR_SCHEME": "dark"}).ready()
        with open(control, "w") as f:
            f.write("2")
        wait_until(lambda: not os.path.exists(control), timeout=5, what="portal signal")
        assert window_bg(app) == DARK_BG
    finally:
        portal.stop()


@pytest.mark.parametrize("scheme", ["light", "dark"])
@pytest.mark.parametrize("lang,online", [("en_CA.UTF-8", "Online"), ("fr_CA.UTF-8", "En ligne")])
def test_screenshots(ui, artifact, scheme, lang, online):
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme}, lang=lang).ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    assert app.wait_probe("line-dot", lambda p: p["main"] == "registered")["label"] == online
    app.cmd("notice " + ("Saved" if lang.startswith("en") else "Enregistré"))
    app.wait_probe("toast")
    check_shot(app, artifact(f"main-{scheme}-{lang[:2]}.png"), scheme=scheme)
    assert window_bg(app) == (DARK_BG if scheme == "dark" else LIGHT_BG)


def test_dialogs_are_built_when_first_wanted_and_every_page_exists(ui):
    app = ui(conf={"missed": 2}).ready()

    def window_on(page):
        return app.newest_settled_probe("window-pages", lambda w: w["page"] == page,
                                        after=len(app.probes("window-pages")))

    # Every page exists from the start; the dialogs and panels a user may
    # never open do not, and the rail's badges come from the core.
    w = window_on(0)
    assert w["built"] == list(range(9))
    assert w["parts"] == []
    assert app.wait_probe("history-nav", lambda h: h["at"] is not None)["badge"] == 2

    contacts = app.wait_probe("contacts-nav", lambda c: c["at"] is not None)["at"]
    app.click(contacts)
    page = app.wait_settled_probe("contacts-page")
    app.click(page["search"])
    app.keys("z")
    app.keys("o")
    app.wait_settled_probe("contacts-page", lambda q: q["filter"] == "zo")

    # Leaving the page and coming back finds it as it was left.
    app.click(app.wait_probe("history-nav")["at"])
    window_on(2)
    app.click(contacts)
    assert window_on(1)["parts"] == []
    assert app.newest_settled_probe("contacts-page", after=len(app.probes("contacts-page")))["filter"] == "zo"
