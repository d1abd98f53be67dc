"""The window wider than its smallest size, with a call up: on every page
nothing is cut, elided where its line has room, out of its card or out of
sight either (at 1040 px in French on the dark theme, at 1400 px in English
on the light one), and the history, whose callers are no contacts, names
them whole at both widths. Screenshots of each page are kept."""
import pytest

from test_window_with_a_call import LONG, PAGES, busy_window, page_shots, show_page, voicemail_number_cut
from user_checks import assert_laid_out, drawn_faults

LONG_CALLERS = {e["name"] or e["number"] for e in LONG}


@pytest.mark.parametrize("lang,scheme,size,other", [("fr_CA.UTF-8", "dark", (1040, 700), (1400, 900)),
                                                     ("en_US.UTF-8", "light", (1400, 900), (1040, 700))])
def test_every_page_in_a_wider_window_with_a_call(ui, artifact, lang, scheme, size, other):
    """With room to spare nothing is cut either: every page at one width, and
    the history, whose callers are no contacts, at the other one too."""
    app = busy_window(ui, lang, scheme)
    short = lang[:2]
    faults = []
    for (w, h), pages in ((size, PAGES), (other, {2: "history"})):
        app.xdotool("windowsize", "--sync", app.window_id(), str(w), str(h))
        for page, name in pages.items():
            show_page(app, page)
            shots = page_shots(app, name, lambda part: artifact(f"{name}{part}-{short}-{scheme}-{w}x{h}-call.png"),
                               (w, h))
            if name == "history":
                callers = {"(514) 555-0101", "(514) 555-0103", "(514) 555-0106", "(438) 555-0104", "bob"}
                cut = [t["text"] for t in shots[0]["texts"] if t["text"] in callers and t.get("truncated")]
                if cut:
                    faults.append(f"history at {w}x{h}: callers cut: {cut}")
            for i, shot in enumerate(shots):
                try:
                    assert_laid_out(shot)
                except AssertionError as e:
                    faults.append(f"{name} at {w}x{h} (shot {i}): {e}")
                faults += [f"{name} at {w}x{h} (shot {i}): {f}" for f in drawn_faults(shot)]
    assert not faults, "\n".join(faults)


@pytest.mark.parametrize("lang,scheme", [("fr_CA.UTF-8", "dark"), ("en_US.UTF-8", "light")])
def test_history_and_voicemail_at_a_scale_of_one_and_a_half(ui, artifact, lang, scheme):
    """At a scale of 1.5 too, with a call up, at 760x560, 1040x700 and
    1400x900: the history, every screen down to its end, and the voicemail
    cut no caller where its row has room beside it (a number in a voicemail
    card shows whole at every size), and from 1040 px on the history's
    30-digit number and 40-character name show whole."""
    app = busy_window(ui, lang, scheme, env={"QT_SCALE_FACTOR": "1.5"})
    short = lang[:2]
    faults, cut = [], []
    for w, h in ((760, 560), (1040, 700), (1400, 900)):
        app.xdotool("windowsize", "--sync", app.window_id(), str(round(w * app.scale)), str(round(h * app.scale)))
        for page, name in ((2, "history"), (5, "voicemail")):
            show_page(app, page)
            shots = page_shots(app, name, lambda part: artifact(f"{name}{part}-{short}-{scheme}-{w}x{h}-scale-1.5.png"),
                               (w, h))
            if name == "voicemail":
                faults += voicemail_number_cut(shots[0])
            for i, shot in enumerate(shots):
                faults += [f"{name} at {w}x{h} (shot {i}): {f}" for f in drawn_faults(shot)]
                if w >= 1040:
                    cut += [(w, t["text"]) for t in shot["texts"] if t["text"] in LONG_CALLERS and t.get("truncated")]
    assert not faults, "\n".join(faults)
    assert not cut, f"long callers cut: {cut}"
