"""The first-run setup page over the stand-in core: the choice view, the
pairing code with its expiry line and copy button, the activation key, the
sign-in with its softphone list and errors, the manual form and its stored
record, and screenshots of each view in both themes and languages."""
import configparser
import os
import stat
import subprocess

import pytest

from harness.procs import wait_until
from shot_checks import check_shot

from setup_probes import click, mark, page, page_gone
from user_checks import Picture, text_contrast, text_item, window_shot

CODE = "JB7K-Q4UZ"


def start(ui, *args, **kw):
    return ui(args=list(args), setup_done=False, **kw).ready()


def to_code_part(app, after=0):
    p = page(app, lambda p: p["view"] == "choice" and p["activate"], after=after)
    m = click(app, p["activate"])
    app.wait_command("prov.start")
    app.emit({"ev": "prov.state", "state": "pairing"})
    return page(app, lambda p: p["view"] == "code", after=m)


def pairing(app, code=CODE, expires_in=90000, signin=True):
    app.emit({"ev": "prov.pairing", "code": code, "expires_in": expires_in, "signin": signin})


def clipboard(app):
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=app.env, capture_output=True,
                       text=True, timeout=5)
    return r.stdout


def keep_shot(app, artifact, name, *probes, scheme=None):
    check_shot(app, artifact(name), probes, scheme=scheme)


def copy_contrast(app):
    """The contrast of "Copy code" as drawn in the window's picture."""
    shot = window_shot(app)
    return text_contrast(Picture(shot["file"]), text_item(shot, "Copy code", lambda t: "color" in t))


def test_choice_then_code_part_and_its_expiry_line(ui):
    app = start(ui)
    assert app.wait_settled_probe("setup-choice")["manual"] is False
    p = to_code_part(app)
    # Before the first code: placeholder tiles, no copy, no expiry line.
    assert p["copyEnabled"] is False and p["expiry"] == ""
    assert app.probes("code-tiles") == []
    # "Copy code" looks as unusable as it is: drawn far fainter than with a code.
    idle = copy_contrast(app)

    pairing(app, expires_in=90000)
    p = page(app, lambda p: p["copyEnabled"])
    assert p["expiry"].startswith("Code good until ")
    usable = copy_contrast(app)
    assert idle < 3 and usable > 2 * idle, (idle, usable)
    tiles = app.wait_probe("code-tiles", lambda t: t["code"] == CODE)
    assert tiles["words"] == ["Juliet", "Bravo", "", "Kilo", "", "Quebec", "", "Uniform", "Zulu"]
    assert tiles["toggle"] is True

    # An hour or less: a count, read off the first line drawn after the code
    # came (a tick may already have taken a second off it).
    for left, new, shown in ((3600, "New code in ", ("1:00:00", "59:59")), (59, "New code in 0:", ("0:59", "0:58"))):
        before = mark(app)
        pairing(app, code="AAAA-" + str(left), expires_in=left)
        p = app.wait_probe("setup-page", lambda p: p["expiry"].startswith(new), after=before)
        assert p["expiry"][len("New code in "):] in shown

    app.emit({"ev": "prov.state", "state": "enrolling"})
    assert page(app, lambda p: p["title"] == "enrolling")["view"] == "code"
    app.emit({"ev": "prov.state", "state": "active"})
    wait_until(lambda: page_gone(app), timeout=10, what="page hidden")


def test_manual_button_only_with_the_option(ui):
    app = start(ui, "--manual-setup")
    assert app.wait_settled_probe("setup-choice")["manual"] is True


def test_copy_code_and_the_activation_key(ui):
    app = start(ui)
    to_code_part(app)
    pairing(app)
    p = page(app, lambda p: p["copyEnabled"])
    m = click(app, p["copy"])
    wait_until(lambda: clipboard(app) == CODE, timeout=5, what="code on the clipboard")
    page(app, lambda p: p["copied"], after=m)
    # "Copied" goes again after a second and a half.
    page(app, lambda p: not p["copied"], after=mark(app))

    m = click(app, p["keyOffer"])
    p = page(app, lambda p: p["keyField"] is not None, after=m)
    app.click(p["keyField"])
    app.xdotool("type", "--delay", "20", " abcd-efgh-i")  # 11 characters once trimmed
    p = page(app, lambda p: p["keyText"] == " abcd-efgh-i")
    assert p["keyEnabled"] is False and p["keyHint"] == ""
    # Enter on a key too short says what a key looks like, until it changes.
    m = mark(app)
    app.keys("Return")
    p = page(app, lambda p: p["keyHint"] != "", after=m)
    assert p["keyHint"] == "An activation key has 12 to 32 characters, like XXXX-XXXX-XXXX."
    app.xdotool("type", "--delay", "20", "j")
    p = page(app, lambda p: p["keyText"] == " abcd-efgh-ij")
    assert p["keyEnabled"] is True and p["keyHint"] == ""
    assert not [c for c in app.commands() if c.get("cmd") == "prov.enroll"]
    m = mark(app)
    app.keys("Return")
    # Sent as typed (the bridge trims), then the field closes and empties.
    assert app.wait_command("prov.enroll")["token"] == "abcd-efgh-ij"
    p = page(app, lambda p: p["keyField"] is None and p["keyOffer"] is not None, after=m)
    assert p["keyText"] == ""


def test_key_field_refuses_what_the_core_would(ui):
    app = start(ui)
    to_code_part(app)
    p = page(app, lambda p: p["keyOffer"] is not None)
    m = click(app, p["keyOffer"])
    p = page(app, lambda p: p["keyField"] is not None, after=m)
    app.click(p["keyField"])
    app.xdotool("type", "--delay", "10", 'AB"CD\\EF' + "G" * 40)
    p = page(app, lambda p: len(p["keyText"]) == 32)
    assert p["keyText"] == "ABCDEF" + "G" * 26


def test_signin_flow(ui):
    app = start(ui)
    to_code_part(app)
    pairing(app, signin=True)
    s = app.wait_settled_probe("setup-signin", lambda s: s["button"] is not None)
    assert s["state"] == ""
    app.click(s["button"])
    app.wait_command("iam.login")
    assert app.wait_settled_probe("setup-signin", lambda s: s["state"] == "login")["choices"] == []
    app.emit({"ev": "iam.state", "signed_in": True, "email": "ann@example.com"})
    app.wait_probe("setup-signin", lambda s: s["state"] == "loading")
    app.wait_command("prov.signin.list")
    phones = [{"endpoint_id": "ep-1", "display_name": "Desk", "enterprise_id": "acme",
               "lines": [{"display_name": "Ann", "username": "610"}]},
              {"endpoint_id": "ep-2", "display_name": "", "enterprise_id": "acme", "lines": []}]
    app.emit({"ev": "prov.signin.softphones", "softphones": phones})
    s = app.wait_settled_probe("setup-signin", lambda s: s["state"] == "list" and len(s["choices"]) == 2)
    assert s["choices"][0][1] < s["choices"][1][1]
    app.click(s["choices"][1])
    assert app.wait_command("prov.signin.enroll")["endpoint_id"] == "ep-2"
    app.wait_probe("setup-signin", lambda s: s["state"] == "enrolling" and s["choices"] == [])

    for status, text in ((401, "Your Orvane account session ended. Sign in again."),
                         (403, "This softphone isn't given to you. Ask your administrator."),
                         (404, "Signing in isn't available yet. Use the activation code."),
                         (500, "Orvane couldn't be reached. Try again in a moment.")):
        app.emit({"ev": "prov.error", "op": "signin", "status": status})
        assert app.wait_probe("setup-signin", lambda s: s["error"] == text)["state"] == "error"
        p = page(app, lambda p: p["retry"] is not None and p["view"] == "signin")
        assert p["leaveText"] == "Back to the code"
        before = len([c for c in app.commands() if c.get("cmd") == "prov.signin.list"])
        m = click(app, p["retry"], "setup-signin")
        wait_until(lambda: len([c for c in app.commands() if c.get("cmd") == "prov.signin.list"]) > before,
                   timeout=10, what="sign-in started again")
        app.wait_probe("setup-signin", lambda s: s["state"] == "loading", after=m)

    p = page(app, lambda p: p["view"] == "signin")
    m = click(app, p["leave"])
    p = page(app, lambda p: p["view"] == "code" and p["leaveText"] == "Cancel", after=m)
    m = click(app, p["leave"])
    app.wait_command("prov.stop")
    assert page(app, lambda p: p["view"] == "choice", after=m)["activate"] is not None


def fill(app, at, text):
    app.click(at)
    app.xdotool("type", "--delay", "10", text)


def stored(path, section, key):
    conf = configparser.RawConfigParser()
    conf.read(path)
    return conf.get(section, key, fallback=None)


def test_manual_form_stores_and_adds_the_account(ui, tmp_path):
    app = start(ui, "--manual-setup")
    p = page(app, lambda p: p["manualButton"] is not None)
    m = click(app, p["manualButton"])
    f = page(app, lambda p: p["view"] == "manual", after=m)["form"]
    assert f["canSave"] is False
    m = mark(app)
    fill(app, f["user"], "610")
    assert page(app, after=m)["form"]["canSave"] is False
    fill(app, f["domain"], " pbx.example.com ")
    fill(app, f["masked"], "s3cret")
    fill(app, f["proxy"], "sip:127.0.0.1:5061")
    app.click(f["transport"])
    app.keys("Down")
    app.keys("Down")
    app.keys("Return")
    f = page(app, lambda p: p["form"] and p["form"]["canSave"])["form"]
    app.click(f["save"])

    acc = app.wait_command("account.add")["account"]
    assert acc["uri"] == "sip:610@pbx.example.com"
    assert acc["proxy"] == "sip:127.0.0.1:5061;transport=tls"
    assert acc["transport"] == "tls"
    assert "auth_user" not in acc and acc["id"] == "manual" and acc["register"] is True
    conf_path = os.path.join(app.config_dir, "or-kiv.conf")
    # The record and the mode may reach the file in two writes.
    wait_until(lambda: stored(conf_path, "General", "mode") == "manual"
               and stored(conf_path, "manual", "account"), timeout=5, what="record stored")
    assert stat.S_IMODE(os.stat(conf_path).st_mode) == 0o600
    wait_until(lambda: page_gone(app), timeout=10, what="page hidden")

    # A restart goes straight to the main window and adds the account again.
    app.stop()
    os.remove(app.command_log)
    app.start().ready()
    again = app.wait_command("account.add")["account"]
    assert again["uri"] == "sip:610@pbx.example.com" and again["password"] == "s3cret"
    assert page_gone(app)


@pytest.mark.parametrize("scheme,lang", [("light", "en_US.UTF-8"), ("dark", "fr_FR.UTF-8"),
                                         ("dark", "en_US.UTF-8"), ("light", "fr_FR.UTF-8")])
def test_screenshots(ui, artifact, scheme, lang):
    app = start(ui, "--manual-setup", env={"ORKIV_COLOR_SCHEME": scheme}, lang=lang)
    tag = f"{scheme}-{lang[:2]}"
    p = page(app, lambda p: p["view"] == "choice" and p["manualButton"])
    keep_shot(app, artifact, f"choice-{tag}.png", p, scheme=scheme)
    m = click(app, p["manualButton"])
    f = page(app, lambda p: p["view"] == "manual", after=m)["form"]
    keep_shot(app, artifact, f"manual-{tag}.png", f, scheme=scheme)
    m = click(app, f["back"])

    to_code_part(app, after=m)
    pairing(app, code="JB7K-Q4UZ")
    t = app.wait_settled_probe("code-tiles", lambda t: t["code"] == CODE)
    keep_shot(app, artifact, f"code-letters-{tag}.png", t, scheme=scheme)
    t = app.wait_settled_probe("code-tiles", lambda t: t["images"])
    app.click(t["images"])
    t = app.wait_settled_probe("code-tiles", lambda t: t["mode"] == "images")
    # The picture words follow the language; "Wi-Fi" and "X" are never translated.
    assert t["words"][:2] == (["Jongleur", "Banane"] if lang.startswith("fr") else ["Juggler", "Banana"])
    keep_shot(app, artifact, f"code-pictures-{tag}.png", t, scheme=scheme)

    app.emit({"ev": "iam.state", "signed_in": True, "email": "ann@example.com"})
    s = app.wait_settled_probe("setup-signin", lambda s: s["button"] is not None)
    app.click(s["button"])
    phones = [{"endpoint_id": "ep-1", "display_name": "Desk", "enterprise_id": "acme",
               "lines": [{"display_name": "Ann", "username": "610"}, {"display_name": "", "username": "611"}]},
              {"endpoint_id": "ep-2", "display_name": "", "enterprise_id": "acme",
               "lines": [{"display_name": "Reception", "username": "600"}]}]
    app.emit({"ev": "prov.signin.softphones", "softphones": phones})
    s = app.wait_settled_probe("setup-signin", lambda s: len(s["choices"]) == 2)
    keep_shot(app, artifact, f"signin-list-{tag}.png", s, scheme=scheme)
    app.emit({"ev": "prov.error", "op": "signin", "status": 403})
    s = app.wait_settled_probe("setup-signin", lambda s: s["state"] == "error")
    keep_shot(app, artifact, f"signin-error-{tag}.png", s, scheme=scheme)


def test_language_switch_changes_the_texts_at_once(ui):
    app = start(ui)
    to_code_part(app)
    pairing(app)
    p = page(app, lambda p: p["expiry"].startswith("Code good until "))
    fr, en = p["languages"]
    m = click(app, fr)
    assert page(app, lambda p: p["expiry"].startswith("Code valide jusqu'à "), after=m)["leaveText"] == "Annuler"
    tiles = app.wait_probe("code-tiles", after=mark(app, "code-tiles"))
    assert tiles["words"][0] == "Juliet"
    m = click(app, en)
    assert page(app, lambda p: p["expiry"].startswith("Code good until "), after=m)["leaveText"] == "Cancel"
