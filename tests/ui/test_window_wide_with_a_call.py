"""The window wider than its smallest size, with a call up: on every page
nothing is cut, elided where its line has room, out of its card or out of
sight either (at 1040 px in French on the dark theme, at 1400 px in English
on the light one), and the history, whose callers are no contacts, names
them whole at both widths. Screenshots of each page are kept."""
import pytest

from test_window_with_a_call import PAGES, busy_window, page_shots, show_page
from user_checks import assert_laid_out, drawn_faults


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
