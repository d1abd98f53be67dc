"""The dialer on the bench: suggestions and their placement, calling with
Enter, the call button and names, the keypad's long press, paste, the line
and caller-id choice, the caller-id question with the emergency countdown,
and the phone features dialog."""
import json
import os
import subprocess
import time

import pytest

from harness.procs import wait_until
from harness.uibench import UiApp
from shot_checks import check_shot
from user_checks import assert_all_reachable, assert_inside, assert_no_english, window_shot

CONTACTS = [
    {"id": "c1", "name": "Elise Tremblay", "phones": [{"number": "5145550101"}]},
    {"id": "c2", "name": "élise Roy", "phones": [{"number": "4385550102"}]},
    {"id": "c3", "name": "Bob Martin", "phones": [{"number": "5145550103"}]},
]
RAIL = 76
MAIN, OTHER = "5145550100", "5145550111"
CHOICES = [{"number": MAIN, "main": True, "e911": True},
           {"number": OTHER, "main": False, "e911": True, "label": "Annex", "address": "1 Main St, Montreal"}]


def history(app, rows):
    os.makedirs(app.data_dir, exist_ok=True)
    with open(os.path.join(app.data_dir, "history.json"), "w") as f:
        json.dump(rows, f)


@pytest.fixture
def dial_app(tmp_path, screen):
    """dial_app(rows=..., **options): orkiv-fake with a stored call history,
    one registered line and the contacts, the dialer focused."""
    started = []

    def start(rows=(), contacts=CONTACTS, **kw):
        app = UiApp(tmp_path, screen, name=f"app{len(started)}", **kw)
        history(app, list(rows))
        started.append(app)
        app.start().ready()
        app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
        if contacts:
            app.emit({"ev": "contacts.changed", "contacts": contacts})
        app.wait_probe("dialer", lambda p: p["focus"])
        return app
    try:
        yield start
    finally:
        for app in started:
            app.stop()


def type_text(app, text):
    app.xdotool("windowfocus", "--sync", app.window_id())
    # xdotool reads the text in the locale's encoding: UTF-8 for accents.
    subprocess.run(["xdotool", "type", "--delay", "40", text], env=dict(app.env, LC_ALL="C.UTF-8"),
                   capture_output=True, timeout=20, check=True)


def dialer(app, pred, timeout=10.0):
    return app.wait_probe("dialer", pred, timeout=timeout)


def dials(app):
    return [c for c in app.commands() if c.get("cmd") == "call.dial"]


def shot(app, path, *probes):
    """The program's own picture of its window: quicker than grabbing the
    whole screen while the machine is busy."""
    check_shot(app, path, probes)


def resize(app, page_width):
    app.xdotool("windowsize", "--sync", app.window_id(), str(page_width + RAIL), "680")


def test_suggestions_by_name_and_page_width(dial_app, artifact):
    app = dial_app()
    # xdotool maps a spare key to É for the moment, and the first press may
    # come before the program read the new keyboard map: typed again then.
    # It types the capital with its lower-case key; é, E and É all fold to e.
    for _ in range(5):
        type_text(app, "É")
        try:
            dialer(app, lambda p: p["text"].lower() == "é", timeout=2)
            break
        except TimeoutError:
            pass
    type_text(app, "li")
    p = dialer(app, lambda p: p["text"].lower() == "éli" and p["shown"])
    assert sorted(p["shownList"]) == ["Elise Tremblay · 5145550101", "élise Roy · 4385550102"]
    x, y, w, h = p["matchesRect"]
    assert x >= p["x"] + p["width"] + 48 and y == p["y"], "beside the field, top edges aligned"
    shot(app, artifact("dialer-suggestions-beside.png"))
    app.keys("BackSpace")
    app.keys("BackSpace")
    p = dialer(app, lambda p: p["text"].lower() in ("é", "e\u0301"))
    assert p["suggestions"] == 0, p["text"]

    app.keys("Escape")
    resize(app, 791)
    type_text(app, "eli")
    p = dialer(app, lambda p: p["text"] == "eli" and p["shown"])
    x, y, w, h = p["matchesRect"]
    assert y == p["y"] + p["height"] + 4 and w == p["width"] + 96, "under the field, as wide as its box"
    shot(app, artifact("dialer-suggestions-under.png"))
    app.keys("Escape")
    app.keys("Escape")
    type_text(app, "514")
    p = dialer(app, lambda p: p["text"] == "514")
    assert p["suggestions"] == 2 and not p["shown"], "digits keep the keypad uncovered"

    resize(app, 792)
    app.keys("BackSpace")
    type_text(app, "4")
    p = dialer(app, lambda p: p["text"] == "514" and p["shown"])
    assert p["matchesRect"][0] >= p["x"] + p["width"]


def test_enter_dials_once_and_empties_the_field(dial_app):
    app = dial_app()
    type_text(app, "5145550199")
    dialer(app, lambda p: p["text"] == "5145550199")
    app.keys("Return")
    app.wait_command("call.dial")
    dialer(app, lambda p: p["text"] == "")
    time.sleep(0.5)
    names = [c["cmd"] for c in app.commands() if c["cmd"] in ("caller_id.suggest", "call.dial")]
    assert names == ["caller_id.suggest", "call.dial"]
    assert dials(app)[0]["to"] == "5145550199" and "caller_id" not in dials(app)[0]


def test_call_button_brings_back_the_last_number(dial_app):
    app = dial_app(rows=[{"id": "h1", "number": "5145550123", "dir": "out", "started": 1700000000,
                           "account": "manual"},
                          {"id": "h0", "number": "5145550177", "dir": "in", "started": 1690000000,
                           "account": "manual"}])
    p = dialer(app, lambda p: p["lastDialed"] == "5145550123" and p["callEnabled"])
    app.click(p["callButton"])
    dialer(app, lambda p: p["text"] == "5145550123")
    assert dials(app) == []
    app.click(p["callButton"])
    assert app.wait_command("call.dial")["to"] == "5145550123"


@pytest.mark.parametrize("typed,to", [("Bob", "5145550103"), ("sip:bob@127.0.0.1", "sip:bob@127.0.0.1"),
                                      ("Zed", "Zed")])
def test_names_and_addresses(dial_app, typed, to):
    app = dial_app()
    type_text(app, typed)
    dialer(app, lambda p: p["text"] == typed)
    app.keys("Return")
    assert app.wait_command("call.dial")["to"] == to


def test_long_press_on_zero_appends_plus(dial_app):
    app = dial_app()
    type_text(app, "12")
    p = dialer(app, lambda p: p["text"] == "12")
    wid = app.window_id()
    app.xdotool("mousemove", "--window", wid, str(p["zero"][0]), str(p["zero"][1]), "mousedown", "1")
    time.sleep(1.3)
    app.xdotool("mouseup", "1")
    p = dialer(app, lambda p: p["text"] == "12+")
    assert p["focus"]
    assert not [c for c in app.commands() if c["cmd"] == "audio.key_tone"], "no tone for the long press"


class Clipboard:
    """xclip holding the test screen's clipboard until stopped."""

    def __init__(self, app, text):
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=app.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(text.encode())
        self.proc.stdin.close()
        wait_until(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=app.env,
                                          capture_output=True, text=True).stdout == text,
                   timeout=5, what="clipboard")

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def test_paste_takes_the_number_only(dial_app):
    app = dial_app()
    clip = Clipboard(app, "Call me at +1 (514) 555-0100 ext 22 tomorrow")
    try:
        app.keys("ctrl+v")
        dialer(app, lambda p: p["text"] == "+15145550100")
    finally:
        clip.stop()
    clip = Clipboard(app, "room 5")
    try:
        app.keys("ctrl+v")
        assert app.wait_probe("toast")["text"] == "No phone number in what you copied"
    finally:
        clip.stop()
    assert app.probes("dialer")[-1]["text"] == "+15145550100"


def managed_lines(app, caller_ids=True):
    """Two provisioned lines, registered, the second the default one."""
    accounts = [{"id": "prov:a", "aor": "sip:100@pbx.example", "line": 1},
                {"id": "prov:b", "aor": "sip:200@pbx.example", "line": 2}]
    if caller_ids:
        for a in accounts:
            a["caller_ids"] = CHOICES
    app.reply("account.list", {"data": {"accounts": accounts}})
    app.emit({"ev": "prov.state", "state": "active"})
    app.emit({"ev": "settings.changed", "settings": {"calls.default_account": {"v": "prov:b", "src": "user"}}})
    app.emit({"ev": "prov.config"})
    for a in accounts:
        app.emit({"ev": "account.state", "account": a["id"], "state": "registered"})


def test_line_choice_and_caller_id(dial_app, artifact):
    app = dial_app(conf={"mode": "managed"},
                rows=[{"id": "h1", "number": "5145550177", "dir": "in", "started": 1700000000, "account": "prov:a"},
                      {"id": "h0", "number": "5145550177", "dir": "in", "started": 1600000000,
                       "account": "prov:b"}])
    app.reply("caller_id.suggest", {"data": {"account": "prov:b", "main": MAIN, "choices": CHOICES, "pick": MAIN,
                                             "ask": False, "emergency": False}})
    managed_lines(app)
    p = dialer(app, lambda p: p["line"] == "prov:b" and p["linePick"] and p["callerIdChip"])
    assert p["callerId"] == MAIN

    # The newest incoming call of that number came in on the first line.
    type_text(app, "5145550177")
    # The probe of the keystroke itself may come before the line follows it.
    p = dialer(app, lambda p: p["text"] == "5145550177" and p["line"] == "prov:a")
    assert p["proposed"] == "prov:a"

    # A reply for a text the user has typed on from is not taken.
    app.keys("ctrl+a")
    app.keys("BackSpace")
    app.reply("caller_id.suggest", {"data": {"pick": OTHER, "choices": CHOICES}, "held": True})
    type_text(app, "9")
    app.wait_command("caller_id.suggest", lambda c: c.get("to") == "9")
    app.reply("caller_id.suggest", {"data": {"pick": MAIN, "choices": CHOICES}})
    type_text(app, "1")
    app.wait_command("caller_id.suggest", lambda c: c.get("to") == "91")
    app.release("caller_id.suggest")
    app.emit({"ev": "account.state", "account": "prov:a", "state": "registered"})
    before = len(app.probes("dialer"))
    app.emit({"ev": "account.state", "account": "prov:b", "state": "registered"})
    p = app.wait_probe("dialer", lambda p: p["text"] == "91", after=before)
    assert p["callerId"] == MAIN

    # The chip's menu sets the caller id that the call carries.
    app.click(p["callerIdChip"])
    menu = app.wait_probe("caller-id-menu")
    assert [i["text"] for i in menu["items"]] == ["(514) 555-0100  ·  Main number", "(514) 555-0111  ·  Annex"]
    app.click(menu["items"][1]["pos"])
    dialer(app, lambda p: p["callerId"] == OTHER and p["focus"])
    shot(app, artifact("dialer-caller-id-chip.png"))
    app.keys("Return")
    sent = app.wait_command("call.dial")
    assert (sent["to"], sent.get("account"), sent.get("caller_id")) == ("91", "prov:b", OTHER)


def ask(extra):
    return {"data": dict({"account": "manual", "main": MAIN, "choices": CHOICES, "pick": MAIN, "ask": True},
                         **extra)}


def enter_and_ask(app, number, after=0):
    """Types the number, presses Enter and gives the question's probe."""
    type_text(app, number)
    dialer(app, lambda p: p["text"] == number)
    app.keys("Return")
    return app.wait_probe("caller-id-ask", after=after)


def test_emergency_question_counts_down(dial_app, artifact):
    app = dial_app()
    app.reply("caller_id.suggest", ask({"emergency": True, "wait_ms": 2500}))
    p = enter_and_ask(app, "911")
    opened = time.monotonic()
    assert (p["emergency"], p["left"], p["pick"]) == (True, 3, MAIN)
    shot(app, artifact("caller-id-emergency.png"))
    app.keys("Escape")
    app.click((20, 600))
    sent = app.wait_command("call.dial", timeout=10)
    waited = time.monotonic() - opened
    assert sent["to"] == "911" and "caller_id" not in sent
    assert waited > 1.5, "the call waited for the countdown"
    time.sleep(1.5)
    assert len(dials(app)) == 1


def test_choice_at_the_last_tick_calls_once(dial_app):
    app = dial_app()
    app.reply("caller_id.suggest", ask({"emergency": True, "wait_ms": 1000}))
    p = enter_and_ask(app, "911")
    # The probe comes 300 ms after opening; the only tick 700 ms later.
    time.sleep(0.65)
    other = next(c["pos"] for c in p["choices"] if c["number"] == OTHER)
    app.click(other)
    app.wait_command("call.dial")
    time.sleep(1.5)
    assert len(dials(app)) == 1


def test_plain_question_cancel_and_main_number(dial_app):
    app = dial_app()
    app.reply("caller_id.suggest", ask({"emergency": False}))
    p = enter_and_ask(app, "5145550199")
    assert p["emergency"] is False
    app.click(p["button"])
    time.sleep(1.0)
    assert dials(app) == []

    p = enter_and_ask(app, "5145550198", after=1)
    app.click(next(c["pos"] for c in p["choices"] if c["number"] == MAIN))
    sent = app.wait_command("call.dial")
    assert (sent["to"], sent.get("caller_id")) == ("5145550198", MAIN)


def open_features(app, after=0):
    # The newest position: the link moves when the calls column opens.
    before = len(app.probes("dialer-features"))
    link = app.wait_probe("dialer-features", after=before + 1)["pos"]
    app.click(link)
    p = app.wait_probe("features", after=after)
    return p, {i["title"]: i for i in p["items"]}


@pytest.mark.parametrize("title,cmd,check", [
    ("Hide my number on the next call", "caller_id.suggest", lambda c: c.get("to") == "*67"),
    ("Next call straight to voicemail", "caller_id.suggest", lambda c: c.get("to") == "*97"),
    ("Turn Do not disturb on", "settings.set", lambda c: c.get("key") == "dnd.mode" and c.get("value") == "on"),
    ("Voicemail", "voicemail.call", lambda c: True),
])
def test_features_entries(dial_app, title, cmd, check):
    app = dial_app()
    p, items = open_features(app)
    assert p["take"] is False
    app.click(items[title]["pos"])
    app.wait_command(cmd, check)


def test_take_my_call_here(dial_app):
    app = dial_app()
    app.emit({"ev": "dialog.state", "account": "manual",
              "calls": [{"state": "confirmed", "remote": "sip:5145550142@pbx.example"}]})
    p, items = open_features(app)
    assert p["take"] is True
    app.click(items["Take my call here"]["pos"])
    sent = app.wait_command("caller_id.suggest", lambda c: c.get("to") == "*11")
    assert sent.get("account") == "manual"

    # A call of this program is up: the call is not elsewhere.
    app.emit({"ev": "call.state", "call": "c1", "state": "established", "dir": "out",
              "peer": "sip:5145550142@pbx.example", "account": "manual"})
    p, items = open_features(app, after=1)
    assert p["take"] is False and items["Take my call here"]["enabled"] is False


@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_screenshots(dial_app, artifact, lang):
    app = dial_app(lang=lang)
    app.emit({"ev": "voicemail.state", "account": "manual", "new": 2, "old": 1})
    vm = app.wait_probe("voicemail", lambda p: p["banner"])
    shot(app, artifact(f"dialer-empty-{lang[:2]}.png"), vm)
    grab = window_shot(app)
    assert_inside(vm["banner"], grab["size"], "the voicemail banner")
    assert_all_reachable(grab)
    if lang.startswith("fr"):
        assert_no_english(grab)
