"""A user switches the language back and forth in Settings a few times, with
a call up, then visits every page and resizes the window past its smallest
size and back, as a tiling window manager that ignores size hints does: the
program keeps running, its window keeps answering and it prints no QML
warning, at a scale of 1 and of 1.5. Screenshots of the walk after the
switches are kept at 760x560 and 1400x900."""
import time

import pytest

from harness.procs import wait_until
from test_settings_page import reveal
from test_window_with_a_call import PAGES, busy_window, show_page
from user_checks import qml_warnings, window_shot

SIZES = [(1920, 1080), (400, 300), (300, 200), (760, 560)]


def alive(app, what):
    """The program still runs and its window still draws (a fresh picture
    of it comes back); on a crash, the end of what it printed."""
    if not app.service.alive():
        out = app.service.log_text().splitlines()[-25:]
        raise AssertionError(f"the program ended {what}:\n" + "\n".join(out))
    window_shot(app)


LANGUAGES = ["Français", "English", "System language"]


def language_writes(app):
    """The languages the program wrote to the core's settings, in order."""
    return [c.get("value") for c in app.commands()
            if c.get("cmd") == "settings.set" and c.get("key") == "ui.language"]


def choose_language(app, name):
    """Opens the language chooser and moves to the entry `name` with the
    arrow keys, as a user does; waits for the page to show it."""
    p = reveal(app, "langAt")
    steps = LANGUAGES.index(name) - LANGUAGES.index(p["lang"]) if p["lang"] in LANGUAGES else 0
    before = len(app.probes("settings"))
    sent = len(language_writes(app))
    app.click(p["langAt"])
    time.sleep(0.3)
    for _ in range(abs(steps)):
        app.keys("Down" if steps > 0 else "Up")
    app.keys("Return")
    app.newest_settled_probe("settings", lambda q: q["lang"] == name, after=before)
    code = "fr" if name == "Français" else "en"
    wait_until(lambda: language_writes(app)[sent:] == [code], timeout=10, what=f"the switch to {name}")


def switch_languages(app, times):
    """Switches French <-> English `times` times from the settings page."""
    shown = len(app.probes("settings"))
    show_page(app, 3)
    app.newest_settled_probe("settings", after=shown)
    for i in range(times):
        choose_language(app, "Français" if i % 2 == 0 else "English")
        alive(app, f"after language switch {i + 1}")


def resize(app, size):
    """The window at `size` in logical pixels, whatever the scale."""
    app.xdotool("windowsize", "--sync", app.window_id(), str(round(size[0] * app.scale)),
                str(round(size[1] * app.scale)))
    time.sleep(0.3)


@pytest.mark.parametrize("scale", ["1", "1.5"])
def test_resizes_after_language_switches(ui, artifact, scale):
    app = busy_window(ui, "en_US.UTF-8", "light", env={"QT_SCALE_FACTOR": scale})
    resize(app, (1040, 700))
    switch_languages(app, 4)
    warned = {}
    for page, name in PAGES.items():
        show_page(app, page)
        for size in SIZES:
            resize(app, size)
            alive(app, f"on the {name} page at {size[0]}x{size[1]}")
        if page in (0, 3):
            for w, h in ((760, 560), (1400, 900)):
                resize(app, (w, h))
                wait_until(lambda: window_shot(app)["size"] == [w, h], timeout=10, what=f"the window at {w}x{h}")
                window_shot(app, keep=artifact(f"walk-{name}-after-switches-{w}x{h}.png"))
        new = qml_warnings(app)[sum(len(v) for v in warned.values()):]
        if new:
            warned[name] = new
    # Once more to French, then straight below the smallest size.
    resize(app, (1040, 700))
    switch_languages(app, 1)
    for size in SIZES:
        resize(app, size)
        alive(app, f"after a last switch, at {size[0]}x{size[1]}")
    new = qml_warnings(app)[sum(len(v) for v in warned.values()):]
    if new:
        warned["the last switch"] = new
    assert not warned, f"QML warnings on the console, by page: {warned}"


@pytest.mark.parametrize("scale", ["1", "1.5"])
def test_history_far_below_the_smallest_size_prints_no_warning(ui, scale):
    """The history of this computer alone (its clear question says so) in
    a window squeezed far below its smallest size, at both scales: the
    question, closed, went round a binding loop at 300x200 once."""
    app = ui(env={"QT_SCALE_FACTOR": scale}).ready()
    show_page(app, 2)
    for size in SIZES + [(1040, 700)]:
        resize(app, size)
        alive(app, f"at {size[0]}x{size[1]}")
    assert qml_warnings(app) == []
