"""Data the core could not save or read, as the window shows it over the
stand-in core: a failed save shown once, however often it is told, and gone
when that file is saved again; a journal that could not be read at start
shown until the user dismisses it. Screenshots in English and French at
760x560 and 1400x900."""
import pytest

from shot_checks import check_shot


def store_error(app, file, what, op, message="No space left on device"):
    app.emit({"ev": "store.error", "file": file, "what": what, "op": op, "message": message})


def rows(app, pred, timeout=10.0):
    return app.wait_settled_probe("store-banner", lambda b: pred(b["rows"]), timeout=timeout)["rows"]


def test_failed_save_shows_once_and_clears_and_failed_read_stays_until_dismissed(ui):
    app = ui().ready()
    store_error(app, "contacts", "contacts", "save")
    store_error(app, "contacts", "contacts", "save")
    store_error(app, "calllog", "calllog", "load", "Bad message")
    shown = rows(app, lambda r: len(r) == 2)
    assert [r["key"] for r in shown] == ["save:contacts", "load:calllog"]
    assert shown[0]["text"].startswith("Contacts: changes can't be saved (No space left on device).")
    assert shown[0]["dismiss"] is None
    assert shown[1]["text"].startswith("Call history: the saved copy couldn't be read at start (Bad message)")
    assert shown[1]["dismiss"] is not None

    # Saving works again: the save's line goes; the read failure stays.
    app.emit({"ev": "store.saved", "file": "contacts", "what": "contacts"})
    app.emit({"ev": "store.saved", "file": "calllog", "what": "calllog"})
    shown = rows(app, lambda r: len(r) == 1)
    assert shown[0]["key"] == "load:calllog"

    app.click(shown[0]["dismiss"])
    store_error(app, "chat", "chat", "save")
    rows(app, lambda r: [x["key"] for x in r] == ["save:chat"])


@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_screenshots(ui, artifact, lang):
    app = ui(lang=lang).ready()
    store_error(app, "contacts", "contacts", "save")
    store_error(app, "calllog", "calllog", "load", "Bad message")
    short = lang[:2]
    for w, h in ((760, 560), (1400, 900)):
        app.xdotool("windowsize", "--sync", app.window_id(), str(w), str(h))
        b = app.wait_settled_probe("store-banner", lambda b: len(b["rows"]) == 2 and b["rows"][1]["dismiss"])
        if short == "fr":
            assert b["rows"][0]["text"].startswith("Contacts : les modifications ne peuvent pas être enregistrées")
        check_shot(app, artifact(f"store-banner-{short}-{w}x{h}.png"))
