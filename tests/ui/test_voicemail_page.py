"""The voicemail page over the stand-in core and the real voicemail store:
scripted "voicemail." events, the page's probe, xdotool clicks, drags and
keys, and screenshots of the playing card, the draft rows and the greetings."""
import datetime

import pytest

from harness.procs import wait_until
from shot_checks import check_shot

PAGE = "voicemail-page"


def iso(dt):
    return dt.astimezone().isoformat()


def msg(ident, line=1, name="Ana Roy", number="5145550100", read=False, saved=False, duration_ms=43000,
        received=None):
    frm = {"name": name, "number": number}
    return {"id": ident, "line": line, "from": frm, "received_at": received or iso(datetime.datetime.now()),
            "duration_ms": duration_ms, "read": read, "saved": saved}


def serve(app, messages, slots=(), active=None, name=None, list_result=None):
    """Every list request answers with these messages, every greetings
    request with these slots; the first list makes the store available."""
    listing = {"ev": "voicemail.messages", "messages": list(messages), "tag": "page"}
    greetings = {"ev": "voicemail.greetings", "slots": list(slots), "active_slot": active, "name": name,
                 "max_seconds": 120, "tag": "page"}
    app.reply("voicemail.list", list_result or {"events": [listing]})
    app.reply("voicemail.greetings", {"events": [greetings]})
    app.emit(listing)
    app.emit({"ev": "voicemail.state", "account": "manual", "new": 1, "old": 0})


def lines(app, *pairs):
    """Registers lines as (account, mailbox line) pairs."""
    for account, line in pairs:
        ev = {"ev": "account.state", "account": account, "state": "registered"}
        if line:
            ev["line"] = line
        app.emit(ev)


def settled(app, pred, timeout=10.0):
    """The first of two equal page probes from now on that fulfils pred: a
    state from before the call never answers, nor a layout still moving."""
    start = len(app.probes(PAGE))

    def find():
        ps = app.probes(PAGE)[start:]
        return next((b for a, b in zip(ps, ps[1:]) if a == b and pred(b)), None)
    return wait_until(find, timeout=timeout, interval=0.05, what="settled voicemail page")


def open_page(app, pred=lambda p: True):
    nav = app.wait_probe("voicemail", lambda p: p["nav"] is not None)
    app.click(nav["nav"])
    return settled(app, pred)


def rows(p):
    return {r["id"]: r for r in p["rows"]}


def mark(app):
    return len(app.commands())


def sent(app, since, cmd):
    return [c for c in app.commands()[since:] if c.get("cmd") == cmd]


def keep_shot(app, path, *probes):
    """The program's own picture of its main window, kept as an artefact
    and checked (shot_checks.py)."""
    check_shot(app, path, probes)


def playback(app, ident, position, duration=43000, state="playing"):
    app.emit({"ev": "voicemail.playback", "id": ident, "state": state, "position_ms": position,
              "duration_ms": duration})


def test_play_seek_drag_keys_and_skip(ui, artifact):
    app = ui().ready()
    yesterday = iso(datetime.datetime.now() - datetime.timedelta(days=1))
    serve(app, [msg("m1"), msg("m2", name="", number="4385550111", read=True, received=yesterday)])
    p = open_page(app, lambda p: p["count"] == 2 and len(p["rows"]) == 2)
    r = rows(p)
    # Numbers read as in the history.
    assert r["m1"]["caller"] == "Ana Roy" and r["m1"]["details"].startswith("(514) 555-0100  ·  ")
    assert r["m2"]["caller"] == "(438) 555-0111" and "555-0111" not in r["m2"]["details"]
    assert r["m1"]["seek"] is None and r["m1"]["playIcon"] == "play"
    assert p["tabLabel"] == "Messages (1 new)" and p["lines"] is None and p["error"] == ""

    # Play sends the play and, for an unread message, the read mark.
    m = mark(app)
    app.click(r["m1"]["play"])
    app.wait_command("voicemail.play", lambda c: c.get("message") == "m1")
    assert app.wait_command("voicemail.mark", lambda c: c.get("message") == "m1")["read"] is True
    playback(app, "m1", 12000)
    p = settled(app, lambda p: rows(p)["m1"]["seek"] is not None)
    row = rows(p)["m1"]
    assert row["time"] == "0:12 / 0:43" and row["playIcon"] == "pause" and rows(p)["m2"]["seek"] is None
    keep_shot(app, artifact("voicemail-playing.png"))

    # A drag changes the time text and sends nothing until the release.
    x, y, w = row["seek"]
    handle = x + round(w * 12000 / 43000)
    wid = app.window_id()
    m = mark(app)
    app.xdotool("mousemove", "--window", wid, str(handle), str(y), "mousedown", "1")
    app.xdotool("mousemove", "--window", wid, str(handle + 40), str(y))
    app.xdotool("mousemove", "--window", wid, str(x + w * 3 // 4), str(y))
    dragged = app.wait_probe(PAGE, lambda p: rows(p)["m1"]["time"] not in (None, "0:12 / 0:43"),
                             after=len(app.probes(PAGE)))
    assert dragged["position"] == 12000 and not sent(app, m, "voicemail.seek")
    app.xdotool("mouseup", "1")
    seek = app.wait_command("voicemail.seek")
    assert 28000 <= seek["position_ms"] <= 36000
    assert seek["position_ms"] % 100 == 0
    p = settled(app, lambda p: p["position"] == seek["position_ms"])
    assert rows(p)["m1"]["time"].startswith(f"{seek['position_ms'] // 60000}:")

    # A keyboard move on the focused bar seeks at once, one step of 100 ms.
    m = mark(app)
    app.keys("Right")
    moved = wait_until(lambda: sent(app, m, "voicemail.seek"), what="keyboard seek")
    assert moved[0]["position_ms"] == seek["position_ms"] + 100

    # -10 near the start goes to 0; +10 near the end goes to the end.
    for at, button, target in ((4000, "back", 0), (38000, "ahead", 43000)):
        playback(app, "m1", at)
        settled(app, lambda p: p["position"] == at)
        m = mark(app)
        app.click(row[button])
        skipped = wait_until(lambda: sent(app, m, "voicemail.seek"), what="skip " + button)
        assert skipped[0]["position_ms"] == target

    # The play button of the playing message pauses; a second message starts.
    m = mark(app)
    app.click(row["play"])
    app.wait_command("voicemail.pause")
    playback(app, "m1", 38000, state="paused")
    p = settled(app, lambda p: p["paused"])
    assert rows(p)["m1"]["playIcon"] == "play" and rows(p)["m1"]["seek"] is not None
    app.click(rows(p)["m2"]["play"])
    app.wait_command("voicemail.play", lambda c: c.get("message") == "m2")
    assert [c for c in sent(app, m, "voicemail.mark")] == []
    playback(app, "m2", 0, duration=8000)
    p = settled(app, lambda p: p["playing"] == "m2")
    assert rows(p)["m1"]["seek"] is None and rows(p)["m2"]["time"] == "0:00 / 0:08"


def test_delete_keep_call_back_and_unknown_caller(ui):
    app = ui().ready()
    lines(app, ("manual", 0), ("home", 1), ("office", 2))
    unknown = msg("m3", name="", number="")
    bare = msg("m4", line=2)
    bare["from"] = "5145550144"
    serve(app, [msg("m1", line=2), msg("m2", line=1), unknown, bare])
    p = open_page(app, lambda p: len(p["rows"]) == 4)
    r = rows(p)
    assert r["m3"]["caller"] == "Unknown caller" and r["m3"]["callBack"] is None
    assert r["m4"]["caller"] == "(514) 555-0144" and r["m4"]["callBack"] is not None

    # The question shows in that card only; "No" sends nothing.
    m = mark(app)
    app.click(r["m1"]["del"])
    p = settled(app, lambda p: rows(p)["m1"]["confirming"])
    assert rows(p)["m1"]["confirm"] is not None and rows(p)["m1"]["callBack"] is None
    assert rows(p)["m1"]["save"] is None and rows(p)["m1"]["del"] is None
    assert not any(rows(p)[i]["confirming"] or rows(p)[i]["confirm"] for i in ("m2", "m3", "m4"))
    app.click(rows(p)["m1"]["no"])
    p = settled(app, lambda p: not rows(p)["m1"]["confirming"])
    assert rows(p)["m1"]["del"] is not None and not sent(app, m, "voicemail.delete")

    # "Yes, delete" sends the deletion; the row goes when the service says so.
    app.click(rows(p)["m1"]["del"])
    p = settled(app, lambda p: rows(p)["m1"]["confirming"])
    app.click(rows(p)["m1"]["confirm"])
    app.wait_command("voicemail.delete", lambda c: c.get("message") == "m1")
    p = settled(app, lambda p: not rows(p)["m1"]["confirming"])
    assert "m1" in rows(p)
    app.emit({"ev": "voicemail.deleted", "id": "m1"})
    p = settled(app, lambda p: "m1" not in rows(p) and len(p["rows"]) == 3)

    # Keep follows the service's answer, not the click.
    app.click(rows(p)["m2"]["save"])
    assert app.wait_command("voicemail.mark", lambda c: c.get("message") == "m2")["saved"] is True
    assert rows(app.probes(PAGE)[-1])["m2"]["saved"] is False
    app.emit({"ev": "voicemail.updated", "id": "m2", "saved": True})
    p = settled(app, lambda p: rows(p)["m2"]["saved"])
    app.click(rows(p)["m2"]["save"])
    assert app.wait_command("voicemail.mark", lambda c: c.get("message") == "m2"
                            and c.get("saved") is False)

    # Call back dials on the message's line; a bare number in `from` is the number.
    app.click(rows(p)["m2"]["callBack"])
    assert app.wait_command("caller_id.suggest", lambda c: c.get("to") == "5145550100")["account"] == "home"
    app.click(rows(p)["m4"]["callBack"])
    assert app.wait_command("caller_id.suggest", lambda c: c.get("to") == "5145550144")["account"] == "office"


def test_no_line_then_one_line(ui):
    app = ui().ready()
    serve(app, [msg("m1")])
    p = open_page(app, lambda p: p["count"] == 1)
    assert p["linePick"] is None and p["line"] == 0
    m = mark(app)
    app.click(p["callMailbox"])
    assert app.wait_command("voicemail.call").get("account") is None
    app.click(p["greetingsTab"])
    p = settled(app, lambda p: p["tab"] == 1)
    assert p["line"] == 0 and p["linePick"] is None and p["defaultChoice"] is not None
    app.click(p["messagesTab"])
    settled(app, lambda p: p["tab"] == 0)

    # With one mailbox line, Greetings chooses it; Messages keeps it.
    lines(app, ("home", 1))
    p = settled(app, lambda p: p["tab"] == 0)
    m = mark(app)
    app.click(p["greetingsTab"])
    p = settled(app, lambda p: p["tab"] == 1 and p["line"] == 1)
    assert p["linePick"] is None
    wait_until(lambda: any(c.get("line") == 1 for c in sent(app, m, "voicemail.list")), what="list of line 1")
    assert any(c.get("line") == 1 for c in sent(app, m, "voicemail.greetings"))
    app.click(p["messagesTab"])
    p = settled(app, lambda p: p["tab"] == 0)
    assert p["line"] == 1
    app.click(p["callMailbox"])
    assert app.wait_command("voicemail.call", lambda c: "account" in c)["account"] == "home"


def test_two_lines_all_lines_and_greetings(ui):
    app = ui().ready()
    lines(app, ("manual", 0), ("home", 1), ("office", 2))
    serve(app, [msg("m1", line=1), msg("m2", line=2)])
    p = open_page(app, lambda p: p["count"] == 2 and p["lines"] is not None)
    assert p["lines"] == ["All lines", "home", "office"]
    assert len(p["lines"]) == 3 and p["lineText"] == "All lines" and p["line"] == 0
    assert rows(p)["m1"]["details"].startswith(p["lines"][1] + "  ·  ")
    app.click(p["greetingsTab"])
    q = settled(app, lambda q: q["tab"] == 1 and q["line"] == 1)
    assert q["lines"] == p["lines"][1:] and q["lineText"] == p["lines"][1]
    app.click(q["messagesTab"])
    q = settled(app, lambda q: q["tab"] == 0)
    assert q["line"] == 1 and q["lines"] == p["lines"] and q["lineText"] == p["lines"][1]

    # The list offers "All lines" on Messages: choosing it lists every line again.
    m = mark(app)
    app.click(q["linePick"])
    app.keys("Up")
    app.keys("Return")
    q = settled(app, lambda q: q["line"] == 0)
    wait_until(lambda: any("line" not in c for c in sent(app, m, "voicemail.list")), what="list of all lines")


def test_refused_list_ends_the_busy_indicator(ui):
    app = ui().ready()
    serve(app, [], list_result={"ok": False, "error": "unreachable", "held": True})
    p = open_page(app, lambda p: p["busy"])
    assert p["empty"] is False and p["count"] == 0 and p["error"] == ""
    app.release("voicemail.list")
    p = settled(app, lambda p: not p["busy"])
    assert p["empty"] is True and p["error"] == "Voicemail can't be reached right now."
    # A list the service does not have shows no error line.
    app.emit({"ev": "voicemail.error", "op": "list", "code": "not_found"})
    p = settled(app, lambda p: p["error"] == "" and not p["available"])
    app.emit({"ev": "voicemail.error", "op": "play", "code": "device_error"})
    p = settled(app, lambda p: p["error"] == "Something went wrong (device_error).")


@pytest.mark.parametrize("slots,active", [([1, 2], 2), (["1", "2"], 2)], ids=["number-slots", "text-slots"])
def test_greetings_active_slot(ui, artifact, slots, active):
    app = ui().ready()
    lines(app, ("home", 1))
    serve(app, [msg("m1")], slots=[{"slot": s, "duration_ms": 5200 + 1000 * int(s),
                                    "recorded_at": "2026-11-02T14:00:00Z"} for s in slots],
          active=active, name={"duration_ms": 1500})
    p = open_page(app, lambda p: p["count"] == 1)
    app.click(p["greetingsTab"])
    p = settled(app, lambda p: p["tab"] == 1 and len(p["cards"]) == 2)
    assert [(c["slot"], c["checked"], c["bold"], c["name"]) for c in p["cards"]] == [
        ("1", False, False, "Greeting 1"), ("2", True, True, "Greeting 2")]
    assert not p["defaultChecked"] and p["name"] is not None and str(p["active"]) == "2"
    if slots[0] == 1:
        keep_shot(app, artifact("voicemail-greetings.png"))

    # A card asks for its slot as a number; the default asks for none; the answer checks.
    app.click(p["cards"][0]["radio"])
    assert app.wait_command("voicemail.greeting_active", lambda c: c.get("slot") == 1)["line"] == 1
    p = settled(app, lambda p: p["cards"][1]["checked"])
    app.click(p["defaultChoice"])
    app.wait_command("voicemail.greeting_active", lambda c: c.get("slot", 0) is None)
    app.emit({"ev": "voicemail.greetings", "slots": [{"slot": s, "duration_ms": 4000} for s in slots],
              "active_slot": None, "tag": "page"})
    p = settled(app, lambda p: p["defaultChecked"])
    assert not any(c["checked"] or c["bold"] for c in p["cards"])

    # Listen and delete use the slot's text.
    app.click(p["cards"][1]["play"])
    app.wait_command("voicemail.greeting_play", lambda c: c.get("slot") == "2")
    app.click(p["cards"][0]["del"])
    app.wait_command("voicemail.greeting_delete", lambda c: c.get("slot") == "1")


def test_draft_cycle(ui, artifact):
    app = ui().ready()
    lines(app, ("home", 1))
    serve(app, [msg("m1")], slots=[{"slot": "1", "duration_ms": 6000}], active=None)
    p = open_page(app, lambda p: p["count"] == 1)
    app.click(p["greetingsTab"])
    p = settled(app, lambda p: p["tab"] == 1 and p["record"] is not None)
    assert p["stopRecord"] is None and p["saveDraft"] is None and p["draft"] == "idle"

    # Recording: the level bar at three times the level, the limit from the service.
    app.click(p["record"])
    app.wait_command("voicemail.greeting_record", lambda c: "stop" not in c)
    app.emit({"ev": "voicemail.recording", "state": "recording", "elapsed_ms": 0, "level": 0})
    app.emit({"ev": "voicemail.greetings", "slots": [{"slot": "1", "duration_ms": 6000}], "max_seconds": 90})
    app.emit({"ev": "voicemail.recording", "state": "recording", "elapsed_ms": 2400, "level": 0.2})
    p = settled(app, lambda p: p["level"] is not None and p["level"] > 0.5)
    assert p["level"] == pytest.approx(0.6) and p["recordingText"] == "Recording… 0:02 / 1:30"
    assert p["record"] is None and p["saveDraft"] is None and p["stopRecord"] is not None
    keep_shot(app, artifact("voicemail-recording.png"))
    app.emit({"ev": "voicemail.recording", "state": "recording", "elapsed_ms": 2500, "level": 0.5})
    settled(app, lambda p: p["level"] == 1)

    # Stop, then the review row: listen, save to the chosen slot.
    app.click(p["stopRecord"])
    app.wait_command("voicemail.greeting_record", lambda c: c.get("stop") is True)
    app.emit({"ev": "voicemail.recording", "state": "ready", "duration_ms": 4200})
    p = settled(app, lambda p: p["draft"] == "ready" and p["saveDraft"] is not None)
    assert p["review"] == "Ready: 0:04. Listen to it before saving." and p["listenText"] == "Listen"
    assert p["record"] is None and p["stopRecord"] is None
    keep_shot(app, artifact("voicemail-review.png"))
    app.click(p["listenDraft"])
    app.wait_command("voicemail.draft_play")
    playback(app, "draft", 500, duration=4200)
    p = settled(app, lambda p: p["listenText"] == "Stop")
    m = mark(app)
    app.click(p["saveDraft"])
    assert app.wait_command("voicemail.greeting_save") == {**sent(app, m, "voicemail.greeting_save")[0],
                                                            "slot": "1", "tag": "saved", "line": 1}
    p = settled(app, lambda p: p["draft"] == "ready")
    assert p["saveDraft"] is not None
    app.emit({"ev": "voicemail.greetings", "slots": [{"slot": "1", "duration_ms": 4200}], "tag": "saved"})
    p = settled(app, lambda p: p["draft"] == "idle" and p["record"] is not None)
    app.wait_command("voicemail.stop")

    # Nothing heard: the start row again with the reason beneath.
    app.click(p["record"])
    app.emit({"ev": "voicemail.recording", "state": "recording", "elapsed_ms": 100, "level": 0})
    app.emit({"ev": "voicemail.recording", "state": "error", "error": "silence"})
    p = settled(app, lambda p: p["draft"] == "error")
    assert p["draftError"] == "Nothing was heard. Check the microphone and try again." and p["record"]
    assert p["choose"] is not None
    # The refusals of a chosen file read the same way beneath the start row.
    for code, text in (("unsupported", "This file can't be used: choose a WAV file."),
                       ("too_long", "This greeting is too long (2 minutes at most).")):
        app.emit({"ev": "voicemail.recording", "state": "error", "error": code})
        p = settled(app, lambda p: p["draftError"] == text)
        assert p["record"] is not None and p["choose"] is not None and p["saveDraft"] is None
    # A refused start reaches the page's error line, not the draft.
    app.reply("voicemail.greeting_record", {"ok": False, "error": "busy"})
    app.click(p["record"])
    p = settled(app, lambda p: p["error"] == "Voicemail is busy: try again in a moment.")
    assert p["draft"] == "error"
