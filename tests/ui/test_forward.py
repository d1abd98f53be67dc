"""The call-elsewhere banner, the forward banner and the call forwarding
dialog over the stand-in core: scripted "dialog.state", "forward.state" and
"forward.set" answers, probes, xdotool clicks and screenshots."""

import pytest

from harness.procs import wait_until
from two_lines import shot, two_lines




def hidden(app, name):
    """Waits until the repeating probe `name` has stopped: three probes of the
    always-running history-nav timer came after its last one."""
    def stopped():
        lines = [l.split(" ", 3)[2] for l in app.log_lines() if " probe " in l]
        last = max((i for i, n in enumerate(lines) if n == name), default=-1)
        return lines[last + 1:].count("history-nav") >= 3
    wait_until(stopped, timeout=10, what=f"probe {name} stopped")


def line_up(app):
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})


def forward(app, account="manual", mode="external", to="5145551234", **extra):
    app.emit(dict({"ev": "forward.state", "account": account, "mode": mode, "to": to, "confirm": False,
                   "supported": True, "assumed": False}, **extra))



def banner(app, pred):
    return app.wait_probe("forward-banner", pred)


def test_call_elsewhere_banner(ui, artifact):
    app = ui().ready()
    line_up(app)
    # Ringing on the desk phone only: not a call elsewhere.
    app.emit({"ev": "dialog.state", "account": "manual",
              "calls": [{"state": "early", "remote": "sip:5145550142@pbx.example"}]})
    hidden(app, "call-elsewhere")
    app.emit({"ev": "dialog.state", "account": "manual",
              "calls": [{"state": "confirmed", "remote": "sip:5145550142@pbx.example", "remote_name": "Bob Roy"}]})
    p = app.wait_settled_probe("call-elsewhere")
    shot(app, artifact("call-elsewhere-banner.png"))
    assert (p["text"], p["account"]) == ("Call on another phone: Bob Roy · (514) 555-0142", "manual")
    app.click(p["take"])
    sent = app.wait_command("caller_id.suggest", lambda c: c.get("to") == "*11")
    assert sent.get("account") == "manual"

    # Any call of this program that is not ended hides it, on hold included.
    app.emit({"ev": "call.state", "call": "c1", "state": "established", "dir": "out", "on_hold": True,
              "peer": "sip:*11@pbx.example", "account": "manual"})
    hidden(app, "call-elsewhere")
    app.emit({"ev": "call.state", "call": "c1", "state": "ended", "dir": "out", "code": 487,
              "peer": "sip:*11@pbx.example", "account": "manual"})
    before = len(app.probes("call-elsewhere"))
    app.wait_probe("call-elsewhere", after=before)


def test_call_elsewhere_hidden_under_the_setup_page(ui):
    app = ui(setup_done=False).ready()
    app.emit({"ev": "dialog.state", "account": "manual",
              "calls": [{"state": "confirmed", "remote": "sip:5145550142@pbx.example"}]})
    app.emit({"ev": "forward.state", "account": "manual", "mode": "external", "to": "5145551234"})
    hidden(app, "call-elsewhere")
    hidden(app, "forward-banner")


def test_forward_banner_texts_and_buttons(ui, artifact):
    app = ui().ready()
    line_up(app)
    forward(app)
    assert banner(app, lambda p: True)["text"] == "Your calls also ring at 514-555-1234."
    forward(app, confirm=True)
    banner(app, lambda p: p["text"] == "Your calls also ring at 514-555-1234 (key press to answer).")
    forward(app, supported=False, assumed=True)
    banner(app, lambda p: p["text"] == "Your calls also ring at 514-555-1234. (not confirmed by the server)")
    shot(app, artifact("forward-banner-not-confirmed.png"))
    forward(app, mode="internal", to="204")
    p = app.wait_settled_probe("forward-banner", lambda p: p["text"] == "Your calls are forwarded to extension 204.")
    assert (p["account"], p["lines"]) == ("manual", 1)

    app.click(p["off"])
    sent = app.wait_command("forward.set")
    assert (sent.get("account"), sent["mode"], sent["to"], sent["confirm"]) == ("manual", "off", "", False)
    # The row stays until the core reports the line off.
    banner(app, lambda p: p["lines"] == 1)
    forward(app, mode="off", to="")
    hidden(app, "forward-banner")


def test_forward_banner_two_lines(ui, artifact):
    app = ui(conf={"mode": "managed"}).ready()
    two_lines(app)
    forward(app, account="prov:a", mode="off", to="")
    forward(app, account="prov:b")
    p = app.wait_settled_probe("forward-banner", lambda p: p["account"] == "prov:b")
    assert p["lines"] == 1 and p["text"].startswith("Line ") and p["text"].endswith(
        ": Your calls also ring at 514-555-1234.")
    forward(app, account="prov:a", mode="internal", to="204")
    p = app.wait_settled_probe("forward-banner", lambda p: p["lines"] == 2)
    assert p["account"] == "prov:a" and p["text"].endswith(": Your calls are forwarded to extension 204.")
    shot(app, artifact("forward-banner-two-lines.png"))

    # "Change" opens the dialog on that row's line.
    app.click(p["change"])
    d = app.wait_settled_probe("forward-dialog")
    assert (d["account"], d["mode"]) == ("prov:a", "internal")
    assert d["line"] is not None and d["number"] is None and d["extension"] is not None


def dialog(app, pred=lambda d: True):
    return app.wait_settled_probe("forward-dialog", pred)


def retype(app, at, text):
    app.click(at)
    app.keys("ctrl+a")
    app.keys("BackSpace")
    app.xdotool("type", "--delay", "20", text)


def test_dialog_checks_sends_and_shows_answers(ui, artifact):
    app = ui().ready()
    line_up(app)
    forward(app, confirm=True, supported=False)
    p = banner(app, lambda p: True)
    app.click(p["change"])
    d = dialog(app)
    assert (d["mode"], d["account"], d["line"]) == ("external", "manual", None)
    assert d["confirm"] is not None and d["extension"] is None
    shot(app, artifact("forward-dialog-external.png"))

    # A refused number sends nothing and says why.
    retype(app, d["number"], "555-1234")
    app.click(d["save"])
    d = dialog(app, lambda d: d["error"] == "Enter a 10-digit number, e.g. 514-555-1234.")
    assert not [c for c in app.commands() if c["cmd"] == "forward.set"]

    # The core's refusals, each under its own text. The dialog stays centred,
    # so its controls move as the message comes and goes.
    retype(app, d["number"], "+1 (514) 555-1234")
    d = dialog(app, lambda d: d["error"] == "")
    for code, text in [("busy", "Finish the current call first."),
                       ("self", "You can't forward a line to itself."),
                       ("invalid_number", "This number isn't valid."),
                       ("no_account", "The forward couldn't be changed (no_account).")]:
        app.reply("forward.set", {"ok": False, "error": code})
        app.click(d["save"])
        d = dialog(app, lambda d, text=text: d["error"] == text)
    sent = [c for c in app.commands() if c["cmd"] == "forward.set"]
    assert len(sent) == 4
    assert all((c["account"], c["mode"], c["to"], c["confirm"]) == ("manual", "external", "5145551234", True)
               for c in sent)

    # The extension option: the tick is not sent there; success closes.
    app.click(d["internal"])
    d = dialog(app, lambda d: d["mode"] == "internal" and d["extension"] is not None)
    assert d["number"] is None
    app.xdotool("type", "--delay", "20", " 204 ")
    shot(app, artifact("forward-dialog-internal.png"))
    app.reply("forward.set", {"ok": True})
    app.click(d["save"])
    sent = app.wait_command("forward.set", lambda c: c["mode"] == "internal")
    assert (sent["to"], sent["confirm"]) == ("204", False)
    hidden(app, "forward-dialog")


def test_answer_after_cancel_and_reopen_changes_nothing(ui):
    app = ui().ready()
    line_up(app)
    forward(app)
    p = banner(app, lambda p: True)
    app.click(p["change"])
    d = dialog(app)
    app.reply("forward.set", {"ok": False, "error": "busy", "held": True})
    app.click(d["off"])
    d = dialog(app, lambda d: d["mode"] == "off")
    app.click(d["save"])
    app.wait_command("forward.set")
    app.keys("Escape")
    hidden(app, "forward-dialog")

    app.click(p["change"])
    dialog(app, lambda d: d["mode"] == "external")
    app.release("forward.set")
    app.wait_log("failed: busy")
    d = app.wait_probe("forward-dialog", after=len(app.probes("forward-dialog")))
    assert (d["error"], d["mode"]) == ("", "external")


@pytest.mark.parametrize("lang,scheme", [("en_CA.UTF-8", "light"), ("fr_CA.UTF-8", "dark")])
def test_screenshots(ui, artifact, lang, scheme):
    app = ui(conf={"mode": "managed"}, lang=lang, env={"ORKIV_COLOR_SCHEME": scheme}).ready()
    two_lines(app)
    app.emit({"ev": "dialog.state", "account": "prov:a",
              "calls": [{"state": "confirmed", "remote": "sip:5145550142@pbx.example", "remote_name": "Bob Roy"}]})
    forward(app, account="prov:a", confirm=True, assumed=True, supported=False)
    forward(app, account="prov:b", mode="internal", to="204")
    app.wait_settled_probe("call-elsewhere")
    p = app.wait_settled_probe("forward-banner", lambda p: p["lines"] == 2)
    shot(app, artifact(f"banners-{lang[:2]}-{scheme}.png"), p, scheme=scheme)
    app.click(p["change"])
    d = dialog(app, lambda d: d["account"] == "prov:a")
    shot(app, artifact(f"forward-dialog-{lang[:2]}-{scheme}.png"), d, scheme=scheme)
