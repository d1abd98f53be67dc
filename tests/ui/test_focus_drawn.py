"""Where Tab brings the keyboard, the eye sees it: the rail's entries (in
both schemes, at scales 1 and 1.5), every control of every page, of the
calls column and of the dialogs, and the entry of a menu under the
keyboard. (Apart from test_keyboard_focus.py, which checks where the
keyboard goes: each runs under its own time-out and beside the other.)"""
import json
import shutil
import time
from collections import Counter

import pytest

from harness.paths import SOURCE_DIR

from test_window_with_a_call import PAGES, busy_window, show_page
from user_checks import Picture, window_shot
import test_contacts
import test_history


def focus_colour(scheme):
    """The colour of the focus ring in that theme, as (r, g, b)."""
    with open(SOURCE_DIR / "theme" / "tokens.json", encoding="utf-8") as f:
        name = json.load(f)[scheme]["inputBorderFocus"].lstrip("#")
    return tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))


def near(c, ref, slack=12):
    return all(abs(a - b) <= slack for a, b in zip(c, ref))


class Drawn:
    """A window shot with its picture read at once (the next shot writes
    the same file), in logical pixels whatever the scale."""

    def __init__(self, app, keep=None):
        self.shot = window_shot(app, keep=keep)
        self.picture = Picture(self.shot["file"])
        self.ratio = self.picture.width / self.shot["size"][0]
        self.focus = self.shot["focus"]

    def box(self, rect, pad=0):
        """[x0, y0, x1, y1] of a logical box, `pad` px wider on every side, in the picture's pixels."""
        x, y, w, h = rect
        r = self.ratio
        return [round((x - pad) * r), round((y - pad) * r), round((x + w + pad) * r), round((y + h + pad) * r)]

    def count(self, rect, pred, pad=0):
        """How many pixels (in logical pixels) of the box fulfil pred."""
        x0, y0, x1, y1 = self.box(rect, pad)
        n = sum(c for colour, c in self.picture.colours(x0, y0, x1, y1).items() if pred(tuple(colour)))
        return n / self.ratio ** 2

    def changed(self, rect, other, other_rect, pad=5):
        """Pixels (in logical pixels) of the box around `rect` drawn otherwise
        in `other` around `other_rect` (the same control, moved by a scroll)."""
        a, b = self.box(rect, pad), other.box(other_rect, pad)
        if a[2] - a[0] != b[2] - b[0] or a[3] - a[1] != b[3] - b[1]:
            return None
        pa, pb = self.picture, other.picture
        # What of the two boxes lies inside both pictures.
        left, top = max(0, -a[0], -b[0]), max(0, -a[1], -b[1])
        a = [a[0] + left, a[1] + top, a[2] - max(0, a[2] - pa.width, b[2] - pb.width),
             a[3] - max(0, a[3] - pa.height, b[3] - pb.height)]
        b = [b[0] + left, b[1] + top]
        n = 0
        for dy in range(a[3] - a[1]):
            for dx in range(a[2] - a[0]):
                p, q = pa.pixel(a[0] + dx, a[1] + dy), pb.pixel(b[0] + dx, b[1] + dy)
                if sum(abs(i - j) for i, j in zip(p, q)) > 60:
                    n += 1
        return n / self.ratio ** 2


def tab_to(app, pred, limit=40):
    """Presses Tab until the control holding the keyboard fulfils pred."""
    seen = []
    for _ in range(limit):
        app.keys("Tab")
        time.sleep(0.1)
        f = window_shot(app)["focus"]
        seen.append(f and f["name"])
        if f and pred(f):
            return
    raise AssertionError(f"Tab never reached the control: {seen}")


@pytest.mark.parametrize("scheme,scale", [("light", "1"), ("dark", "1.5")])
def test_rail_entry_shows_the_keyboard(ui, artifact, scheme, scale):
    """Tab brings the keyboard to the rail's "History": the entry is drawn
    with the focus ring around it, in either theme and at a scale of 1.5.
    A click on "Contacts" then gives that entry the keyboard without a
    ring, and "History" loses its own."""
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme, "QT_SCALE_FACTOR": scale}).ready()
    ring = focus_colour(scheme)
    plain = Drawn(app, keep=artifact(f"rail-{scheme}-{scale}-without-the-keyboard.png"))
    entries = {c["name"]: c["rect"] for c in plain.shot["controls"] if c["type"].startswith("NavButton")}
    rect = entries["History"]
    tab_to(app, lambda f: f["type"].startswith("NavButton") and f["name"] == "History")
    time.sleep(0.3)
    focused = Drawn(app, keep=artifact(f"rail-{scheme}-{scale}-history-with-the-keyboard.png"))
    assert focused.focus["rect"] == rect
    changed = focused.changed(rect, plain, rect)
    # A ring 2 px wide around the entry's 60 x 40 px face changes some 400
    # px of the picture; the same entry without the keyboard none.
    assert changed >= 250, f"the entry with the keyboard is drawn as without it ({changed:.0f} px differ)"
    assert focused.count(rect, lambda c: near(c, ring)) >= 150, "no ring in the focus colour around the entry"
    # The other entries, which do not hold the keyboard, show no ring.
    assert all(focused.count(r, lambda c: near(c, ring)) < 10 for n, r in entries.items() if n != "History")

    # A click: the page opens and its entry holds the keyboard, drawn as
    # the current entry without a ring.
    other = entries["Contacts"]
    app.click([other[0] + other[2] / 2, other[1] + other[3] / 2])
    app.wait_probe("window-pages", lambda p: p["page"] == 1, after=len(app.probes("window-pages")))
    time.sleep(0.3)
    clicked = Drawn(app, keep=artifact(f"rail-{scheme}-{scale}-contacts-clicked.png"))
    assert clicked.focus is not None and clicked.focus["name"] == "Contacts", clicked.focus
    assert all(clicked.count(r, lambda c: near(c, ring)) < 10 for r in entries.values()), \
        "a ring on the rail after a click"


def same_control(a, b):
    return a["type"] == b["type"] and a["name"] == b["name"] and a["rect"][2:] == b["rect"][2:]


def shift(stop, other):
    """How far a scroll moved the controls from `other` to `stop`: the most
    common move of the controls both show whole, found once in each."""
    def unique(shot):
        keys = Counter((c["type"], c["name"], tuple(c["rect"][2:])) for c in shot["controls"])
        return {(c["type"], c["name"], tuple(c["rect"][2:])): c["rect"] for c in shot["controls"]
                if keys[(c["type"], c["name"], tuple(c["rect"][2:]))] == 1 and c["rect"] == c["shown"]}
    a, b = unique(stop.shot), unique(other.shot)
    moves = Counter((a[k][0] - b[k][0], a[k][1] - b[k][1]) for k in a.keys() & b.keys())
    return [m for m, _ in moves.most_common()]


def mark(stop, other):
    """How many pixels around the control that holds the keyboard at `stop`
    are drawn otherwise where `other` shows the same control without it;
    None when `other` does not show it whole."""
    f = stop.focus
    if f["rect"] != f["shown"] or other.focus is None or same_control(other.focus, f):
        return None
    found = [c["rect"] for c in other.shot["controls"] if same_control(c, f) and c["rect"] == c["shown"]]
    if f["rect"] in found:
        return stop.changed(f["rect"], other, f["rect"])
    for dx, dy in shift(stop, other):
        r = [f["rect"][0] - dx, f["rect"][1] - dy, f["rect"][2], f["rect"][3]]
        if r in found:
            return stop.changed(f["rect"], other, r)
    return None


class Trapped(Exception):
    """Tab no longer moves the keyboard on."""


def walk(app, keep, limit, until):
    """Tab from control to control, a picture at each, until the control
    holding the keyboard fulfils `until` (that stop is the last one) or
    `limit` stops. A text area that types the Tab instead of passing the
    keyboard on is a trap."""
    stops = []
    for _ in range(limit):
        app.keys("Tab")
        time.sleep(0.1)
        stop = Drawn(app)
        if stop.focus is None:
            continue
        shutil.copyfile(stop.shot["file"], keep(len(stops)))
        stops.append(stop)
        if until(stop.focus):
            break
        if "\t" in stop.focus["name"]:
            raise Trapped(f"Tab does not leave {stop.focus['type'].split('_')[0]} at {stop.focus['rect']}")
    return stops


def unmarked(stops, where):
    """The stops whose control is drawn the same with the keyboard as in the
    stop before or after it, where the keyboard is elsewhere; and the stops
    neither neighbour could judge."""
    bad, unjudged = [], []
    for i, stop in enumerate(stops):
        seen = [m for j in (i - 1, i + 1) if 0 <= j < len(stops)
                for m in [mark(stop, stops[j])] if m is not None]
        f = stop.focus
        what = (where, f["type"].split("_")[0], f["name"], f["rect"])
        if not seen:
            unjudged.append(what)
        elif max(seen) < 120:
            bad.append(what + (f"{max(seen):.0f} px differ",))
    return bad, unjudged


def test_every_control_that_takes_tab_shows_it(ui, artifact):
    """With a call up on the dark theme, Tab goes round the window on every
    page: the control that holds the keyboard is drawn otherwise than when
    the keyboard moved on (a ring or the style's focus border, some 120 px
    of the picture at least), from the rail and the banners through the
    page to the calls column. So do the contact editor's and the clear
    dialog's controls. Pictures of every stop are kept."""
    app = busy_window(ui, "en_US.UTF-8", "dark")
    width = 1040
    app.xdotool("windowsize", "--sync", app.window_id(), str(width), "700")
    time.sleep(0.5)
    bad, unjudged, kinds, seen = [], [], Counter(), []

    def judge(stops, where):
        b, u = unmarked(stops, where)
        bad.extend(b)
        unjudged.extend(u)
        kinds.update(s.focus["type"].split("_")[0] for s in stops)
        seen.extend((f"tab-{where}-{i:02d}.png", s.focus["type"].split("_")[0], s.focus["name"])
                    for i, s in enumerate(stops))

    def keep(name):
        return lambda i: artifact(f"tab-{name}-{i:02d}.png")

    # The dialer first, once round the whole window from its number field
    # back to it: the calls column, the rail and the banners come after
    # the page, and before and after every other page; judged here once.
    show_page(app, 0)
    field = Drawn(app).focus
    assert field is not None and "TextField" in field["type"], field
    stops = walk(app, keep("dialer"), 80, lambda f: same_control(f, field))
    judge(stops, "dialer")
    column = [i for i, s in enumerate(stops) if s.focus["rect"][0] >= width - 380]
    calls = [stops[i].focus for i in column]
    shared = len(stops) - 1 - (column[-1] + 1)
    assert calls and shared >= 8, [s.focus["name"] for s in stops]
    for page, name in PAGES.items():
        if page == 0:
            continue
        show_page(app, page)
        # Past the calls column, the rail and the banners, to the page.
        at = Drawn(app).focus
        blind = len(calls) - 1 + shared if at and same_control(at, calls[0]) else shared - 1
        for _ in range(blind):
            app.keys("Tab")
        judge(walk(app, keep(name), 90, lambda f: same_control(f, calls[0])), name)

    # Two dialogs: a new contact from the contacts page, and the question
    # before the history is cleared. Tab goes round inside each.
    for name, opened in (("contact-editor", open_contact_editor), ("clear-history", open_clear_dialog)):
        first = opened(app)
        judge(walk(app, keep(name), 40, lambda f: same_control(f, first) and f["rect"] == first["rect"]), name)
        app.keys("Escape")
        time.sleep(0.5)

    with open(artifact("kinds.json"), "w", encoding="utf-8") as f:
        json.dump({"kinds": kinds, "unjudged": unjudged, "stops": seen}, f, indent=1)
    assert not bad, "controls that hold the keyboard drawn as without it:\n" + "\n".join(map(str, bad))
    # Most stops are judged: a walk that scrolled at every step would judge none.
    assert len(unjudged) <= sum(kinds.values()) // 4, f"stops not judged: {unjudged}"


def open_contact_editor(app):
    p = test_contacts.open_page(app, lambda p: p["newContact"] is not None)
    app.click(p["newContact"])
    app.wait_settled_probe("contact-editor", lambda e: e["id"] == "")
    time.sleep(0.3)
    return Drawn(app).focus


def open_clear_dialog(app):
    nav = app.wait_probe("history-nav", lambda p: p["at"] is not None)
    app.click(nav["at"])
    p = app.wait_settled_probe("history", lambda q: q["clear"] is not None)
    app.click(p["clear"])
    app.wait_settled_probe("history", lambda q: q["confirm"] is not None)
    app.keys("Tab")
    time.sleep(0.3)
    return Drawn(app).focus


def test_menu_entry_under_the_keyboard_stands_out(ui, artifact):
    """A history row's menu, opened with the right button on the light
    theme: Down and Up move the light to another entry, and the entries it
    leaves and reaches are drawn otherwise (the style lit an entry in the
    surface colour, next to invisible on the menu's background)."""
    app = ui(env={"ORKIV_COLOR_SCHEME": "light"}).ready()
    test_history.script(app, mine=["5145550101"])
    row = test_history.open_history(app, lambda p: len(p["rows"]) == 6)["rows"][0]["who"]
    app.xdotool("mousemove", "--window", app.window_id(), str(row[0]), str(row[1]), "click", "3")
    time.sleep(0.5)
    app.xdotool("mousemove", "--window", app.window_id(), "900", "60")
    time.sleep(0.3)
    before = Drawn(app, keep=artifact("menu-0.png"))
    entries = [c["rect"] for c in before.shot["controls"] if "MenuItem" in c["type"]]
    assert len(entries) == 2, [c["type"] for c in before.shot["controls"]]
    for key in ("Down", "Up"):
        app.keys(key)
        time.sleep(0.3)
        after = Drawn(app, keep=artifact(f"menu-after-{key}.png"))
        moved = [after.changed(r, before, r, pad=0) / (r[2] * r[3]) for r in entries]
        assert max(moved) >= 0.5, f"{key}: the light on the entries is not seen ({moved})"
        before = after
    app.keys("Escape")
