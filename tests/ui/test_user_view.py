"""The window as a user meets it, in both languages and both themes: every
control reachable at the window's smallest size, the keyboard back on the
dialer after setup and after each dialog, disabled and destructive buttons
drawn as such, drop-down lists, placeholders, menus, statistics and
choosers shown whole, readable selected rows, and the assistant's dimming.
The checks read the program's own picture of its window and the texts it
reports with it (tests/ui/user_checks.py)."""
import json
import os
import time

import pytest

from harness.procs import wait_until
from harness.uibench import UiApp
from setup_probes import click, page, page_gone
from user_checks import (Picture, assert_all_reachable, assert_dialer_takes_keys, assert_inside,
                         assert_no_english, contrast, low_contrast, text_contrast, text_item, texts,
                         type_keys, window_shot)

MIN_W, MIN_H = 760, 560
MAIN, OTHER = "5145550100", "5145550111"
CHOICES = [{"number": MAIN, "main": True, "e911": True, "label": "Main number"},
           {"number": OTHER, "main": False, "e911": True, "label": "Annex office, second floor"}]


def line_up(app, account="manual"):
    app.emit({"ev": "account.state", "account": account, "state": "registered"})


def minimum_size(app):
    app.xdotool("windowsize", "--sync", app.window_id(), str(MIN_W), str(MIN_H))
    wait_until(lambda: window_shot(app)["size"] == [MIN_W, MIN_H], timeout=10, what="the smallest window")


def call(app, cid, state, number="5145550142", dir="out", **extra):
    ev = {"ev": "call.state", "call": cid, "state": state, "dir": dir, "account": "manual",
          "peer": f"sip:{number}@pbx.example", "peer_name": ""}
    ev.update(extra)
    app.emit(ev)


def to_code_part(app):
    p = page(app, lambda p: p["view"] == "choice" and p["activate"])
    m = click(app, p["activate"])
    app.wait_command("prov.start")
    app.emit({"ev": "prov.state", "state": "pairing"})
    return page(app, lambda p: p["view"] == "code", after=m)


def card(app, cid, pred=lambda p: True):
    return app.newest_settled_probe("call-card", lambda p: p.get("call") == cid and pred(p))


# --- every control reachable -------------------------------------------------

def test_dialer_scrolls_under_banners_at_the_smallest_size(ui, artifact):
    app = ui(conf={"mode": "manual"}).ready()
    line_up(app)
    line_up(app, "home")
    app.emit({"ev": "voicemail.state", "account": "manual", "new": 2, "old": 1})
    for account, to in (("manual", "5145551234"), ("home", "4385550199")):
        app.emit({"ev": "forward.state", "account": account, "mode": "external", "to": to, "confirm": False})
    app.wait_probe("dialer-forward")
    minimum_size(app)
    time.sleep(0.5)
    shot = window_shot(app, keep=artifact("dialer-two-forward-banners-smallest-window.png"))
    assert_all_reachable(shot)
    # The links under the call button come into view with the wheel.
    p = app.reveal("dialer-features", "pos", MIN_H)
    assert_inside(p["pos"], (MIN_W, MIN_H), "Phone features")
    vm = app.newest_settled_probe("voicemail", lambda q: q["banner"] is not None)
    assert_inside(vm["banner"], (MIN_W, MIN_H), "the voicemail banner")
    window_shot(app, keep=artifact("dialer-scrolled-to-the-links-smallest-window.png"))


def test_setup_card_scrolls_with_nine_softphones(ui, artifact):
    app = ui(setup_done=False).ready()
    to_code_part(app)
    app.emit({"ev": "prov.pairing", "code": "123456", "expires_in": 90000, "signin": True})
    phones = [{"endpoint_id": f"ep-{i}", "display_name": f"Desk {i}", "enterprise_id": "acme",
               "lines": [{"display_name": "Ann", "username": f"61{i}"}]} for i in range(9)]
    s = app.wait_settled_probe("setup-signin", lambda s: s["button"] is not None)
    app.click(s["button"])
    app.wait_command("iam.login")
    app.emit({"ev": "iam.state", "signed_in": True, "email": "ann@example.com"})
    app.wait_command("prov.signin.list")
    app.emit({"ev": "prov.signin.softphones", "softphones": phones})
    app.wait_settled_probe("setup-signin", lambda s: s["state"] == "list" and len(s["choices"]) == 9)
    minimum_size(app)
    time.sleep(0.5)
    shot = window_shot(app, keep=artifact("setup-nine-softphones-smallest-window.png"))
    assert_all_reachable(shot)
    p = app.reveal("setup-page", "leave", MIN_H, lambda p: p["view"] == "signin")
    assert_inside(p["leave"], (MIN_W, MIN_H), "Back to the code")


# --- the keyboard --------------------------------------------------------------

def test_keys_reach_the_dialer_after_setup_and_each_dialog(ui):
    app = ui(args=["--manual-setup"], setup_done=False, conf={"audio/assistant_offered": "false"}).ready()
    p = page(app, lambda p: p["manualButton"] is not None)
    m = click(app, p["manualButton"])
    f = page(app, lambda p: p["view"] == "manual", after=m)["form"]
    for key, text in (("user", "610"), ("domain", "pbx.example.com"), ("masked", "s3cret")):
        app.click(f[key])
        app.xdotool("type", "--delay", "10", text)
    f = page(app, lambda p: p["form"] and p["form"]["canSave"])["form"]
    app.click(f["save"])
    app.wait_command("account.add")
    wait_until(lambda: page_gone(app), timeout=10, what="setup page gone")
    assert_dialer_takes_keys(app)

    # The audio assistant offered once the line is up, put off with "Later".
    line_up(app)
    a = app.wait_settled_probe("audio-assistant", lambda q: q["later"] is not None)
    app.click(a["later"])
    time.sleep(1.0)
    assert_dialer_takes_keys(app)

    # Phone features: closed with Escape, then closed by its own entry.
    for close in ("Escape", "Turn Do not disturb on"):
        before = len(app.probes("features"))
        link = app.wait_probe("dialer-features", after=len(app.probes("dialer-features")))["pos"]
        app.click(link)
        items = {i["title"]: i for i in app.wait_probe("features", after=before)["items"]}
        if close == "Escape":
            app.keys("Escape")
        else:
            app.click(items[close]["pos"])
        time.sleep(0.5)
        assert_dialer_takes_keys(app)

    # The caller-id question, cancelled.
    app.reply("caller_id.suggest", {"data": {"account": "manual", "main": MAIN, "choices": CHOICES, "pick": MAIN,
                                             "ask": True, "emergency": False}})
    type_keys(app, "5145550199")
    app.wait_probe("dialer", lambda p: p["text"] == "5145550199")
    app.keys("Return")
    q = app.wait_probe("caller-id-ask")
    app.click(q["button"])
    time.sleep(0.5)
    assert_dialer_takes_keys(app)


# --- buttons -------------------------------------------------------------------

def test_disabled_and_destructive_buttons_look_so(ui, artifact):
    app = ui(setup_done=False).ready()
    to_code_part(app)
    p = page(app, lambda p: p["keyOffer"] is not None)
    m = click(app, p["keyOffer"])
    p = page(app, lambda p: p["keyField"] is not None, after=m)
    off = window_shot(app)
    copy_off = text_item(off, "Copy code", lambda t: "color" in t)
    app.click(p["keyField"])
    app.xdotool("type", "--delay", "20", "abcd-efgh-i")
    page(app, lambda p: p["keyText"] == "abcd-efgh-i" and not p["keyEnabled"])
    short = window_shot(app, keep=artifact("setup-activate-disabled.png"))
    app.xdotool("type", "--delay", "20", "j")
    page(app, lambda p: p["keyEnabled"])
    ready = window_shot(app, keep=artifact("setup-activate-enabled.png"))
    disabled = text_item(short, "Activate", lambda t: not t["enabled"] and "color" in t)
    enabled = text_item(ready, "Activate", lambda t: t["enabled"] and "color" in t)
    assert disabled["color"] != enabled["color"], "a disabled button is drawn like an enabled one"
    app.emit({"ev": "prov.pairing", "code": "123456", "expires_in": 90000, "signin": False})
    page(app, lambda p: p["copyEnabled"])
    copy_on = text_item(window_shot(app), "Copy code", lambda t: t["enabled"] and "color" in t)
    assert not copy_off["enabled"] and copy_off["color"] != copy_on["color"]


def test_clear_history_button_is_drawn_as_destructive(tmp_path, screen, artifact):
    app = UiApp(tmp_path, screen)
    os.makedirs(app.data_dir, exist_ok=True)
    with open(os.path.join(app.data_dir, "history.json"), "w") as f:
        json.dump([{"id": "h1", "number": "5145550123", "dir": "out", "started": 1700000000,
                    "account": "manual"}], f)
    try:
        app.start().ready()
        clear_history(app, artifact)
    finally:
        app.stop()


def clear_history(app, artifact):
    line_up(app)
    nav = next(t for t in window_shot(app)["texts"] if t["text"] == "History")
    x, y, w, h = nav["rect"]
    app.click((x + w // 2, y + h // 2))
    clear = wait_until(lambda: next((t for t in window_shot(app)["texts"] if t["text"] == "Clear" and t["enabled"]),
                                    None), timeout=10, what="the Clear button")
    x, y, w, h = clear["rect"]
    app.click((x + w // 2, y + h // 2))
    path = artifact("history-clear-dialog.png")
    shot = wait_until(lambda: (lambda s: s if texts(s, "Cancel") else None)(window_shot(app, keep=path)),
                      timeout=10, what="the confirmation")
    pic = Picture(path)
    yes = [t for t in texts(shot, "Clear") if t["rect"][1] > clear["rect"][1] + 20 and "color" in t][0]
    no = text_item(shot, "Cancel", lambda t: "color" in t)
    assert pic.background(yes["rect"]) != pic.background(no["rect"]), "Clear looks like Cancel"
    assert text_contrast(pic, yes) >= 4.5


# --- drop-down lists, placeholders, menus, choosers -------------------------------

def test_highlighted_drop_down_entry_is_readable_in_the_light_theme(ui, artifact):
    app = ui(args=["--manual-setup"], setup_done=False, env={"ORKIV_COLOR_SCHEME": "light"}).ready()
    p = page(app, lambda p: p["manualButton"] is not None)
    m = click(app, p["manualButton"])
    f = page(app, lambda p: p["view"] == "manual", after=m)["form"]
    app.click(f["transport"])
    app.keys("Down")
    time.sleep(0.5)
    path = artifact("manual-form-transport-list-light.png")
    shot = window_shot(app, keep=path)
    pic = Picture(path)
    entries = [t for t in shot["texts"] if t["text"] in ("tcp", "udp", "tls") and "color" in t]
    assert len(entries) >= 3, entries
    weak = [(t["text"], round(text_contrast(pic, t), 2)) for t in entries if text_contrast(pic, t) < 4.5]
    assert not weak, f"drop-down entries hard to read: {weak}"


@pytest.mark.parametrize("lang,hint", [("en_CA.UTF-8", "Number for a new call"),
                                       ("fr_CA.UTF-8", "Numéro pour un nouvel appel")])
def test_dialer_hint_shows_whole_while_the_field_has_the_keyboard(ui, artifact, lang, hint):
    app = ui(lang=lang).ready()
    line_up(app)
    app.wait_probe("dialer", lambda p: p["focus"])
    call(app, "c1", "established", dir="in")
    app.wait_probe("calls-panel")
    # the layout settles around the new call: slowly on two busy processors
    page0 = app.newest_settled_probe("dialer", lambda p: p["text"] == "", timeout=30)
    if not page0["focus"]:
        app.click((page0["x"] + 40, page0["y"] + 10))
    app.wait_probe("dialer", lambda p: p["focus"], after=0)
    shot = window_shot(app, keep=artifact(f"dialer-hint-during-a-call-{lang[:2]}.png"))
    shown = text_item(shot, hint)
    assert not shown.get("truncated") and not shown.get("cut"), shown


def test_caller_id_menu_shows_whole_entries(ui, artifact):
    app = ui(conf={"mode": "managed"}).ready()
    app.reply("caller_id.suggest", {"data": {"account": "prov:b", "main": MAIN, "choices": CHOICES, "pick": MAIN,
                                             "ask": False, "emergency": False}})
    accounts = [{"id": "prov:a", "aor": "sip:100@pbx.example", "line": 1, "caller_ids": CHOICES},
                {"id": "prov:b", "aor": "sip:200@pbx.example", "line": 2, "caller_ids": CHOICES}]
    app.reply("account.list", {"data": {"accounts": accounts}})
    app.emit({"ev": "prov.state", "state": "active"})
    app.emit({"ev": "settings.changed", "settings": {"calls.default_account": {"v": "prov:b", "src": "user"}}})
    app.emit({"ev": "prov.config"})
    for a in accounts:
        line_up(app, a["id"])
    app.wait_probe("dialer", lambda p: p["line"] == "prov:b" and p["callerIdChip"] and p["linePick"])
    type_keys(app, "91")
    app.wait_command("caller_id.suggest", lambda c: c.get("to") == "91")
    time.sleep(0.5)
    p = [q for q in app.probes("dialer") if q["callerIdChip"] and q["text"] == "91"][-1]
    menu = None
    for _ in range(6):
        app.click(p["callerIdChip"])
        try:
            menu = app.wait_probe("caller-id-menu", timeout=4)
            break
        except TimeoutError:
            time.sleep(0.5)
            p = [q for q in app.probes("dialer") if q["callerIdChip"] and q["text"] == "91"][-1]
    assert menu is not None, "the caller-id menu never opened"
    time.sleep(0.4)
    shot = window_shot(app, keep=artifact("dialer-caller-id-menu.png"))
    for item in menu["items"]:
        assert_inside(item["pos"], shot["size"], item["text"])
        shown = [t for t in texts(shot, item["text"]) if "truncated" in t]
        assert shown and not any(t["truncated"] for t in shown), f"{item['text']!r} is cut"


@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_call_card_buttons_and_statistics(ui, artifact, lang):
    app = ui(lang=lang).ready()
    line_up(app)
    app.emit({"ev": "keys.state", "placed": True, "keys": [{"slot": 1, "mode": "park", "state": "idle"}]})
    call(app, "c1", "outgoing")
    call(app, "c1", "established")
    p = card(app, "c1", lambda p: p["hangup"] is not None and p["stats"] is not None and p["park"] is not None)
    shown = [v for k, v in p.items() if k in ("hold", "split", "mute", "join", "hangup", "keypad", "transfer",
                                              "park", "sms", "stats") and v is not None]
    same_row = [b for b in shown if abs(b[1] - p["hangup"][1]) < 5]
    assert len(same_row) >= 2, f"the hang-up button stands alone on its row: {shown}"
    title = p["titleText"]
    app.click(p["stats"])
    for i in range(4):
        app.emit({"ev": "call.stats", "call": "c1", "mos": 4.1, "loss_pct": 0.5, "rx_jitter_ms": 3 + i,
                  "rtt_ms": 140 + i, "rx_kbps": 131.2, "tx_kbps": 130.8, "jb_delay_ms": 60,
                  "codec": "opus/48000/2", "secure": True, "local_addr": "127.0.0.1:40000",
                  "remote_addr": "127.0.0.1:40002"})
    time.sleep(1.0)
    shot = window_shot(app, keep=artifact(f"call-card-statistics-open-{lang[:2]}.png"))
    broken = [t["text"] for t in shot["texts"] if t.get("wordBreak")]
    assert not broken, f"words broken across lines: {broken}"
    head = text_item(shot, title)
    assert head["rect"][1] >= 0, "the card's name scrolled out of sight"
    p = card(app, "c1")
    app.click(p["transfer"])
    time.sleep(1.0)
    shot = window_shot(app, keep=artifact(f"call-card-statistics-and-transfer-open-{lang[:2]}.png"))
    assert texts(shot, title), "the card's name scrolled out of sight"


def test_after_call_note_field_has_an_outline(ui, artifact):
    app = ui().ready()
    line_up(app)
    app.reply("memo.list", {"data": {"clips": [], "notes": []}})
    app.emit({"ev": "memo.changed"})
    for state in ("incoming", "established", "ended"):
        call(app, "c1", state, number="4385550199", dir="in", **({"code": 200} if state == "ended" else {}))
    app.wait_settled_probe("after-call", lambda p: p["noteField"] is not None)
    path = artifact("after-call-note-field.png")
    shot = window_shot(app, keep=path)
    pic = Picture(path)
    hint = text_item(shot, "E.g. Jean, plumber, call back Monday")
    x, y, w, h = hint["rect"]
    panel_bg = pic.background([x - 40, y - 40, 30, 30])
    # Left of the placeholder, within the field's padding: its border.
    edge = [pic.at(xx, y + h // 2) for xx in range(max(0, x - 14), x)]
    assert any(contrast(c, panel_bg) > 1.2 for c in edge), f"no outline around the note field: {edge}"


# --- French pages ----------------------------------------------------------------

def test_french_dialer_and_history_have_no_english(ui, artifact):
    app = ui(lang="fr_CA.UTF-8").ready()
    line_up(app)
    app.emit({"ev": "voicemail.state", "account": "manual", "new": 2, "old": 1})
    app.wait_probe("voicemail", lambda p: p["banner"])
    shot = window_shot(app, keep=artifact("dialer-fr.png"))
    assert_no_english(shot)
    assert_all_reachable(shot)


def test_choosers_end_with_an_ellipsis_when_cut(ui, artifact):
    app = ui(lang="fr_CA.UTF-8").ready()
    line_up(app)
    s = app.wait_probe("sms", lambda p: p["settingsNav"] is not None)
    app.click(s["settingsNav"])
    app.wait_probe("sms", lambda p: p["account"] is not None)
    time.sleep(0.5)
    cut = []
    for _ in range(12):
        shot = window_shot(app)
        cut += [t["text"] for t in shot["texts"] if t.get("cut") and t["type"] != "QQuickTextInput"]
        app.xdotool("mousemove", "--window", app.window_id(), "500", "300", "click", "5", "click", "5",
                    "click", "5")
        time.sleep(0.3)
    window_shot(app, keep=artifact("settings-choosers-fr.png"))
    assert not cut, f"cut without an ellipsis: {sorted(set(cut))}"


def test_voicemail_page_keeps_its_title_with_two_lines(ui, artifact):
    app = ui().ready()
    for account, line in (("manual", 0), ("home", 1), ("office", 2)):
        ev = {"ev": "account.state", "account": account, "state": "registered"}
        if line:
            ev["line"] = line
        app.emit(ev)
    listing = {"ev": "voicemail.messages", "messages": [], "tag": "page"}
    app.reply("voicemail.list", {"events": [listing]})
    app.emit(listing)
    app.emit({"ev": "voicemail.state", "account": "manual", "new": 1, "old": 0})
    nav = app.wait_probe("voicemail", lambda p: p["nav"] is not None)
    app.click(nav["nav"])
    app.wait_settled_probe("voicemail-page", lambda p: p["lines"] is not None)
    time.sleep(0.5)
    shot = window_shot(app, keep=artifact("voicemail-two-lines-first-display.png"))
    title = text_item(shot, "Voicemail", lambda t: t["rect"][0] > 76)
    assert not title.get("cut") and not title.get("truncated") and title["rect"][2] >= 60, title
    chooser = [t for t in texts(shot, "All lines") if "truncated" in t]
    assert chooser and not any(t["truncated"] or t.get("cut") for t in chooser), chooser


# --- contrast and dimming ----------------------------------------------------------

@pytest.mark.parametrize("scheme", ["light", "dark"])
def test_selected_notice_is_readable(ui, artifact, scheme):
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme}).ready()
    now = int(time.time())
    notes = [{"id": n, "kind": k, "status": st, "title": t, "created_at": now - 7200, "read_seq": 0,
              "posts": [{"seq": 1, "from": "orvane", "text": "t", "at": now - 3600}]}
             for n, k, t, st in (("line", "line", "Your number moves", "open"), ("inc", "incident", "Calls fail", "open"),
                                 ("old", "maintenance", "Night work", "closed"))]
    app.emit({"ev": "notices.changed", "notices": notes, "unread": 2})
    nav = app.wait_probe("notices-nav", lambda p: p["at"] is not None)
    app.xdotool("windowfocus", "--sync", app.window_id())
    app.click(nav["at"])
    p = app.wait_settled_probe("notices-page", lambda p: len(p["rows"]) == 3)
    row = next(r for r in p["rows"] if r["id"] == "line")
    app.click(row["at"])
    app.wait_settled_probe("notices-page", lambda p: p["current"] == "line")
    path = artifact(f"notices-selected-message-{scheme}.png")
    shot = window_shot(app, keep=path)
    pic = Picture(path)
    title = text_item(shot, "Your number moves", lambda t: t["rect"][0] < 500)
    x, y, w, h = title["rect"]
    selected_row = [x - 12, y - 40, w + 24, h + 70]
    weak = low_contrast(shot, pic, inside=selected_row)
    assert not weak, f"texts under 4.5:1 on the selected row: {weak}"
    pill = text_item(shot, "Message", lambda t: selected_row[1] <= t["rect"][1] <= y)
    px, py, pw, ph = pill["rect"]
    row_bg = pic.background([x, y, w, h])
    ring = [pic.at(xx, yy) for xx in range(px - 7, px - 2) for yy in range(py, py + ph)]
    assert any(contrast(c, row_bg) >= 3 for c in ring), "the Message pill vanishes into the selection"
    # A closed notice's pill is muted, yet its word stays readable.
    closed = text_item(shot, "Maintenance", lambda t: t["rect"][0] < 500)
    assert text_contrast(pic, closed) >= 4.5, ("closed pill", round(text_contrast(pic, closed), 2))


def test_audio_assistant_dims_the_window_behind_it(ui, artifact):
    app = ui(conf={"audio/assistant_offered": "false"}).ready()
    path = artifact("window-before-the-assistant.png")
    window_shot(app, keep=path)
    plain = Picture(path)
    rail, page_ = plain.at(3, 300), plain.at(500, 20)
    assert rail != page_
    line_up(app)
    app.wait_settled_probe("audio-assistant", lambda q: q["later"] is not None)
    path = artifact("audio-assistant-over-the-dimmed-window.png")
    window_shot(app, keep=path)
    dimmed = Picture(path)
    assert dimmed.at(3, 300) != dimmed.at(500, 20), "the window vanished behind the assistant"
    assert dimmed.at(500, 20) != page_, "the window is not dimmed"
