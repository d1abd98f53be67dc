"""The notices page and the notice banner over the stand-in core: reading
only while the page is shown in an active window, closed notices, the
provider's request for the logs, answers, the banner and its clock, plain
remote texts, screenshots."""
import datetime
import time

import pytest

from harness.procs import wait_until
from harness.uibench import OtherClient
from shot_checks import check_shot

NOW = int(time.time())


def post(seq, frm="orvane", text="t", **extra):
    return {"seq": seq, "from": frm, "text": text, "at": NOW - 3600 + seq * 60, **extra}


def notice(ident, kind="info", status="open", posts=(), **extra):
    return {"id": ident, "kind": kind, "status": status, "posts": list(posts), "created_at": NOW - 7200,
            "read_seq": 0, **extra}


def show(app, notices, unread=None):
    app.emit({"ev": "notices.changed", "notices": notices,
              "unread": len(notices) if unread is None else unread})


def open_page(app, pred=lambda p: True):
    nav = app.wait_probe("notices-nav", lambda p: p["at"] is not None)
    app.xdotool("windowfocus", "--sync", app.window_id())
    app.click(nav["at"])
    return page(app, pred)


def page(app, pred=lambda p: True, after=None):
    """A settled probe of the page that fulfils pred, among those written from
    index `after` on (by default: from now on, less the last one)."""
    start = max(0, len(app.probes("notices-page")) - 1) if after is None else after

    def find():
        ps = app.probes("notices-page")[start:]
        return next((b for a, b in zip(ps, ps[1:]) if a == b and pred(b)), None)
    return wait_until(find, timeout=10, interval=0.05, what="settled probe notices-page")


def last(app):
    return app.probes("notices-page")[-1]


def rows(p):
    return {r["id"]: r for r in p["rows"]}


def named(app, cmd):
    return [c for c in app.commands() if c.get("cmd") == cmd]


def later(app, name, n=3):
    """Waits for n more probes of that name: whatever was under way when it
    was called has been acted on by then."""
    before = len(app.probes(name))
    wait_until(lambda: len(app.probes(name)) >= before + n, timeout=10, what=f"{n} more {name} probes")


def test_reading_needs_the_page_shown_in_an_active_window(ui, tmp_path, screen):
    app = ui().ready()
    a = notice("a", "incident", posts=[post(1), post(2, "me"), post(3)], title="Outage")
    b = notice("b", posts=[post(1)], title="News")
    show(app, [a, b])
    app.wait_probe("notices-nav", lambda p: p["at"] is not None and p["badge"] == 2)
    later(app, "notices-nav")
    assert named(app, "notice.read") == []

    p = open_page(app, lambda p: p["current"] == "a")
    assert app.wait_command("notice.read")["notice"] == "a"
    assert [(c["notice"], c["seq"]) for c in named(app, "notice.read")] == [("a", 3)]
    assert rows(p)["a"]["unread"] and rows(p)["b"]["unread"]
    # The core raises read_seq: the dot and the bold title go, no second read follows.
    show(app, [dict(a, read_seq=3), b], unread=1)
    q = page(app, lambda q: not rows(q)["a"]["unread"])
    assert rows(q)["b"]["unread"]
    later(app, "notices-page")
    assert len(named(app, "notice.read")) == 1

    # Another window takes the focus: a new provider post in the open notice stays unread.
    other = OtherClient(tmp_path, screen)
    try:
        app.wait_probe("notices-nav", lambda p: not p["active"], after=len(app.probes("notices-nav")))
        a2 = dict(a, read_seq=3, posts=a["posts"] + [post(4, text="Back soon")])
        show(app, [a2, b], unread=2)
        page(app, lambda q: q["posts"][-1] == "Back soon" and rows(q)["a"]["unread"])
        later(app, "notices-page")
        assert len(named(app, "notice.read")) == 1
        # Back to the program's window: the open notice is marked at once.
        app.xdotool("windowfocus", "--sync", app.window_id())
        app.wait_command("notice.read", lambda c: c["seq"] == 4)
        assert [(c["notice"], c["seq"]) for c in named(app, "notice.read")] == [("a", 3), ("a", 4)]
    finally:
        other.stop()


def test_closed_notice_and_plain_remote_texts(ui):
    app = ui().ready()
    closed = notice("c", "incident", "closed", logs="asked", replies=True, title="Was down",
                    posts=[post(1, text="<b>bold</b> <img src=\"http://127.0.0.1:1/x.png\">"),
                           post(2, "u-7", "hi", name="<b>Sam</b>"), post(3, "u-8", "", logs="declined")])
    info = notice("i", posts=[post(1, text="\nfirst line empty")], read_seq=1)
    show(app, [closed, info])
    p = open_page(app, lambda p: len(p["rows"]) == 2 and p["current"] == "c")
    # Muted by its colours rather than faded, so its word stays readable (test_user_view).
    assert rows(p)["c"]["closed"] and rows(p)["c"]["pill"] == 1
    assert not rows(p)["i"]["closed"] and rows(p)["i"]["pill"] == 1
    assert p["logs"] == "asked" and p["send"] is None and p["decline"] is None
    assert p["reply"] is not None     # answers show whatever the status
    assert p["posts"] == [closed["posts"][0]["text"], "hi", ""]
    assert [m["meta"].split(" · ")[0] for m in p["metas"]] == ["Orvane", "<b>Sam</b>", "Someone else"]
    assert p["metas"][2]["meta"].endswith(" · logs not sent") and not p["metas"][2]["bubble"]
    assert rows(p)["i"]["title"] == ""
    app.click(rows(p)["i"]["at"])
    q = page(app, lambda q: q["current"] == "i")
    assert q["title"] == "" and q["reply"] is None and q["send"] is None
    # "Check now" only asks the core to fetch.
    app.click(q["check"])
    app.wait_command("notices.sync")


def test_logs_sent_for_one_notice_hold_every_box(ui):
    app = ui().ready()
    x = notice("x", logs="asked", posts=[post(1, text="May we see the logs?")], read_seq=1, title="Logs 1")
    y = notice("y", logs="asked", posts=[post(1)], read_seq=1, title="Logs 2")
    show(app, [x, y], unread=0)
    p = open_page(app, lambda p: p["current"] == "x" and p["send"] is not None)
    assert p["sendText"] == "Send the logs" and p["sendEnabled"] and p["sending"] == ""
    app.click(p["send"])
    report = app.wait_command("diag.report")
    assert report["gz"].endswith("/notice-report.gz") and report["info"]["note"] == "notice x"
    upload = app.wait_command("prov.report")
    assert upload["tag"] == "notice" and upload["note"] == "notice x" and upload["file"] == report["gz"]
    q = page(app, lambda q: q["sending"] == "x")
    assert q["sendText"] == "Sending…" and not q["sendEnabled"]
    # The second notice's box says the same and takes no click.
    app.click(rows(q)["y"]["at"])
    q = page(app, lambda q: q["current"] == "y")
    assert q["sendText"] == "Sending…" and not q["sendEnabled"]
    app.click(q["decline"])
    later(app, "notices-page")
    assert named(app, "notice.logs") == []

    app.emit({"ev": "prov.report", "tag": "notice", "ok": True, "ref": "R-77"})
    sent = app.wait_command("notice.logs")
    assert (sent["notice"], sent["ref"]) == ("x", "R-77")
    q = page(app, lambda q: q["sending"] == "" and q["sendEnabled"])
    assert q["sendText"] == "Send the logs"
    app.click(q["decline"])
    declined = app.wait_command("notice.logs", lambda c: c["notice"] == "y")
    assert "ref" not in declined


def test_answers_keep_the_text_unless_confirmed(ui):
    app = ui().ready()
    n = notice("m-1", "line", replies=True, posts=[post(1, text="Your line moves tonight")], read_seq=1)
    other = notice("m-2", replies=True, posts=[post(1)], read_seq=1)
    show(app, [n, other], unread=0)
    p = open_page(app, lambda p: p["reply"] is not None and p["current"] == "m-1")
    app.click(p["reply"])
    app.keys("Return")
    later(app, "notices-page")
    assert named(app, "notice.answer") == []

    app.reply("notice.answer", {"ok": False, "error": "not_active"})
    app.xdotool("type", "--delay", "30", "Thanks")
    page(app, lambda q: q["replyText"] == "Thanks")
    app.keys("Return")
    assert app.wait_command("notice.answer")["text"] == "Thanks"
    assert app.wait_probe("toast")["text"] == "Your answer couldn't be sent to Orvane. Try again."
    later(app, "notices-page")
    assert last(app)["replyText"] == "Thanks"

    app.reply("notice.answer", {"data": {}})
    app.click(p["replySend"])
    wait_until(lambda: len(named(app, "notice.answer")) == 2, timeout=10, what="second answer")
    app.emit({"ev": "notice.answered", "id": "m-2", "ok": True})
    later(app, "notices-page")
    assert last(app)["replyText"] == "Thanks"
    app.emit({"ev": "notice.answered", "id": "m-1", "ok": False, "error": "notice_closed"})
    assert app.wait_probe("toast", lambda t: "closed" in t["text"])["text"] == \
        "This message is closed: it takes no more answers"
    later(app, "notices-page")
    assert last(app)["replyText"] == "Thanks"
    app.emit({"ev": "notice.answered", "id": "m-1", "ok": True})
    page(app, lambda q: q["replyText"] == "")


def test_banner_follows_the_list_and_the_clock(ui):
    app = ui().ready()
    start, end = NOW + 3600, NOW + 7200
    maint = notice("mx", "maintenance", starts_at=start, ends_at=end, title="Upgrade", read_seq=1,
                   posts=[post(1)])
    inc = notice("ix", "incident", title="Outage", read_seq=1, posts=[post(1)])
    show(app, [notice("info", read_seq=1, posts=[post(1)]), maint, inc], unread=0)
    b = app.wait_settled_probe("notice-banner", lambda b: b["id"] == "mx")
    when = datetime.datetime.fromtimestamp(start)
    assert b["text"].startswith("Maintenance on ") and b["text"].endswith(" · Upgrade (+1 more)")
    assert str(when.day) in b["text"] and not b["incident"]

    app.click(b["details"])
    p = page(app, lambda p: p["current"] == "mx")
    assert p["title"] == "Upgrade"
    nav = app.wait_probe("notices-nav", lambda n: n["page"] == 8)
    assert nav["at"] is not None

    # Time passes, the list stays: under way at the start, gone after the end.
    app.cmd(f"setTestClock {start + 60}")
    app.wait_probe("notice-banner", lambda b: b["text"] == "Maintenance under way · Upgrade (+1 more)")
    app.cmd(f"setTestClock {end + 60}")
    b = app.wait_probe("notice-banner", lambda b: b["id"] == "ix")
    assert b["text"] == "Incident · Outage" and b["incident"]
    show(app, [maint], unread=0)
    app.cmd(f"setTestClock {start - 60}")
    app.wait_probe("notice-banner", lambda b: b["id"] == "mx" and b["text"].startswith("Maintenance on "),
                   after=len(app.probes("notice-banner")))
    app.cmd(f"setTestClock {end + 1}")
    later(app, "notices-page")
    n = len(app.probes("notice-banner"))
    later(app, "notices-page", 4)
    assert len(app.probes("notice-banner")) == n, "the banner still shows after the end"


@pytest.mark.parametrize("scheme,lang", [("light", "en_CA.UTF-8"), ("dark", "en_CA.UTF-8"),
                                         ("light", "fr_CA.UTF-8")])
def test_screenshots(ui, artifact, scheme, lang):
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme}, lang=lang).ready()
    inc = notice("inc", "incident", title={"en": "Calls to some mobile numbers fail",
                                           "fr": "Des appels vers des mobiles échouent"},
                 logs="asked", replies=True, starts_at=NOW - 5400,
                 posts=[post(1, text="We are looking into failed calls to some mobile numbers.\n"
                                     "Calls to landlines work."),
                        post(2, "me", "Same here since this morning, from both lines."),
                        post(3, text="Could you send us the logs of the phone? <b>Thanks</b>"),
                        post(4, "u-3", "Also seen at the front desk.", name="Dana <i>Roy</i>"),
                        post(5, "me", "", logs="declined")], read_seq=1)
    maint = notice("mt", "maintenance", title="Night upgrade", starts_at=NOW + 86400 * 2,
                   ends_at=NOW + 86400 * 2 + 7200, posts=[post(1)], read_seq=1)
    closed = notice("old", "info", "closed", title="New voicemail greetings", posts=[post(1)], read_seq=1)
    show(app, [inc, maint, closed, notice("line", "line", posts=[post(1, text="Your number moves")])])
    page_probe = open_page(app, lambda p: p["current"] == "inc" and p["send"] is not None and p["atEnd"])
    app.click(page_probe["reply"])
    app.xdotool("type", "--delay", "20", "It works again")
    page(app, lambda q: q["replyText"] == "It works again")
    banner = app.wait_settled_probe("notice-banner", lambda b: b["id"] == "inc")
    check_shot(app, artifact(f"notices-page-{scheme}-{lang[:2]}.png"), [banner], scheme=scheme)
