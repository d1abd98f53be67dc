"""The picture checks of the screenshot tests (shot_checks.py) on pictures
drawn here: each fault a user would see is found, a sound window passes."""
import subprocess

import pytest

from shot_checks import Picture, check_picture

LIGHT, DARK = "#f4f5f7", "#1d1f23"
INK_ON = {LIGHT: "#202124", DARK: "#e8eaed"}


def draw(path, back, ink=None, disabled=None, size="400x300"):
    """A window of colour back; ink: a line of text at (40,40)-(240,60);
    disabled: a second line at (40,100)-(240,120)."""
    cmd = ["convert", "-size", size, f"xc:{back}", "-font", "DejaVu-Sans", "-pointsize", "16"]
    if ink:
        cmd += ["-fill", ink, "-annotate", "+40+56", "Call the office 514"]
    if disabled:
        cmd += ["-fill", disabled, "-annotate", "+40+116", "Transfer to 4321"]
    subprocess.run(cmd + [str(path)], check=True, timeout=30)
    return Picture(path)


TEXTS = [{"text": "Call", "rect": [30, 30, 180, 40], "enabled": True, "color": "#ff202124",
          "type": "QQuickText", "scroll": False},
         {"text": "Transfer", "rect": [30, 90, 240, 40], "enabled": False,
          "color": "#ff202124", "type": "QQuickText", "scroll": False}]


@pytest.mark.parametrize("case, fault", [
    ("sound light", None),
    ("sound dark", None),
    ("flat", "one flat colour"),
    ("unreadable", "nothing stands out"),
    ("dark text in the dark scheme", "the dark scheme draws"),
    ("light text in the light scheme", "the light scheme draws"),
    ("control outside", "lies outside the 400x300 window"),
    ("text past the edge", "runs past the window's edge"),
    ("disabled drawn as enabled", "is drawn as its enabled neighbours are"),
    ("disabled drawn paler", None),
])
def test_each_fault_is_found(tmp_path, case, fault):
    path = tmp_path / "shot.png"
    probes, shot, scheme = [], None, "light"
    if case == "sound dark":
        pic, scheme = draw(path, DARK, INK_ON[DARK]), "dark"
    elif case == "flat":
        pic = draw(path, LIGHT)
    elif case == "unreadable":
        pic = draw(path, LIGHT, "#d8d9dc")
    elif case == "dark text in the dark scheme":
        pic, scheme = draw(path, DARK, "#000000"), "dark"
    elif case == "light text in the light scheme":
        pic = draw(path, DARK, INK_ON[DARK])
    elif case == "disabled drawn as enabled":
        pic = draw(path, LIGHT, INK_ON[LIGHT], INK_ON[LIGHT])
        shot = {"texts": TEXTS}
    elif case == "disabled drawn paler":
        pic = draw(path, LIGHT, INK_ON[LIGHT], "#a0a2a6")
        shot = {"texts": TEXTS}
    elif case == "text past the edge":
        pic = draw(path, LIGHT, INK_ON[LIGHT])
        shot = {"texts": [dict(TEXTS[0], rect=[300, 40, 160, 20])]}
    else:
        pic = draw(path, LIGHT, INK_ON[LIGHT])
    if case == "control outside":
        probes = [{"rows": [{"who": [120, 50]}, {"who": [120, 340]}], "close": None}]
    else:
        probes = [{"rows": [{"who": [120, 50]}], "close": None, "count": 3, "flags": [True, False]}]
    assert (pic.width, pic.height) == (400, 300)
    if fault is None:
        check_picture(pic, probes, shot, scheme=scheme)
    else:
        with pytest.raises(AssertionError, match=fault):
            check_picture(pic, probes, shot, scheme=scheme)
