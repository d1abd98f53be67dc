"""The window at its smallest size with a call up, in French on the dark
theme and in English on the light one: on the rail and on every page
nothing is drawn over anything else, no control is cut and every control
is within reach (the pages get the width the calls column leaves them).
Screenshots of each page are kept, with the English texts left on the
French pages."""
import datetime
import json
import time

import pytest

import test_history
import test_messages
import test_voicemail_page
from test_settings_page import entry
from user_checks import assert_laid_out, drawn_faults, english_texts, same_place, window_shot

MIN_W, MIN_H = 760, 560
PAGES = {0: "dialer", 1: "contacts", 2: "history", 3: "settings", 4: "diagnostics", 5: "voicemail", 6: "keys",
         7: "messages", 8: "notices"}
NOTICE = {"id": "n1", "kind": "info", "status": "open", "created_at": time.time() - 600, "read_seq": 0,
          "posts": [{"seq": 1, "from": "orvane", "text": "Maintenance tonight", "at": time.time() - 600}]}

# A caller known by a SIP name only, who is no contact.
BOB = {"id": "e7", "call": "c7", "number": "bob", "name": "", "dir": "in", "outcome": "answered",
       "at": test_history.ms(test_history.day(-2, 8)), "talk_s": 40, "account": "manual"}
# A call to a number of 30 digits (an international number with a long
# extension dialled after it), and one from a caller with a name of 40
# characters: the longest a row names whole where it has the room.
LONG = [{"id": "e8", "call": "c8", "number": "011441234567890123456789012345", "name": "", "dir": "out",
         "outcome": "answered", "at": test_history.ms(test_history.day(-3, 11)), "talk_s": 12, "account": "manual"},
        {"id": "e9", "call": "c9", "number": "5145550109", "name": "Alexandrine Beauchemin-Létourneau Giroux",
         "dir": "in", "outcome": "answered", "at": test_history.ms(test_history.day(-3, 9)), "talk_s": 95,
         "account": "manual"}]


def busy_window(ui, lang, scheme, env=None):
    """A window with every rail entry, a forwarding banner, history, chats
    and texts, and an established call, at its smallest size."""
    app = ui(lang=lang, env={"ORKIV_COLOR_SCHEME": scheme, **(env or {})}).ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    app.emit({"ev": "voicemail.state", "account": "manual", "new": 2, "old": 1})
    app.emit({"ev": "forward.state", "account": "manual", "mode": "external", "to": "5145551234", "confirm": False})
    test_messages.script(app, calllog=test_history.entries() + [BOB] + LONG)
    app.emit({"ev": "notices.changed", "notices": [NOTICE], "unread": 1})
    # A new message from a caller with a name (bold, with its pill) and a
    # greeting, and the do-not-disturb schedule with all its rows.
    yesterday = test_voicemail_page.iso(datetime.datetime.now() - datetime.timedelta(days=1))
    test_voicemail_page.serve(app, [test_voicemail_page.msg("m1", name="Ana Roy-Tremblay"),
                                    test_voicemail_page.msg("m2", name="", number="4385550111", read=True,
                                                            saved=True, received=yesterday)],
                              slots=[{"slot": 1, "duration_ms": 9000, "recorded_at": yesterday}], active=1)
    app.emit({"ev": "settings.changed", "settings": {"dnd.mode": entry("schedule")}})
    app.emit({"ev": "call.state", "call": "c1", "state": "established", "dir": "out", "account": "manual",
              "peer": "sip:5145550142@pbx.example", "peer_name": "Ann Lee"})
    app.wait_settled_probe("calls-panel", lambda p: p.get("count", 1) >= 1)
    app.xdotool("windowsize", "--sync", app.window_id(), str(round(MIN_W * app.scale)), str(round(MIN_H * app.scale)))
    return app


def voicemail_number_cut(shot):
    """The voicemail caller known by a number only, cut although its card
    has the room for it beside the buttons, at the smallest size."""
    found = [t for t in shot["texts"] if t["text"] == "(438) 555-0111"]
    if not found:
        return ["voicemail: the caller (438) 555-0111 is not shown"]
    return [f"voicemail: the caller {t['text']} cut: {t['rect']}" for t in found if t.get("truncated")]


def show_page(app, page):
    before = len(app.probes("window-pages"))
    app.cmd(f"page {page}")
    app.wait_probe("window-pages", lambda p: p["page"] == page, after=before)
    time.sleep(0.6)


def settled_shot(app, keep, size=(MIN_W, MIN_H)):
    """A picture taken once the window has that size and the layout stopped
    moving (two pictures in a row report the same texts, the call's timer
    aside)."""
    last = None
    for _ in range(10):
        shot = window_shot(app)
        if shot["size"] == list(size) and last is not None and same_place(shot, last):
            return window_shot(app, keep=keep)
        last = shot
        time.sleep(0.3)
    raise AssertionError("the window never settled at its smallest size")


def scrolled_shots(app, keep=None):
    """Pictures of a long page from the top down, one wheel stretch apart,
    until its end: a stretch that moves no text (the call's ticking timer
    aside). keep(i) names where the i-th is kept."""
    out = []
    last = window_shot(app)
    for _ in range(30):
        app.xdotool("mousemove", "--window", app.window_id(), str(round(260 * app.scale)),
                    str(round(380 * app.scale)), "click", "--repeat", "3", "--delay", "30", "5")
        time.sleep(0.4)
        shot = window_shot(app, keep=keep(len(out) + 1) if keep else None)
        if same_place(shot, last):
            return out
        out.append(shot)
        last = shot
    raise AssertionError("the page never reached its end")


def revealed_shot(app, probe, key, keep, size=(MIN_W, MIN_H), band=(60, 60)):
    """A settled picture once the control a page probe reports as `key` is
    scrolled into view, at least band[0] px below the window's top and
    band[1] px above its bottom, the wheel turned over the page (beside the
    rail, not over the calls column)."""
    top, bottom = band[0], size[1] - band[1]
    for _ in range(60):
        y = app.newest_settled_probe(probe, lambda q: q.get(key) is not None)[key][1]
        if top < y < bottom:
            return settled_shot(app, keep, size)
        before = len(app.probes(probe))
        app.xdotool("mousemove", "--window", app.window_id(), str(round(260 * app.scale)),
                    str(round(size[1] // 2 * app.scale)), "click", "5" if y >= bottom else "4")
        app.wait_probe(probe, after=before + 2)
    raise AssertionError(f"{key} never came into view")


def page_shots(app, name, keep, size=(MIN_W, MIN_H)):
    """Pictures of every part of a page a user meets: the top, and on the
    long pages each screen down to the end and the parts named below (the
    do-not-disturb schedule and the keypad tones; the echo test; the
    greetings with a recorded draft to review)."""
    shots = [settled_shot(app, keep(""), size)]
    if name == "history":
        shots += scrolled_shots(app, lambda i: keep(f"-{i}-down"))
    if name == "settings":
        shots += scrolled_shots(app)
        shots.append(revealed_shot(app, "settings", "dnd", keep("-dnd"), size, (90, size[1] - 250)))
        shots.append(revealed_shot(app, "settings", "keypadAt", keep("-keypad"), size))
    if name == "diagnostics":
        shots += scrolled_shots(app)
        shots.append(revealed_shot(app, "diag-buttons", "quality", keep("-echo"), size, (200, 60)))
    if name == "voicemail":
        p = test_voicemail_page.settled(app, lambda p: p["count"] == 2 and len(p["rows"]) == 2)
        shots[0] = settled_shot(app, keep(""), size)
        app.click(p["greetingsTab"])
        app.emit({"ev": "voicemail.recording", "state": "ready", "duration_ms": 4200})
        test_voicemail_page.settled(app, lambda p: p["tab"] == 1 and p["saveDraft"] is not None)
        shots.append(revealed_shot(app, "voicemail-page", "saveDraft", keep("-greetings"), size))
        app.emit({"ev": "voicemail.recording", "state": "idle"})
        p = test_voicemail_page.settled(app, lambda p: p["record"] is not None)
        app.click(p["messagesTab"])
        test_voicemail_page.settled(app, lambda p: p["tab"] == 0)
    return shots


@pytest.mark.parametrize("lang,scheme", [("fr_CA.UTF-8", "dark"), ("en_US.UTF-8", "light")])
def test_every_page_at_the_smallest_size_with_a_call(ui, artifact, lang, scheme):
    app = busy_window(ui, lang, scheme)
    short = lang[:2]
    faults, english = [], {}
    for page, name in PAGES.items():
        show_page(app, page)
        shots = page_shots(app, name, lambda part: artifact(f"{name}{part}-{short}-{scheme}-760x560-call.png"))
        if name == "messages":
            # The chips fit on one row here: the next control follows that
            # row, with no empty row kept from the wider window before.
            p = test_messages.page(app, lambda p: p["markAll"] and p["chips"])
            rows = sorted({at[1] for _, at in p["chips"]})
            gap = p["markAll"][1][1] - rows[-1]
            if gap > 13 + 12 + 28:
                faults.append(f"messages: {gap} px from the chips' last row ({len(rows)} rows) to the next control")
        if name == "history":
            # Each row still names its caller, however narrow.
            shown = {t["text"] for t in shots[0]["texts"]}
            missing = {"(514) 555-0101", "Bob Jones", "(438) 555-0104"} - shown
            if missing:
                faults.append(f"history: callers not shown: {sorted(missing)}")
        if name == "voicemail":
            faults += voicemail_number_cut(shots[0])
        for i, shot in enumerate(shots):
            try:
                assert_laid_out(shot)
            except AssertionError as e:
                faults.append(f"{name} ({i} screens down): {e}")
            faults += [f"{name} ({i} screens down): {f}" for f in drawn_faults(shot)]
        english[name] = [t for shot in shots for t in english_texts(shot)]

    # A conversation opened from the list takes the page's width, with the
    # way back to the list.
    show_page(app, 7)
    now = time.time()
    app.reply("chat.messages", {"data": {"messages": [
        {"id": "m1", "seq": 1, "body": "Are you free at noon? The parcel came in this morning.", "mine": False,
         "created_at": now - 600},
        {"id": "m2", "seq": 2, "body": "On a call, back in ten minutes", "mine": True, "created_at": now - 60}]}})
    first = test_messages.settled(app, "chat", lambda c: c["first"] is not None)["first"]
    app.click(first)
    app.wait_probe("chat", lambda c: c["open"] != "", after=len(app.probes("chat")))
    shot = settled_shot(app, artifact(f"conversation-{short}-{scheme}-760x560-call.png"))
    try:
        assert_laid_out(shot)
    except AssertionError as e:
        faults.append(f"conversation: {e}")
    english["conversation"] = english_texts(shot)

    # A wider window gives the list and the conversation their columns again.
    app.xdotool("windowsize", "--sync", app.window_id(), "1200", "680")
    shot = settled_shot(app, artifact(f"conversation-{short}-{scheme}-1200x680-call.png"), size=(1200, 680))
    try:
        assert_laid_out(shot)
    except AssertionError as e:
        faults.append(f"conversation at 1200x680: {e}")

    with open(artifact(f"english-texts-{short}.json"), "w", encoding="utf-8") as f:
        json.dump({k: v for k, v in english.items()}, f, ensure_ascii=False, indent=1)
    assert not faults, "\n".join(faults)
    if short == "fr":
        left = {k: v for k, v in english.items() if v}
        assert not left, f"English on French pages: {left}"


def test_rail_entries_stay_apart_and_open_their_pages(ui, artifact):
    """At the smallest height every rail entry shows whole, and a click on
    each opens its own page (the notices entry once lay under Settings)."""
    app = busy_window(ui, "en_US.UTF-8", "light")
    shot = settled_shot(app, artifact("rail-760x560-call.png"))
    assert_laid_out(shot)
    entries = {c["name"]: c for c in shot["controls"] if c["type"].startswith("NavButton")}
    wanted = {"Keypad": 0, "Contacts": 1, "Keys": 6, "History": 2, "Messages": 7, "Orvane": 8, "Settings": 3}
    # Voicemail opens the provider's mailbox where the program has none of
    # its own: it is checked for its place only.
    assert set(wanted) | {"Voicemail"} <= set(entries), sorted(entries)
    astray = []
    for name, page in wanted.items():
        x, y, w, h = entries[name]["shown"]
        # The entry's label, low in its box, where the click went astray.
        before = len(app.probes("window-pages"))
        app.click([x + w // 2, y + h - 12])
        try:
            app.wait_probe("window-pages", lambda p: p["page"] == page, after=before, timeout=3)
        except TimeoutError:
            astray.append((name, app.probes("window-pages")[-1]["page"]))
    assert not astray, f"entries that opened another page: {astray}"
