"""The after-call panel over the stand-in core: which ended calls bring it,
what it shows for a contact and for an unknown number, the note it keeps;
probes, xdotool and screenshots."""
import pytest

from harness.procs import wait_until
from shot_checks import check_shot
from user_checks import window_shot

MARIE = {"id": "m1", "name": "Marie Tremblay", "first_name": "Marie", "last_name": "Tremblay",
         "phones": [{"id": "p1", "type": "work", "number": "5145550100"}]}


def start(ui, **kw):
    app = ui(**kw).ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    app.reply("memo.list", {"data": {"clips": [], "notes": []}})
    app.emit({"ev": "contacts.changed", "books": [{"id": "personal", "name": "Mine"}], "contacts": [MARIE]})
    app.emit({"ev": "memo.changed"})
    return app


def call(app, cid, state, number, dir="in", **extra):
    ev = {"ev": "call.state", "call": cid, "state": state, "dir": dir, "account": "manual",
          "peer": f"sip:{number}@pbx.example", "peer_name": ""}
    ev.update(extra)
    app.emit(ev)


def talk(app, cid, number, dir="in"):
    call(app, cid, "incoming" if dir == "in" else "outgoing", number, dir=dir)
    call(app, cid, "established", number, dir=dir)
    call(app, cid, "ended", number, dir=dir, code=200)


def panel(app, pred, timeout=10.0):
    return app.wait_settled_probe("after-call", pred, timeout=timeout)


def test_missed_call_brings_no_panel_and_answered_one_does(ui):
    app = start(ui)
    call(app, "m1", "incoming", "4385550199")
    call(app, "m1", "ended", "4385550199", code=487)
    # The next call's panel is the first one ever shown: the missed call brought none.
    talk(app, "c2", "5145550100")
    p = panel(app, lambda p: p["number"] == "5145550100")
    assert app.probes("after-call")[0]["number"] == "5145550100"
    # Established and ended within a second: no whole second of conversation.
    assert p["status"] == "No answer"
    assert p["title"] == "Marie Tremblay"
    assert p["report"] is None and not p["asking"] and p["noteField"] is None
    assert p["contact"] is not None and p["callBack"] is not None


def test_unknown_number_note_saved_on_close(ui):
    app = start(ui)
    talk(app, "c1", "4385550199")
    p = panel(app, lambda p: p["number"] == "4385550199")
    assert p["asking"] and p["report"] is not None and p["noteField"] is not None
    assert p["title"] == "(438) 555-0199"
    app.click(p["noteField"])
    panel(app, lambda p: p["touched"])
    for ch in "Roofer":
        app.keys(ch)
    p = panel(app, lambda p: p["note"] == "Roofer")
    app.click(p["close"])
    c = app.wait_command("memo.note", lambda c: c.get("number") == "4385550199")
    assert c["text"] == "Roofer"


def test_caller_known_by_a_sip_name(ui, artifact):
    app = start(ui)
    app.reply("memo.list", {"data": {"clips": [], "notes": [{"number": "bob", "text": "The plumber"}]}})
    app.emit({"ev": "memo.changed"})
    talk(app, "c1", "bob")
    p = panel(app, lambda p: p["number"] == "bob")
    shot = window_shot(app, keep=artifact("after-call-sip-name.png"))
    # The panel's texts: right of the pages (the keypad has a "#" of its own).
    shown = {t["text"] for t in shot["texts"] if t["rect"][0] >= shot["size"][0] - 380}
    assert "B" in shown and "#" not in shown, ("the panel's disc shows the name's letter", sorted(shown))
    # Their person card, from the history: their call, their note and their letter.
    app.click(p["close"])
    nav = app.wait_probe("history-nav", lambda h: h["at"] is not None)
    app.click(nav["at"])
    h = app.wait_settled_probe("history", lambda h: len(h["rows"]) == 1)
    app.click(h["rows"][0]["who"])
    q = app.wait_settled_probe("person", lambda q: q["number"] == "bob")
    assert q["calls"] == 1, q
    shot = window_shot(app, keep=artifact("person-card-sip-name.png"))
    shown = {t["text"] for t in shot["texts"]}
    assert "No calls or texts with them yet" not in shown
    assert "The plumber" in shown, "the note typed for them shows again"
    assert "B" in shown and "#" not in shown


@pytest.mark.parametrize("scheme", ["light", "dark"])
@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_screenshots(ui, artifact, scheme, lang):
    app = start(ui, env={"ORKIV_COLOR_SCHEME": scheme}, lang=lang)

    def shot(name, *probes):
        check_shot(app, artifact(f"after-call-{name}-{scheme}-{lang[:2]}.png"), probes, scheme=scheme)

    talk(app, "c1", "5145550100")
    p = panel(app, lambda p: p["number"] == "5145550100")
    app.click(p["contact"])  # touched: it stays while we look
    app.keys("Escape")
    shot("contact", panel(app, lambda p: p["touched"]))
    talk(app, "c2", "4385550199")
    p = panel(app, lambda p: p["number"] == "4385550199" and p["asking"])
    # A later call's title is its own, never the previous row's name.
    assert p["title"] != "Marie Tremblay"
    shot("unknown", p)
