"""The messages page over the stand-in core: scripted chat and text lists,
the filters, the search, new conversations, the other companies and the
peer details; probes, xdotool clicks and typing, screenshots."""
import subprocess
import time

import pytest

from harness.procs import wait_until
from harness.uibench import OtherClient
from shot_checks import check_shot

RAIL = 76
ME, OTHER_ME = "ext:acme/201", "ext:acme/202"
OFFICE, SHOP = "5145559999", "4385550000"
NOW = time.time()
MARKUP = "<img src=x><b>x</b>"

PARTNERS = [
    {"company": "c1", "name": "Bolt Freight", "entries": [
        {"name": "Émilie Roy", "extension": "7001", "address": "ext:bolt/7001"},
        {"name": "Marc Ouellet", "extension": "310", "address": "ext:bolt/310"}]},
    {"company": "c2", "name": "Cedar Labs", "entries": [
        {"name": "8800", "extension": "8800", "address": "ext:cedar/8800"}]},
]


def chat_conv(cid, peer, as_, body, ago, unread=0, mine=False, title="", read_seq=0):
    return {"id": cid, "kind": "direct", "peer": peer, "as": as_, "title": title,
            "last": {"body": body, "mine": mine}, "last_at": NOW - ago, "unread": unread,
            "members": [{"address": peer, "read_seq": read_seq}, {"address": as_, "read_seq": 999}]}


def sms_conv(did, remote, body, ago, unread=0, out=False):
    return {"id": f"sms:{did}/{remote}", "did": did, "remote": remote,
            "last": {"body": body, "out": out}, "last_at": NOW - ago, "unread": unread}


CHATS = [
    chat_conv("c-ann", "ext:acme/203", ME, "see you\n\n  at   noon", 60, unread=1, title="Ann Lee",
              read_seq=4),
    chat_conv("c-bob", "ext:acme/204", OTHER_ME, "ok", 3600, mine=True, title="Bob Ray"),
    chat_conv("c-markup", "ext:acme/205", ME, MARKUP, 7200, title=MARKUP),
]
TEXTS = [
    sms_conv(OFFICE, "15145550199", "Parcel at the door", 120, unread=1),
    sms_conv(OFFICE, "15145550177", "Call me back", 240, unread=1),
    sms_conv(SHOP, "14385550123", "Thanks!", 10000, out=True),
]


def script(app, chat=True, sms=True, chats=CHATS, texts=TEXTS, calllog=()):
    app.reply("chat.list", {"data": {"enabled": chat, "files": True, "me": ME, "mine": [ME, OTHER_ME],
                                     "partners": PARTNERS, "conversations": list(chats),
                                     "unread": sum(c["unread"] for c in chats)}})
    app.reply("sms.state", {"data": {"enabled": sms, "mailboxes": [
        {"did": OFFICE, "label": "Office", "can_send": True}, {"did": SHOP, "can_send": True}] if sms else []}})
    app.reply("sms.list", {"data": {"conversations": list(texts) if sms else [],
                                    "unread": sum(t["unread"] for t in texts)}})
    app.reply("calllog.list", {"data": {"enabled": True, "older": False, "device": "dev-this",
                                        "entries": list(calllog)}})
    for ev in ("chat.changed", "sms.changed", "calllog.changed"):
        app.emit({"ev": ev})


def page(app, pred=lambda p: True, timeout=10.0):
    """The page's state from two equal probes written from now on."""
    start = len(app.probes("sms"))

    def find():
        ps = app.probes("sms")[start:]
        for a, b in zip(ps, ps[1:]):
            if a == b and b["page"] is not None and pred(b["page"]):
                return b["page"]
        return None
    try:
        return wait_until(find, timeout=timeout, interval=0.05, what="settled page probe")
    except TimeoutError as e:
        # What the page last showed, to tell a slow page from a wrong one.
        ps = app.probes("sms")[start:]
        last = ps[-1]["page"] if ps else None
        rows = last.get("rows") if isinstance(last, dict) else None
        raise TimeoutError(f"{e}; {len(ps)} probes, the last rows: {rows}") from None


def settled(app, name, pred, timeout=10.0):
    """Two equal probes of that name written from now on, fulfilling pred."""
    start = len(app.probes(name))

    def find():
        ps = app.probes(name)[start:]
        return next((b for a, b in zip(ps, ps[1:]) if a == b and pred(b)), None)
    return wait_until(find, timeout=timeout, interval=0.05, what=f"settled probe {name}")


def click_until(app, where, done, tries=3):
    """Clicks where the latest settled probe says until done() holds: a click
    sent while the window is still being laid out may land beside it."""
    for i in range(tries):
        app.click(where())
        try:
            return wait_until(done, timeout=3, interval=0.05, what="the click's effect")
        except TimeoutError:
            if i == tries - 1:
                raise


def go_to_page(app):
    click_until(app, lambda: settled(app, "sms", lambda p: p["messagesNav"] is not None)["messagesNav"],
                lambda: app.probes("sms")[-1]["page"] is not None)


def open_first(app, conversations, opened):
    """Opens the first row of a list of that many rows."""
    click_until(app, lambda: settled(app, "chat", lambda c: c["conversations"] == conversations
                                     and c["first"] is not None)["first"],
                lambda: app.probes("chat")[-1]["open"] == opened)


def open_page(app, pred=lambda p: True, **kw):
    script(app, **kw)
    go_to_page(app)
    return page(app, pred)


def type_text(app, text):
    app.xdotool("windowfocus", "--sync", app.window_id())
    subprocess.run(["xdotool", "type", "--delay", "40", text], env=dict(app.env, LC_ALL="C.UTF-8"),
                   capture_output=True, timeout=20, check=True)


def sent(app, cmd, pred=lambda c: True):
    return [c for c in app.commands() if c.get("cmd") == cmd and pred(c)]


def chip(p, label):
    return next(at for text, at in p["chips"] if text == label)


def test_chips_filters_badges_and_mark_all(ui):
    app = ui().ready()
    p = open_page(app, lambda p: len(p["convs"]) == 6)
    assert [c[0] for c in p["chips"]] == ["All", "Extensions", "Office (2)", "(438) 555-0000"]
    # Newest first, chats and texts together; the markup name stays text.
    assert p["convs"] == ["Ann Lee", "(514) 555-0199", "(514) 555-0177", "Bob Ray", MARKUP, "(438) 555-0123"]
    assert p["markAll"][0] == "Mark all as read (2)" and p["mineBox"][0] == "All my extensions"
    assert p["empty"] is None and p["searchMax"] == 127

    app.click(chip(p, "Office (2)"))
    p = page(app, lambda p: p["convs"] == ["(514) 555-0199", "(514) 555-0177"])
    assert p["markAll"][0] == "Mark all as read (2)"
    app.click(p["markAll"][1])
    wait_until(lambda: len(sent(app, "sms.read")) >= 2, what="two read requests")
    assert sorted(c["conversation"] for c in sent(app, "sms.read")) == [
        f"sms:{OFFICE}/15145550177", f"sms:{OFFICE}/15145550199"]

    app.click(chip(p, "(438) 555-0000"))
    p = page(app, lambda p: p["convs"] == ["(438) 555-0123"])
    assert p["markAll"] is None, "no unread text in that mailbox"
    app.click(chip(p, "Extensions"))
    p = page(app, lambda p: p["convs"] == ["Ann Lee", "Bob Ray", MARKUP])
    assert p["markAll"] is None
    app.click(chip(p, "All"))
    page(app, lambda p: len(p["convs"]) == 6)

    # Counts follow the lists: one text read leaves "Office (1)".
    texts = [dict(TEXTS[0], unread=0)] + TEXTS[1:]
    app.reply("sms.list", {"data": {"conversations": texts, "unread": 1}})
    app.emit({"ev": "sms.changed"})
    p = page(app, lambda p: p["chips"][2][0] == "Office (1)")
    assert p["markAll"][0] == "Mark all as read (1)"


def test_a_mailbox_chip_gone_returns_to_all(ui):
    app = ui().ready()
    p = open_page(app, lambda p: len(p["convs"]) == 6)
    app.click(chip(p, "Office (2)"))
    page(app, lambda p: len(p["convs"]) == 2)
    # The mailbox leaves the account: the page goes back to "All".
    app.reply("sms.state", {"data": {"enabled": True, "mailboxes": [{"did": SHOP, "can_send": True}]}})
    app.emit({"ev": "sms.changed"})
    p = wait_until(lambda: next((q for q in app.probes("sms")[::-1] if q["shown"] == ""), None),
                   what="filter back to all")
    app.click(chip(page(app, lambda p: len(p["chips"]) == 3), "Extensions"))
    page(app, lambda p: len(p["convs"]) == 3)
    # Texts turned off with a chip on: the chips go and the chats stay listed.
    app.click(chip(page(app, lambda p: True), "(438) 555-0000"))
    page(app, lambda p: p["convs"] == ["(438) 555-0123"])
    app.reply("sms.state", {"data": {"enabled": False, "mailboxes": []}})
    app.reply("sms.list", {"data": {"conversations": [], "unread": 0}})
    app.emit({"ev": "sms.changed"})
    p = page(app, lambda p: p["convs"] == ["Ann Lee", "Bob Ray", MARKUP])
    assert p["chips"] == [] or all(at is None for _, at in p["chips"])


def test_read_requests_follow_the_page_being_shown(ui):
    app = ui().ready()
    open_page(app, lambda p: len(p["convs"]) == 6)
    open_first(app, 6, "c-ann")
    wait_until(lambda: sent(app, "chat.read"), what="read on open")
    # Away from the page nothing is marked; coming back marks once.
    click_until(app, lambda: settled(app, "history-nav", lambda h: h["at"] is not None)["at"],
                lambda: app.probes("sms")[-1]["page"] is None)
    before = len(sent(app, "chat.read"))
    app.emit({"ev": "chat.changed"})
    app.wait_command("chat.list", lambda c: True)
    time.sleep(0.5)
    assert len(sent(app, "chat.read")) == before, "hidden page marks nothing"
    go_to_page(app)
    wait_until(lambda: len(sent(app, "chat.read")) == before + 1, what="one read on return")
    # A placeholder is never marked.
    newto = page(app)["newTo"]
    app.click(newto)
    type_text(app, "209")
    app.keys("Return")
    app.wait_probe("sms", lambda q: q["open"] == "new:ext:acme/209")
    app.emit({"ev": "chat.changed"})
    time.sleep(0.5)
    assert not sent(app, "chat.read", lambda c: c["conversation"].startswith("new:"))


def test_no_read_while_the_window_is_inactive(ui, tmp_path, screen):
    app = ui().ready()
    open_page(app, lambda p: len(p["convs"]) == 6)
    app.reply("chat.messages", {"data": {"messages": [
        {"id": "m1", "seq": 1, "body": "see you", "mine": False, "created_at": NOW - 60}]}})
    open_first(app, 6, "c-ann")
    wait_until(lambda: sent(app, "chat.read"), what="read on open")
    before = len(sent(app, "chat.read"))
    other = OtherClient(tmp_path, screen)
    try:
        app.wait_probe("notices-nav", lambda p: not p["active"], after=len(app.probes("notices-nav")))
        # A message arrives in the open conversation of the page on screen.
        app.reply("chat.messages", {"data": {"messages": [
            {"id": "m1", "seq": 1, "body": "see you", "mine": False, "created_at": NOW - 60},
            {"id": "m2", "seq": 2, "body": "still there?", "mine": False, "created_at": NOW - 5}]}})
        script(app, chats=[dict(CHATS[0], unread=2, last={"body": "still there?", "mine": False})] + CHATS[1:])
        app.wait_probe("chat", lambda c: c["bodies"][-1:] == ["still there?"], after=len(app.probes("chat")))
        time.sleep(0.5)
        assert len(sent(app, "chat.read")) == before, "nothing is read while the window is inactive"
        # Back to the program's window: the open conversation is read at once.
        app.xdotool("windowfocus", "--sync", app.window_id())
        wait_until(lambda: len(sent(app, "chat.read")) == before + 1, what="read on activation")
        assert sent(app, "chat.read")[-1]["conversation"] == "c-ann"
    finally:
        other.stop()


def test_search_debounce_modes_and_hits(ui):
    app = ui().ready()
    p = open_page(app, lambda p: len(p["convs"]) == 6)
    app.click(p["search"])
    type_text(app, "5")
    p = page(app, lambda p: p["searchText"] == "5")
    wait_until(lambda: sent(app, "sms.search"), what="short search")
    assert sent(app, "sms.search")[-1]["q"] == "" and p["heading"] is None
    p = page(app, lambda p: p["newTo"] is None)
    type_text(app, "55")
    app.wait_command("sms.search", lambda c: c["q"] == "555")
    time.sleep(0.4)
    assert [c["q"] for c in sent(app, "sms.search")] == ["", "555"], "one search after the last key"
    p = page(app, lambda p: p["heading"] == "Searching the texts…")
    assert p["found"] == []
    # An answer for an older search is dropped; the current one fills the list.
    app.emit({"ev": "sms.found", "q": "55", "done": True, "results": [
        {"id": "old", "conversation": f"sms:{OFFICE}/15145550199", "snippet": "old", "created_at": NOW}]})
    hit = {"id": "m7", "conversation": f"sms:{OFFICE}/15145550199", "snippet": "call 555 <now> & later",
           "created_at": NOW - 30, "out": False}
    app.emit({"ev": "sms.found", "q": "555", "done": True, "results": [
        hit, {"id": "m8", "conversation": f"sms:{SHOP}/14385550123", "snippet": "Émile wrote",
              "created_at": NOW - 10}]})
    p = page(app, lambda p: p["found"] and len(p["found"]) == 2)
    assert p["heading"] == "In the texts"
    assert [h["snippet"] for h in p["found"]] == ["Émile wrote", "call 555 <now> & later"]
    assert p["convs"] == ["(514) 555-0199", "(514) 555-0177", "(438) 555-0123"]
    app.reply("sms.messages", {"data": {"messages": [{"id": "m1", "body": "x", "created_at": NOW}],
                                        "more": True}})
    app.reply("sms.more", {"events": [{"ev": "sms.changed"}], "data": {}})
    app.click(p["found"][1]["at"])
    app.wait_command("sms.messages", lambda c: c["conversation"] == hit["conversation"])
    wait_until(lambda: len(sent(app, "sms.more")) >= 1, what="older messages asked for")
    app.wait_probe("sms", lambda q: q["open"] == hit["conversation"])

    # Escape brings back the full list and the new-conversation row.
    app.click(p["search"])
    app.keys("Escape")
    p = page(app, lambda p: len(p["convs"]) == 6 and p["newTo"] is not None)
    assert p["heading"] is None and p["found"] is None


def test_a_long_search_is_cut_and_nothing_found_texts(ui):
    app = ui().ready()
    p = open_page(app, lambda p: len(p["convs"]) == 3, sms=False)
    assert p["chips"] == [] or all(at is None for _, at in p["chips"])
    app.click(p["search"])
    type_text(app, "zq")
    p = page(app, lambda p: p["empty"] == "No conversation found")
    assert p["heading"] is None and p["found"] is None, "texts off: no texts searched"
    app.keys("Escape")
    page(app, lambda p: len(p["convs"]) == 3)
    app.click(p["search"])
    subprocess.run(["xdotool", "type", "--delay", "2", "a" * 130], env=app.env, timeout=30, check=True)
    assert len(page(app, lambda p: len(p["searchText"]) >= 127)["searchText"]) == 127


@pytest.mark.parametrize("sms,chat,typed,opened", [
    (True, True, "(514) 555-0142", "smsnew:15145550142"),
    (True, True, "514 555 0199", f"sms:{OFFICE}/15145550199"),
    (True, True, "+1 438 555 0111", "smsnew:14385550111"),
    (True, True, "201", "new:ext:acme/201"),
    (False, True, "5145550188", "new:ext:acme/5145550188"),
    (True, False, "555-01", None),
])
def test_new_conversation(ui, sms, chat, typed, opened):
    app = ui().ready()
    p = open_page(app, lambda p: p["newTo"] is not None and len(p["convs"]) > 0, sms=sms, chat=chat)
    app.click(p["newTo"])
    type_text(app, typed)
    p = page(app, lambda p: p["newToText"] == typed)
    assert p["newEnabled"]
    app.keys("Return")
    page(app, lambda p: p["newToText"] == "")
    if opened:
        app.wait_probe("sms", lambda q: q["open"] == opened)
    else:
        time.sleep(0.5)
        assert app.probes("sms")[-1]["open"] == ""


def test_no_digit_starts_nothing(ui):
    app = ui().ready()
    p = open_page(app, lambda p: p["newTo"] is not None)
    app.click(p["newTo"])
    type_text(app, "(-)*x")
    p = page(app, lambda p: p["newToText"] == "(-)*")
    assert not p["newEnabled"], "letters are refused and signs alone do not start"
    app.keys("Return")
    app.click(p["newButton"])
    time.sleep(0.5)
    assert app.probes("sms")[-1]["open"] == "" and page(app)["newToText"] == "(-)*"


def test_other_companies(ui):
    app = ui().ready()
    p = open_page(app, lambda p: p["partners"]["button"] is not None)
    app.click(p["partners"]["button"])
    p = page(app, lambda p: len(p["partners"]["entries"]) == 3)
    assert [e["text"] for e in p["partners"]["entries"]] == [
        "Émilie Roy  ·  7001", "Marc Ouellet  ·  310", "8800"]
    type_text(app, "700")
    p = page(app, lambda p: [e["text"] for e in p["partners"]["entries"]] == ["Émilie Roy  ·  7001"])
    app.keys("Return")
    app.wait_probe("sms", lambda q: q["open"] == "new:ext:bolt/7001")
    p = page(app, lambda p: p["partners"]["entries"] == [])
    # Reopened: the search is empty and everybody is listed; a click opens.
    app.click(p["partners"]["button"])
    p = page(app, lambda p: len(p["partners"]["entries"]) == 3)
    app.click(p["partners"]["entries"][2]["at"])
    app.wait_probe("sms", lambda q: q["open"] == "new:ext:cedar/8800")


HISTORY = [
    {"id": "h1", "call": "k1", "number": "5145550199", "name": "", "dir": "in", "outcome": "answered",
     "at": int((NOW - 600) * 1000), "talk_s": 75, "account": "second"},
    {"id": "h2", "call": "k2", "number": "1 (514) 555-0199", "name": "", "dir": "in", "outcome": "missed",
     "at": int((NOW - 900) * 1000), "talk_s": 0, "account": "manual"},
    {"id": "h3", "call": "k3", "number": "5145550100", "name": "", "dir": "out", "outcome": "answered",
     "at": int((NOW - 950) * 1000), "talk_s": 5, "account": "manual"},
]


def resize(app, page_width, height=700):
    app.xdotool("windowsize", "--sync", app.window_id(), str(page_width + RAIL), str(height))


def test_peer_details(ui):
    app = ui().ready()
    for account in ("manual", "second"):
        app.emit({"ev": "account.state", "account": account, "state": "registered"})
    p = open_page(app, lambda p: len(p["convs"]) == 6, calllog=HISTORY)
    resize(app, 960)
    open_first(app, 6, "c-ann")
    # The first row is the chat with Ann: no contact button for a colleague.
    p = page(app, lambda p: p["details"] is not None and p["details"]["number"] == "203")
    assert p["contact"] is None and p["detailCalls"] == []
    p = open_text(app)
    assert p["details"]["number"] == "5145550199"
    assert p["details"]["pretty"] == "(514) 555-0199" and p["contactText"] == "Add to contacts"
    assert p["detailCalls"][:2] == [
        dict(p["detailCalls"][0], length="1:15", missed=False), dict(p["detailCalls"][1], length="Missed",
                                                                     missed=True)]
    assert len(p["detailCalls"]) == 2
    app.click(p["call"])
    assert app.wait_command("caller_id.suggest", lambda c: c.get("to") == "5145550199")["account"] == "second"
    resize(app, 959)
    page(app, lambda p: p["details"] is None and p["call"] is None)
    resize(app, 960)
    p = page(app, lambda p: p["details"] is not None)
    app.click(p["contact"])
    page(app, lambda p: p["editor"])


def open_text(app):
    # The Office chip's first text: (514) 555-0199.
    app.click(chip(page(app), "Office (2)"))
    open_first(app, 2, f"sms:{OFFICE}/15145550199")
    return page(app, lambda p: p["open"] == f"sms:{OFFICE}/15145550199")


@pytest.mark.parametrize("width,height", [(1280, 800), (900, 700)])
def test_screenshots(ui, artifact, width, height):
    app = ui().ready()
    p = open_page(app, lambda p: len(p["convs"]) == 6, calllog=HISTORY)
    app.xdotool("windowsize", "--sync", app.window_id(), str(width), str(height))

    def shot(name, *probes):
        check_shot(app, artifact(f"messages-{name}-{width}x{height}.png"), probes)

    open_text(app)
    shot("list")
    app.click(chip(page(app), "All"))
    p = page(app, lambda p: len(p["convs"]) == 6)
    app.click(p["search"])
    type_text(app, "555")
    app.wait_command("sms.search", lambda c: c["q"] == "555")
    app.emit({"ev": "sms.found", "q": "555", "done": True, "results": [
        {"id": "m7", "conversation": f"sms:{OFFICE}/15145550199", "snippet": "call 555 <b>now</b> & later",
         "created_at": NOW - 30, "out": True},
        {"id": "m8", "conversation": f"sms:{SHOP}/14385550123", "snippet": "Émile: 555 " + MARKUP,
         "created_at": NOW - 3000}]})
    page(app, lambda p: p["found"] and len(p["found"]) == 2)
    shot("search")
    app.keys("Escape")
    p = page(app, lambda p: p["partners"]["button"] is not None and p["newTo"] is not None)
    app.click(p["partners"]["button"])
    page(app, lambda p: len(p["partners"]["entries"]) == 3)
    shot("partners")
