"""The settings page on the stand-in core: lock labels, a refused toggle that
returns at once, the lines' registration texts, the provisioning buttons,
the provider account section, the suggestions dialog, and screenshots of
the page in both themes and languages."""
import os

import pytest

from harness.procs import wait_until
from shot_checks import check_shot

WINDOW_H = 680


def entry(v, lock=False, edit=True, hide=False):
    return {"v": v, "src": "user", "lock": lock, "edit": edit, "hide": hide}


def open_settings(app):
    nav = app.wait_settled_probe("sms", lambda p: p["settingsNav"])["settingsNav"]
    app.click(nav)
    return app.wait_probe("settings")


def settings(app, pred=lambda p: True, timeout=10.0):
    """The newest "settings" probe that fulfils pred and equals the one
    before it (positions read while a layout is redone are skipped)."""
    return app.newest_settled_probe("settings", pred, timeout=timeout)


def reveal(app, key, pred=lambda p: True):
    """Scrolls the page with the wheel until the control `key` is in view;
    gives the settled probe that shows it there."""
    return app.reveal("settings", key, WINDOW_H, pred)


def keep_shot(app, artifact, name, *probes, scheme=None):
    check_shot(app, artifact(name), probes, scheme=scheme)


def start_managed(ui, **kw):
    app = ui(conf={"mode": "managed"}, **kw).ready()
    app.emit({"ev": "prov.state", "state": "active", "device_id": "dev-4471"})
    return app


def test_locks_and_a_refused_toggle(ui):
    app = ui(env={"ORKIV_UPDATE_ENABLED": "1", "ORKIV_UPDATE_FEED": "https://127.0.0.1:9/RELEASE"}).ready()
    open_settings(app)
    app.emit({"ev": "settings.changed", "settings": {"update.auto_install": entry(False, lock=True, edit=False)}})
    p = settings(app, lambda q: not q["autoInstallEnabled"])
    assert "Managed by your administrator" in p["texts"]

    # Locked for other rows but editable for a switch: enabled, no lock label.
    app.emit({"ev": "settings.changed", "settings": {"update.auto_install": entry(False, lock=True)}})
    p = reveal(app, "autoInstall", lambda q: q["autoInstallEnabled"])
    assert "Managed by your administrator" not in p["texts"]

    app.reply("settings.set", {"ok": False, "error": "invalid"})
    app.click(p["autoInstall"])
    cmd = app.wait_command("settings.set")
    assert cmd["key"] == "update.auto_install" and cmd["value"] is True
    assert app.wait_probe("toast")["text"] == "Setting refused."
    assert settings(app)["autoInstallOn"] is False

    # A confirmed write comes back as the core's settings map.
    app.emit({"ev": "settings.changed", "settings": {"update.auto_install": entry(True)}})
    assert settings(app, lambda q: q["autoInstallOn"])["autoInstallOn"] is True


def test_line_states_and_change_setup(ui):
    app = ui().ready()
    lines = [
        ("l1", {"state": "failed"}, "l1  ·  Failed (unknown error)"),
        ("l2", {"state": "failed", "reason": "403 Forbidden"}, "l2  ·  Failed (wrong credentials)"),
        ("l3", {"state": "failed", "reason": "request timed out"}, "l3  ·  Failed (no answer from the server)"),
        ("l4", {"state": "registering"}, "l4  ·  Connecting…"),
        ("l5", {"state": "registered"}, "l5  ·  Connected"),
    ]
    for account, ev, _ in lines:
        app.emit(dict({"ev": "account.state", "account": account}, **ev))
    open_settings(app)
    p = settings(app, lambda q: all(t in q["texts"] for _, _, t in lines))
    # Manual setup: no device line, no sync line, only "Change setup".
    assert p["sync"] is None and p["reset"] is None and p["syncText"] == ""
    assert not any(t.startswith("Managed by Orvane") for t in p["texts"])
    app.click(reveal(app, "change")["change"])
    app.wait_command("account.remove")


def test_account_section(ui, tmp_path):
    url_file = tmp_path / "opened-url"
    app = ui(env={"ORKIV_OPEN_URL_FILE": os.fspath(url_file)}).ready()
    open_settings(app)
    app.reply("iam.login", {"ok": True, "data": {"url": "https://login.example/authorize?x=1"}})
    app.emit({"ev": "iam.state", "signed_in": False, "pending": False})
    settings(app, lambda q: "Sign in" in q["texts"])
    at = app.wait_settled_probe("sms", lambda q: q["account"])["account"]
    app.click(at)
    app.wait_command("iam.login")
    wait_until(lambda: url_file.exists() and url_file.read_text() == "https://login.example/authorize?x=1",
               timeout=10, what="sign-in address")

    app.emit({"ev": "iam.state", "signed_in": False, "pending": True})
    settings(app, lambda q: "Open again" in q["texts"] and "Finish signing in in your browser…" in q["texts"])

    app.reply("sms.state", {"ok": True, "data": {"enabled": True, "mailboxes": [
        {"did": "15145550123", "label": "Sales"}, {"did": "4385550199", "label": ""}]}})
    app.emit({"ev": "sms.state"})
    app.emit({"ev": "iam.state", "signed_in": True, "pending": False, "email": "ana@example.com"})
    p = settings(app, lambda q: "Sign out" in q["texts"])
    assert "Signed in as ana@example.com" in p["texts"]
    assert "Text messages from: (514) 555-0123 (Sales), (438) 555-0199" in p["texts"]
    app.click(app.wait_settled_probe("sms", lambda q: q["account"])["account"])
    app.wait_command("iam.logout")


def test_sync_and_reactivate(ui):
    app = start_managed(ui)
    open_settings(app)
    p = settings(app, lambda q: q["sync"] is not None)
    assert "Managed by Orvane  ·  dev-4471" in p["texts"]
    app.reply("prov.sync", {"ok": False, "error": "not_active"})
    app.click(p["sync"])
    app.wait_command("prov.sync")
    assert settings(app, lambda q: q["syncText"] != "")["syncText"] == "The sync failed (not_active)."

    app.click(reveal(app, "reset")["reset"])
    yes = settings(app, lambda q: q["resetYes"] is not None)["resetYes"]
    assert not [c for c in app.commands() if c["cmd"] == "prov.reset"]
    app.click(yes)
    app.wait_command("prov.reset")


def test_suggestions_dialog_shows_the_sent_confirmation(ui, artifact):
    app = start_managed(ui)
    open_settings(app)
    app.click(reveal(app, "suggest")["suggest"])
    d = app.wait_settled_probe("suggestions", lambda q: q["title"])
    app.click(d["title"])
    app.xdotool("type", "--delay", "20", "Darker dark theme")
    d = app.wait_probe("suggestions", lambda q: q["titleText"] == "Darker dark theme" and q["sendEnabled"])
    app.click(d["send"])
    app.wait_probe("suggestions", lambda q: q["sendText"] == "Sending…")
    app.emit({"ev": "feedback.sent", "ok": True, "ref": "S-0042"})
    app.emit({"ev": "feedback.list", "ok": True, "items": [
        {"title": "Darker dark theme", "status": "new", "kind": "feature", "ref": "S-0042",
         "created_at": 1765000000},
        {"title": "Bigger keypad", "status": "planned", "kind": "change", "ref": "S-0031",
         "created_at": 1764000000, "reply": "Coming in the spring."},
        {"title": "Shorter ring", "status": "merged", "kind": "feature", "ref": "S-0007",
         "created_at": 1763000000}]})
    d = app.wait_probe("suggestions", lambda q: q["count"] == 3 and q["sent"] == "S-0042")
    assert d["message"] == "Thank you! Suggestion S-0042 was sent."
    assert d["titleText"] == "" and d["sendText"] == "Send"
    assert d["statuses"] == ["new", "planned", "merged"]
    # An unknown status takes the warning colour of a received one.
    assert d["colors"][2] == d["colors"][0] != d["colors"][1]
    keep_shot(app, artifact, "suggestions-sent.png")


def test_suggestion_cards_leave_out_missing_parts(ui, artifact):
    app = start_managed(ui)
    open_settings(app)
    app.click(reveal(app, "suggest")["suggest"])
    app.wait_settled_probe("suggestions", lambda q: q["title"])
    app.emit({"ev": "feedback.list", "ok": True, "items": [
        {"title": "No date yet", "status": "new", "kind": "feature", "ref": "S-0050"},
        {"title": "No reference", "status": "new", "kind": "change", "created_at": 1765000000},
        {"title": "Neither", "status": "new", "kind": "feature"}]})
    d = app.wait_settled_probe("suggestions", lambda q: q["count"] == 3)
    keep_shot(app, artifact, "suggestion-cards-without-date-or-reference.png")
    assert d["metas"][0] == "New feature  ·  S-0050"
    assert d["metas"][1].startswith("Change  ·  2025") and "·  ·" not in d["metas"][1]
    assert d["metas"][2] == "New feature"
    assert not any(m.endswith("·") or m.endswith("· ") for m in d["metas"])


@pytest.mark.parametrize("scheme", ["light", "dark"])
@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_screenshots(ui, artifact, scheme, lang):
    app = start_managed(ui, env={"ORKIV_COLOR_SCHEME": scheme, "ORKIV_UPDATE_ENABLED": "1",
                                 "ORKIV_UPDATE_FEED": "https://127.0.0.1:9/RELEASE"}, lang=lang)
    app.emit({"ev": "account.state", "account": "prov:101", "state": "registered"})
    app.emit({"ev": "account.state", "account": "prov:102", "state": "failed", "reason": "403 Forbidden"})
    app.emit({"ev": "iam.state", "signed_in": False, "pending": False})
    app.emit({"ev": "settings.changed", "settings": {
        "media.encryption": entry("srtp", lock=True, edit=False), "sip.transport": entry("tls"),
        "codecs.audio.opus": entry(True), "update.auto_install": entry(True)}})
    open_settings(app)
    settings(app, lambda q: q["sync"] is not None)
    keep_shot(app, artifact, f"settings-top-{scheme}-{lang[:2]}.png", scheme=scheme)
    reveal(app, "notes")
    keep_shot(app, artifact, f"settings-about-{scheme}-{lang[:2]}.png", scheme=scheme)
