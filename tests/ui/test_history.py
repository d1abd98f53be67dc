"""The history page over the stand-in core: scripted call log, contacts,
spam list and clips; probes, xdotool clicks and screenshots."""
import datetime
import json
import os

import pytest

from harness.procs import wait_until
from shot_checks import check_shot

DEVICE = "dev-this"


def ms(dt):
    return int(dt.timestamp() * 1000)


def day(offset, hour, minute=0):
    """A local time `offset` days from today."""
    base = datetime.datetime.now().replace(hour=0, minute=0, second=0, microsecond=0)
    return base + datetime.timedelta(days=offset, hours=hour, minutes=minute)


def entries():
    """Newest first: two calls today, two yesterday, two the day before."""
    now = datetime.datetime.now()
    today = [min(now, day(0, 0, 2)), min(now, day(0, 0, 1))]
    return [
        {"id": "e1", "call": "c1", "number": "5145550101", "name": "", "dir": "in", "outcome": "answered",
         "answered_on": {"device": DEVICE}, "at": ms(today[0]), "talk_s": 7, "account": "manual"},
        {"id": "e2", "call": "c2", "number": "5145550102", "name": "Bob Jones", "dir": "in",
         "outcome": "missed", "at": ms(today[1]), "talk_s": 0, "account": "second"},
        {"id": "e3", "call": "c3", "number": "5145550103", "name": "", "dir": "out", "outcome": "answered",
         "at": ms(day(-1, 15)), "talk_s": 3723, "account": "manual", "pending": True,
         "clips": [{"clip": "k3", "device": DEVICE}]},
        {"id": "e4", "call": "c4", "number": "4385550104", "name": "(438) 555-0104", "dir": "in",
         "outcome": "missed", "at": ms(day(-1, 9)), "talk_s": 0, "account": "manual",
         "clips": [{"clip": "x4", "device": "other", "kind": "android"}]},
        {"id": "e5", "call": "c5", "number": "12", "name": "", "dir": "out", "outcome": "answered",
         "at": ms(day(-2, 16)), "talk_s": 65, "account": "gone"},
        {"id": "e6", "call": "c6", "number": "5145550106", "name": "", "dir": "in", "outcome": "missed",
         "at": ms(day(-2, 10)), "talk_s": 0, "account": "manual"},
    ]


def script(app, calllog=None, contacts=(), mine=(), confirmed=(), clips=(), notes=None, sms=False):
    app.reply("calllog.list", {"data": {"enabled": True, "older": False, "device": DEVICE,
                                        "entries": entries() if calllog is None else calllog}})
    app.reply("spam.list", {"data": {"mine": [{"number": n} for n in mine],
                                     "confirmed": [{"number": n} for n in confirmed]}})
    app.reply("memo.list", {"data": {"clips": list(clips),
                                     "notes": [{"number": k, "text": v} for k, v in (notes or {}).items()]}})
    app.reply("sms.state", {"data": {"enabled": sms, "mailboxes": [{"did": "5145559999"}] if sms else []}})
    app.emit({"ev": "contacts.changed", "contacts": list(contacts)})
    for ev in ("spam.changed", "memo.changed", "sms.changed", "calllog.changed"):
        app.emit({"ev": ev})


ALICE = {"id": "a1", "name": "Alice Smith", "first_name": "Alice", "last_name": "Smith",
         "phones": [{"id": "p1", "type": "work", "number": "5145550101"}]}
CLIP = {"id": "k3", "call": "c3", "number": "5145550103", "seconds": 9}


def open_history(app, pred=lambda p: True):
    nav = app.wait_probe("history-nav", lambda p: p["at"] is not None)
    app.click(nav["at"])
    return app.wait_settled_probe("history", pred)


def by_id(p):
    return {r["id"]: r for r in p["rows"]}


def full(app):
    for account in ("manual", "second"):
        app.emit({"ev": "account.state", "account": account, "state": "registered"})
    script(app, contacts=[ALICE], mine=["5145550102"], confirmed=["4385550104"], clips=[CLIP],
           notes={"5145550106": "Plumber\nabout the sink"}, sms=True)
    return open_history(app, lambda p: len(p["rows"]) == 6 and p["rows"][0]["title"] == "Alice Smith"
                        and p["rows"][1]["spam"] == "mine" and p["rows"][5]["title"] == "Plumber")


def test_rows_headers_titles_and_details(ui):
    app = ui().ready()
    p = full(app)
    rows = by_id(p)
    assert [r["id"] for r in p["rows"]] == ["e1", "e2", "e3", "e4", "e5", "e6"]
    assert p["missedLabel"] == "Missed (3)" and p["missedOnly"] is False and p["clearEnabled"]
    # One header per day above its newest call; the first row's padding is 2, the others' 14.
    assert [(r["day"], r["top"]) for r in p["rows"]] == [
        ("Today", 2), ("", None), ("Yesterday", 14), ("", None), (p["rows"][4]["day"], 14), ("", None)]
    assert p["rows"][4]["day"] not in ("", "Today", "Yesterday")
    # Titles: the contact, a recorded name, the note's first line, the number.
    assert [rows[i]["title"] for i in ("e1", "e2", "e4", "e6")] == [
        "Alice Smith", "Bob Jones", "(438) 555-0104", "Plumber"]
    assert rows["e1"]["detail"] == "(514) 555-0101  ·  0:07  ·  Answered on this computer  ·  " + rows["e1"]["line"]
    assert rows["e1"]["line"] != "" and rows["e2"]["line"] != rows["e1"]["line"]
    assert rows["e3"]["detail"].startswith("1:02:03") and "syncing" in rows["e3"]["detail"]
    assert rows["e3"]["pending"] is True
    assert rows["e4"]["detail"].startswith("Missed") and rows["e4"]["clipNote"] == "Clip on Android"
    assert rows["e5"]["line"] == ""
    assert rows["e2"]["spam"] == "mine" and rows["e4"]["spam"] == "confirmed"
    # Buttons: add only for numbers no contact has, chat only for ten digits, play for the local clip.
    assert rows["e1"]["add"] is None and rows["e2"]["add"] is not None
    assert rows["e5"]["sms"] is None and rows["e2"]["sms"] is not None
    assert rows["e3"]["play"] is not None and rows["e4"]["play"] is None and rows["e1"]["play"] is None
    assert all(r["del"] is not None and r["call"] is not None for r in p["rows"])

    # The missed filter: only the missed calls, headers above each day's newest missed call.
    app.click(p["missed"])
    q = app.wait_settled_probe("history", lambda q: q["missedOnly"])
    assert [(r["id"], r["day"]) for r in q["rows"]] == [
        ("e2", "Today"), ("e4", "Yesterday"), ("e6", p["rows"][4]["day"])]
    assert q["empty"] == ""


def test_one_line_shows_no_line_label_and_empty_states(ui):
    app = ui().ready()
    script(app, calllog=[])
    p = open_history(app, lambda p: p["rows"] == [])
    assert p["empty"] == "No calls yet" and not p["clearEnabled"]
    assert p["missedLabel"] == "Missed"
    app.click(p["missed"])
    assert app.wait_settled_probe("history", lambda q: q["missedOnly"])["empty"] == "No calls yet"
    answered = [e for e in entries() if e["outcome"] == "answered"]
    script(app, calllog=answered)
    q = app.wait_settled_probe("history", lambda q: q["missedLabel"] == "Missed" and q["clearEnabled"])
    assert q["empty"] == "No missed calls" and q["rows"] == []
    app.click(q["all"])
    q = app.wait_settled_probe("history", lambda q: not q["missedOnly"] and len(q["rows"]) == 3)
    assert all(r["line"] == "" for r in q["rows"]) and q["empty"] == ""


def test_call_back_menu_and_clip(ui):
    app = ui().ready()
    p = full(app)
    rows = by_id(p)
    # An incoming call is called back on its line, an outgoing one on the line of the number's last call in.
    app.click(rows["e2"]["call"])
    assert app.wait_command("caller_id.suggest", lambda c: c.get("to") == "5145550102")["account"] == "second"
    app.click(rows["e3"]["call"])
    assert "account" not in app.wait_command("caller_id.suggest", lambda c: c.get("to") == "5145550103")

    # The context menu: "Not spam" for the user's own mark, "Report as spam" off for a contact.
    for rid, text, enabled in [("e2", "Not spam", True), ("e1", "Report as spam", False),
                               ("e4", "Report as spam", True), ("e5", "Report as spam", False)]:
        wid = app.window_id()
        app.xdotool("mousemove", "--window", wid, str(rows[rid]["who"][0]), str(rows[rid]["who"][1]),
                    "click", "3")
        m = app.wait_probe("history", lambda q: q["menu"] is not None, after=len(app.probes("history")))
        assert (m["menu"][0]["text"], m["menu"][0]["enabled"]) == (text, enabled), rid
        assert m["menu"][1] == dict(m["menu"][1], text="Delete this call", enabled=True)
        app.keys("Escape")
        app.wait_probe("history", lambda q: q["menu"] is None, after=len(app.probes("history")))

    # A clip plays and stops.
    app.click(rows["e3"]["play"])
    assert app.wait_command("memo.play")["clip"] == "k3"
    app.emit({"ev": "memo.playback", "state": "playing", "clip": "k3"})
    assert app.wait_settled_probe("history", lambda q: by_id(q)["e3"]["playing"])
    app.click(rows["e3"]["play"])
    app.wait_command("memo.stop")


def test_report_sends_the_clip_and_delete_and_clear(ui, artifact):
    app = ui().ready()
    p = full(app)
    rows = by_id(p)
    clip4 = {"id": "k4", "call": "c4", "number": "4385550104", "seconds": 5}
    app.reply("memo.list", {"data": {"clips": [CLIP, clip4], "notes": []}})
    app.reply("settings.set", {"data": {}})
    app.emit({"ev": "memo.changed"})
    wid = app.window_id()
    app.xdotool("mousemove", "--window", wid, str(rows["e4"]["who"][0]), str(rows["e4"]["who"][1]), "click", "3")
    m = app.wait_probe("history", lambda q: q["menu"] is not None, after=len(app.probes("history")))
    app.click(m["menu"][0]["at"])
    d = app.wait_settled_probe("history", lambda q: q["spamDialog"] and q["spamDialog"]["sendClip"])["spamDialog"]
    assert d["clipRow"] is not None
    app.click(d["sendClip"])
    d = app.wait_settled_probe("history", lambda q: q["spamDialog"] and q["spamDialog"]["sendChecked"])["spamDialog"]
    app.click(d["yes"])
    mark = app.wait_command("spam.mark")
    assert mark["number"] == "4385550104" and mark.get("clip") == "k4"

    app.click(rows["e5"]["del"])
    app.wait_command("calllog.delete", lambda c: c["entry"] == "e5")
    q = app.wait_settled_probe("history", lambda q: "e5" not in by_id(q))
    app.click(q["clear"])
    c = app.wait_settled_probe("history", lambda q: q["confirm"] is not None)
    assert c["confirmText"] == "Every call in the call list is deleted, here and on your other devices."
    app.click(c["confirm"])
    app.wait_command("calllog.clear")
    assert app.wait_settled_probe("history", lambda q: q["rows"] == [])["empty"] == "No calls yet"


def test_editor_from_the_add_button(ui):
    app = ui().ready()
    p = full(app)
    row = by_id(p)["e6"]
    app.click(row["add"])
    e = app.wait_settled_probe("contact-editor", lambda e: e["phones"] and e["phones"][0]["number"])
    assert e["id"] == "" and e["phones"][0]["text"] == "5145550106" and not e["empty"]
    app.click(e["phones"][0]["number"])
    app.keys("End")
    for k in ("1", "2"):
        app.keys(k)
    e = app.wait_probe("contact-editor", lambda e: e["phones"][0]["text"] == "514555010612")
    assert e["phones"][0]["focus"] is True
    app.keys("BackSpace")
    app.keys("BackSpace")
    app.click(e["firstName"])
    app.keys("P")
    app.reply("contacts.save", {"data": {"id": "n1"}})
    app.click(e["save"])
    saved = app.wait_command("contacts.save")["contact"]
    assert saved["phones"] == [{"type": "work", "number": "5145550106"}] and saved["first_name"] == "P"
    assert "name" not in saved
    app.wait_settled_probe("history", lambda q: not q["editor"])
    plumber = dict(ALICE, id="n1", name="P", first_name="P", last_name="",
                   phones=[{"id": "p9", "type": "work", "number": "5145550106"}])
    app.emit({"ev": "contacts.changed", "contacts": [ALICE, plumber]})
    q = app.wait_settled_probe("history", lambda q: by_id(q)["e6"]["known"])
    assert by_id(q)["e6"]["add"] is None and by_id(q)["e6"]["title"] == "P"


def test_paging_at_the_end(ui):
    app = ui().ready()
    start = day(0, 0, 0)
    many = [{"id": f"m{i}", "call": f"m{i}", "number": f"51455510{i:02d}", "name": "", "dir": "in",
             "outcome": "answered", "at": ms(start - datetime.timedelta(minutes=i)), "talk_s": 10,
             "account": "manual"} for i in range(40)]
    app.reply("calllog.list", {"data": {"enabled": True, "older": True, "device": DEVICE, "entries": many}})
    app.emit({"ev": "calllog.changed"})
    p = open_history(app, lambda p: p["rows"] and p["rows"][0]["id"] == "m0")
    wid = app.window_id()
    at = p["rows"][0]["who"]

    def more():
        return len([c for c in app.commands() if c.get("cmd") == "calllog.more"])

    def settled_after(n, pred):
        ps = app.probes("history")[n:]
        return next((b for a, b in zip(ps, ps[1:]) if a == b and pred(b)), None)

    def scroll(button, until):
        app.xdotool("mousemove", "--window", wid, str(at[0]), str(at[1]))
        for _ in range(60):
            n = len(app.probes("history"))
            app.xdotool("click", "--repeat", "5", button)
            try:
                return wait_until(lambda: settled_after(n, until), timeout=1.0, what="scrolled")
            except TimeoutError:
                pass
        raise AssertionError("scrolling did not get there")

    assert more() == 0 and p["atStart"] and not p["atEnd"]
    assert any(r["id"] == "m39" for r in scroll("5", lambda q: q["atEnd"])["rows"])
    wait_until(lambda: more() == 1, timeout=5, what="one calllog.more")
    scroll("4", lambda q: q["atStart"])
    assert more() == 1
    scroll("5", lambda q: q["atEnd"])
    wait_until(lambda: more() == 2, timeout=5, what="a second calllog.more")


@pytest.mark.parametrize("scheme", ["light", "dark"])
@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_screenshots(ui, artifact, scheme, lang):
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme}, lang=lang).ready()
    p = full(app)

    def shot(name, *probes):
        check_shot(app, artifact(f"history-{name}-{scheme}-{lang[:2]}.png"), probes, scheme=scheme)

    shot("page", p)
    app.click(p["clear"])
    shot("clear", app.wait_settled_probe("history", lambda q: q["confirm"] is not None))
    app.keys("Escape")
    app.wait_settled_probe("history", lambda q: q["confirm"] is None)

    clip = {"id": "k4", "call": "c4", "number": "4385550104", "seconds": 5}
    app.reply("memo.list", {"data": {"clips": [CLIP, clip], "notes": []}})
    app.emit({"ev": "memo.changed"})
    rows = by_id(p)
    wid = app.window_id()
    app.xdotool("mousemove", "--window", wid, str(rows["e4"]["who"][0]), str(rows["e4"]["who"][1]), "click", "3")
    m = app.wait_probe("history", lambda q: q["menu"] is not None, after=len(app.probes("history")))
    app.click(m["menu"][0]["at"])
    shot("spam", app.wait_settled_probe("history", lambda q: q["spamDialog"] and q["spamDialog"]["sendClip"]))
    app.keys("Escape")
    app.wait_settled_probe("history", lambda q: q["spamDialog"] is None)

    app.click(rows["e2"]["add"])
    e = app.wait_settled_probe("contact-editor", lambda e: len(e["phones"]) == 1)
    app.click(e["addNumber"])
    e = app.wait_settled_probe("contact-editor", lambda e: len(e["phones"]) == 2)
    app.click(e["addNumber"])
    e = app.wait_settled_probe("contact-editor", lambda e: len(e["phones"]) == 3)
    app.reply("contacts.save", {"ok": False, "error": "read_only"})
    app.click(e["save"])
    shot("editor", app.wait_settled_probe("contact-editor", lambda e: e["error"] != ""))


def test_local_history_texts(tmp_path, screen):
    """The computer's own history: do-not-disturb, missed and answered-elsewhere
    calls read the page's own texts, and Clear speaks of this computer only."""
    from harness.uibench import UiApp
    app = UiApp(tmp_path, screen, name="local")
    now = datetime.datetime.now().timestamp()
    rows = [
        {"id": "dnd:1:5145550111", "number": "5145550111", "name": "", "dir": "in", "missed": True,
         "dnd": True, "started": now - 60, "duration": 0, "account": "manual"},
        {"id": "c2:1", "number": "5145550112", "name": "", "dir": "in", "missed": True,
         "started": now - 120, "duration": 0, "account": "manual"},
        {"id": "c3:1", "number": "5145550113", "name": "", "dir": "in", "elsewhere": True,
         "started": now - 180, "duration": 0, "account": "manual"},
        {"id": "c4:1", "number": "5145550114", "name": "", "dir": "out", "started": now - 240,
         "duration": 7, "account": "manual"},
    ]
    os.makedirs(app.data_dir, exist_ok=True)
    with open(os.path.join(app.data_dir, "history.json"), "w", encoding="utf-8") as f:
        json.dump(rows, f)
    try:
        app.start().ready()
        p = open_history(app, lambda p: len(p["rows"]) == 4)
        assert [r["detail"] for r in p["rows"]] == [
            "Missed (Do not disturb)", "Missed", "Answered on another phone", "0:07"]
        assert p["missedLabel"] == "Missed (2)"
        app.click(p["clear"])
        c = app.wait_settled_probe("history", lambda q: q["confirm"] is not None)
        assert c["confirmText"] == "Every call in the history is deleted from this computer."
        app.click(c["confirm"])
        q = app.wait_settled_probe("history", lambda q: q["rows"] == [])
        assert q["empty"] == "No calls yet" and not q["clearEnabled"]
        assert not any(c.get("cmd") == "calllog.clear" for c in app.commands())
    finally:
        app.stop()
