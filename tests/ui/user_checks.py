"""Checks of what a user meets in a window, read from the program's own
picture of it and the texts it reports with that picture (the "shot" probe:
every shown text with its place, colour, opacity, whether it is enabled and
whether a scrolling area holds it)."""
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET

import shot_checks
from harness.paths import SOURCE_DIR
from harness.procs import wait_until
from harness.uibench import CLOCK_RE


def window_shot(app, title="Orvane Kiv", keep=None):
    """The newest picture of the window and its texts; copied to `keep`.
    (A long page's account takes a few seconds on a loaded machine.)"""
    shot = next(s for s in app.shots(timeout=30) if s["title"] == title)
    if keep is not None:
        shutil.copyfile(shot["file"], keep)
    return shot


def still_texts(shot):
    """The shot's texts as they stand while nothing moves: a text that shows
    a running clock (a call's timer) is kept with the clock masked and with
    only its height and top (its width follows the digits). Two shots of a
    page that did not move give the same list, however far apart in time."""
    out = []
    for t in shot["texts"]:
        if CLOCK_RE.search(t["text"]):
            t = {"text": CLOCK_RE.sub("#:##", t["text"]), "top": t["rect"][1], "height": t["rect"][3]}
        out.append(t)
    return out


def same_place(a, b):
    """Two shots of one window that show it at the same size with the same
    texts at the same places, but for a running clock."""
    return a["size"] == b["size"] and still_texts(a) == still_texts(b)


def texts(shot, text):
    return [t for t in shot["texts"] if t["text"] == text]


def text_item(shot, text, pred=lambda t: True):
    found = [t for t in texts(shot, text) if pred(t)]
    assert found, f"{text!r} is not shown: {sorted({t['text'] for t in shot['texts']})}"
    return found[0]


# --- inside the window -------------------------------------------------------

def assert_inside(pos, size, what="control", margin=0):
    """A probed position (a centre) lies inside the window."""
    assert pos is not None, f"{what} is not shown"
    x, y = pos
    w, h = size
    assert margin <= x < w - margin and margin <= y < h - margin, \
        f"{what} at {pos} lies outside the {w}x{h} window"


def unreachable(shot):
    """Texts that stand (partly) outside the window with no scrolling area
    to bring them in."""
    w, h = shot["size"]
    out = []
    for t in shot["texts"]:
        x, y, tw, th = t["rect"]
        if t["scroll"]:
            continue
        if x < -1 or y < -1 or x + tw > w + 1 or y + th > h + 1:
            out.append((t["text"], t["rect"]))
    return out


def assert_all_reachable(shot):
    bad = unreachable(shot)
    assert not bad, f"outside the {shot['size']} window and not scrollable: {bad}"


# --- French pages --------------------------------------------------------------

def _pattern(source):
    parts = re.split(r"(%n|%L?\d)", source)
    return re.compile("^" + "".join(".+" if re.fullmatch(r"%n|%L?\d", p) else re.escape(p)
                                    for p in parts) + "$", re.S)


def english_sources():
    """The source texts of the translation file that a French user must not
    see as they are: those whose French differs, and those without a
    finished French text (the program then shows the English)."""
    tree = ET.parse(os.path.join(SOURCE_DIR, "i18n", "orkiv_fr.ts"))
    out = []
    for m in tree.iter("message"):
        source = m.findtext("source") or ""
        if not re.search(r"[A-Za-z]{3}", source):
            continue
        tr = m.find("translation")
        finished = tr is not None and tr.get("type") not in ("unfinished", "obsolete", "vanished")
        forms = [tr.text or ""] if tr is not None and not tr.findall("numerusform") else \
            [f.text or "" for f in (tr.findall("numerusform") if tr is not None else [])]
        if finished and source in forms:
            continue
        out.append(source)
    return out


def english_texts(shot, sources=None):
    """Shown texts that are an English source text (arguments filled in)."""
    pats = [(_pattern(s), s) for s in (sources if sources is not None else english_sources())]
    seen = []
    for t in shot["texts"]:
        shown = t["text"].strip()
        for pat, source in pats:
            if pat.match(shown):
                seen.append((shown, source))
                break
    return seen


def assert_no_english(shot, allowed=()):
    bad = [(shown, source) for shown, source in english_texts(shot) if shown not in allowed]
    assert not bad, f"English on a French page: {bad}"


# --- colours -----------------------------------------------------------------

def _rgb(name):
    name = name.lstrip("#")
    if len(name) == 8:  # #aarrggbb
        name = name[2:]
    return tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class Picture(shot_checks.Picture):
    """A window picture whose colours are counted over a rectangle [x, y, w, h]."""

    at = shot_checks.Picture.pixel

    def rect_colours(self, rect):
        """How often each colour occurs in the rectangle [x, y, w, h]."""
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0 or y1 <= y0:
            return {}
        return self.colours(x0, y0, x1, y1)

    def background(self, rect):
        counts = self.rect_colours(rect)
        return tuple(max(counts, key=counts.get)) if counts else None


def shown_colour(item, background):
    """The text's colour as drawn: its colour and opacity over the background."""
    name = item["color"].lstrip("#")
    alpha = int(name[:2], 16) / 255 if len(name) == 8 else 1.0
    alpha *= item.get("opacity", 1.0)
    fg = _rgb(item["color"])
    return tuple(round(f * alpha + b * (1 - alpha)) for f, b in zip(fg, background))


def text_contrast(picture, item):
    """Contrast of a shown text against the colour behind it (the colour
    that fills most of its box)."""
    bg = picture.background(item["rect"])
    return contrast(shown_colour(item, bg), bg)


def low_contrast(shot, picture, inside=None, minimum=4.5):
    """Texts inside the rectangle `inside` whose contrast is below minimum."""
    out = []
    for t in shot["texts"]:
        if "color" not in t or not t["enabled"]:
            continue
        x, y, w, h = t["rect"]
        if inside is not None:
            ix, iy, iw, ih = inside
            if x < ix or y < iy or x + w > ix + iw or y + h > iy + ih:
                continue
        ratio = text_contrast(picture, t)
        if ratio < minimum:
            out.append((t["text"], round(ratio, 2)))
    return out


# --- the keyboard ------------------------------------------------------------

def type_keys(app, text):
    """Types into whatever holds the keyboard in the program's window."""
    app.xdotool("windowfocus", "--sync", app.window_id())
    subprocess.run(["xdotool", "type", "--delay", "40", text], env=dict(app.env, LC_ALL="C.UTF-8"),
                   capture_output=True, timeout=20, check=True)


def assert_dialer_takes_keys(app, digits="73"):
    """Digits typed with nothing clicked first land in the dialer's field
    (which is emptied again afterwards)."""
    before = len(app.probes("dialer"))
    type_keys(app, digits)
    try:
        wait_until(lambda: any(p["text"].endswith(digits) for p in app.probes("dialer")[before:]),
                   timeout=5, what="the typed digits in the dialer")
    except TimeoutError:
        raise AssertionError(f"typed {digits!r}: the dialer did not get them") from None
    for _ in digits:
        app.keys("BackSpace")


# --- overlapping and cut controls ---------------------------------------------

def _cross(a, b):
    """The area two [x, y, w, h] boxes share."""
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return w * h if w > 0 and h > 0 else 0


def _inside(a, b):
    return a[0] >= b[0] and a[1] >= b[1] and a[0] + a[2] <= b[0] + b[2] and a[1] + a[3] <= b[1] + b[3]


def _drawn_text(t):
    """A text item that draws its own text (not a control that passes its
    text to one of these)."""
    return t["type"].startswith(("QQuickText", "QQuickPlaceholderText")) or "Text_QML" in t["type"]


def overlapping_texts(shot, least=12):
    """Pairs of different shown texts drawn over each other (sharing at
    least `least` square pixels of what is left of them on screen)."""
    drawn = [t for t in shot["texts"] if _drawn_text(t)]
    out = []
    for i, a in enumerate(drawn):
        for b in drawn[i + 1:]:
            if a["text"] != b["text"] and _cross(a["shown"], b["shown"]) >= least:
                out.append((a["text"], a["shown"], b["text"], b["shown"]))
    return out


def overlapping_controls(shot, least=12):
    """Pairs of controls drawn over each other; a control inside another
    (a button in a row) does not count."""
    cs = shot["controls"]
    out = []
    for i, a in enumerate(cs):
        for b in cs[i + 1:]:
            if _inside(a["shown"], b["shown"]) or _inside(b["shown"], a["shown"]):
                continue
            if _cross(a["shown"], b["shown"]) >= least:
                out.append((a["name"] or a["type"], a["shown"], b["name"] or b["type"], b["shown"]))
    return out


def cut_controls(shot):
    """Controls of which only a part shows with no way to bring the rest into
    view: cut at the side (pages scroll only up and down), or at the top or
    bottom outside a scrolling area."""
    out = []
    for c in shot["controls"]:
        x, y, w, h = c["rect"]
        sx, sy, sw, sh = c["shown"]
        if sw == 0 or sh == 0:
            continue
        sideways = sw < w - 2
        upright = sh < h - 2 and not c["scroll"]
        if sideways or upright:
            out.append((c["name"] or c["type"], c["rect"], c["shown"]))
    return out


def assert_laid_out(shot):
    """Nothing drawn over anything else, nothing cut, nothing out of reach."""
    assert_all_reachable(shot)
    assert not overlapping_texts(shot), f"texts drawn over each other: {overlapping_texts(shot)}"
    assert not overlapping_controls(shot), f"controls drawn over each other: {overlapping_controls(shot)}"
    assert not cut_controls(shot), f"controls cut: {cut_controls(shot)}"


# --- what is drawn: cut texts, controls out of their card or out of sight ------

def _right(b):
    return b[0] + b[2]


def _bottom(b):
    return b[1] + b[3]


def _spans(inner, outer, lo, slack):
    """The box `inner` lies within `outer` along one axis (lo 0: across, 1: up and down)."""
    return inner[lo] >= outer[lo] - slack and inner[lo] + inner[lo + 2] <= outer[lo] + outer[lo + 2] + slack


def _holds(outer, inner, slack=1):
    return _spans(inner, outer, 0, slack) and _spans(inner, outer, 1, slack)


def _drawn_width(t):
    """How much of a text's box its letters take: the rest of the box is
    blank room a layout gave it and did not need."""
    if "drawn" in t:
        return t["drawn"]
    if t.get("truncated") or "full" not in t:
        return t["rect"][2]
    return min(t["rect"][2], t["full"])


def _same_line(a, b):
    return min(_bottom(a), _bottom(b)) - max(a[1], b[1]) >= min(a[3], b[3]) / 2


def _blank_in(t):
    """Blank room inside a text's own box (a label given a wider column
    than its words need, the rest of a line after a short state text)."""
    return max(0, t["rect"][2] - _drawn_width(t))


def elided_with_room(shot, slack=8):
    """Texts drawn shorter than they are ("…" at the end) although blank room
    beside them would have shown them whole: the room up to the next thing
    drawn in their line or the edge of their card or control, and the blank
    that the other texts of the line leave inside their own boxes (a layout
    that gave the next text more than its words need could have given it to
    this one). `slack`: the gap a row keeps between two things, which is no
    room. A chooser's text counts the blank of the labels in its line."""
    w, _ = shot["size"]
    texts = shot["texts"]
    hard = [c["shown"] for c in shot["controls"]] + list(shot.get("pictures", []))
    out = []
    for t in texts:
        if "full" not in t or "wordBreak" in t:     # a wrapped text has lines of its own
            continue
        x, y, tw, th = t["rect"]
        lacking = t["full"] - tw
        if not (t["truncated"] or (t["elide"] and lacking > 0.5)):
            continue
        edge = x + tw
        limit = _right(t["card"]) if "card" in t else w
        holder = None
        for c in shot["controls"]:
            if _holds(c["shown"], t["shown"]):
                limit = min(limit, _right(c["shown"]))
                if holder is None or _holds(holder, c["shown"]):
                    holder = c["shown"]
        # The first thing drawn after the text's end, text or not, and the
        # nearest thing that is not a text (texts may give up their blank).
        first = limit
        stop = limit
        for b in [o["shown"] for o in texts] + hard:
            if b == t["shown"] or _holds(b, t["shown"]) or b[0] < edge - 1 or b[2] <= 0:
                continue
            if _same_line(b, t["shown"]):
                first = min(first, b[0])
        for b in hard:
            if _holds(b, t["shown"]) or b[0] < edge - 1 or b[2] <= 0:
                continue
            if _same_line(b, t["shown"]):
                stop = min(stop, b[0])
        room = first - edge
        line = holder or t["shown"]
        for o in texts:
            b = o["shown"]
            if o is t or b == t["shown"] or _holds(b, t["shown"]) or not _same_line(b, line):
                continue
            if o.get("card") != t.get("card") or any(_holds(h, b) for h in hard):
                continue
            if b[0] >= edge - 1 and _right(b) <= stop + 1:
                room += _blank_in(o)            # after it, before the next control
            elif holder is not None and _right(b) <= holder[0] + 1:
                room += _blank_in(o)            # a chooser's label column
        if lacking <= room - slack:
            out.append((t["text"], t["rect"], f"needs {t['full']:.1f} px, {room} px blank beside it"))
    return out


def cut_texts(shot):
    """Texts drawn past their own box (a word wider than a wrapped label, a
    text given less than its width without "…"), broken inside a word, or
    cut at the side by what holds them."""
    out = []
    for t in shot["texts"]:
        if t["type"].startswith(("QQuickTextInput", "QQuickTextEdit")):
            continue        # a field scrolls its own text
        if t.get("cut"):
            out.append((t["text"], t["rect"], "drawn past its box"))
        elif t.get("wordBreak") and ("card" not in t or t.get("word", 0) <= t["card"][2] - 36):
            # (a word wider than its whole card, a path, has to break)
            out.append((t["text"], t["rect"], "broken inside a word"))
        elif t["shown"][2] < t["rect"][2] - 2 and not t.get("sideways"):
            out.append((t["text"], t["rect"], f"only {t['shown'][2]} px of it shown"))
    return out


def out_of_card(shot, slack=1):
    """Texts and controls that stand partly outside the card, section, row
    or page that holds them (up and down only where no scrolling area lies
    between the two)."""
    out = []
    for kind, items in (("text", shot["texts"]), ("control", shot["controls"])):
        for it in items:
            card = it.get("card")
            if not card:
                continue
            r = it["rect"]
            across = _spans(r, card, 0, slack)
            upright = it.get("cardScroll") or _spans(r, card, 1, slack)
            if not (across and upright):
                out.append((kind, it.get("name") or it.get("text") or it["type"], r, card))
    return out


def out_of_sight(shot, slack=2):
    """Controls a user cannot see whole and cannot scroll into view: cut at
    the side where nothing scrolls sideways (also those hidden completely,
    which Tab still reaches when they take the keyboard), or at the top or
    bottom outside a scrolling area."""
    out = []
    for c in shot["controls"]:
        r, room = c["rect"], c.get("room")
        if room is None:
            continue
        sideways = not c.get("sideways") and not _spans(r, room, 0, slack)
        upright = not c["scroll"] and not _spans(r, room, 1, slack)
        if sideways or upright:
            how = "takes Tab but is out of sight" if c.get("focusable") else "out of sight"
            out.append((c["name"] or c["type"], r, c["shown"], how))
    return out


def drawn_faults(shot):
    """What the user sees wrong in the window as drawn, one line each."""
    faults = [f"elided with room beside it: {f}" for f in elided_with_room(shot)]
    faults += [f"text cut: {f}" for f in cut_texts(shot)]
    faults += [f"{f[0]} outside its card: {f[1]!r} at {f[2]}, card {f[3]}" for f in out_of_card(shot)]
    faults += [f"control {f[3]}: {f[0]!r} at {f[1]}, shown {f[2]}" for f in out_of_sight(shot)]
    return faults


# --- the console ---------------------------------------------------------------

# What the QML engine prints on the program's standard error for a fault in
# a component, which a user who starts the program from a terminal sees: a
# place in a QML file ("CodeTiles.qml:208:17: Unable to assign ..."), a type
# named after "QML " ("QML Dialog: Binding loop detected ..."), the engine's
# and Qt Quick's own classes ("QQmlComponent: ...", "QQuickItem: ..."), a
# script's message and its errors.
QML_WARNING = re.compile(r"\.qml(:\d+)*:\s|\bQML \w+:|^qml: |\bQQml\w+|\bQQuick\w+|Binding loop|TypeError|ReferenceError")


def qml_warnings(app):
    """The QML warnings the program printed so far (every program of the
    test writes to the same output file)."""
    try:
        with open(os.path.join(app.workdir, app.prog + ".out"), encoding="utf-8", errors="replace") as f:
            return [line for line in f.read().splitlines() if QML_WARNING.search(line)]
    except FileNotFoundError:
        return []
