"""The calls panel and its cards over the stand-in core: scripted calls,
conferences, the microphone, statistics and park keys; probes, xdotool
clicks and screenshots."""

import pytest

from harness.procs import wait_until
from harness.uibench import same_but_clock
from shot_checks import check_shot
from user_checks import Picture, contrast, window_shot

DIRECTORY = [{"name": "Colleague 0", "number": ""}] + [
    {"name": f"Colleague {i}", "number": f"20{i}"} for i in range(1, 9)]
PERSONAL = [{"id": "p1", "name": "Colleague Personal", "phones": [{"number": "5145550177"}]}]


@pytest.fixture
def calls_app(ui):
    def start(contacts=(), directory=(), **kw):
        app = ui(**kw).ready()
        app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
        # The incoming-call window opens in a corner, away from the panel.
        app.emit({"ev": "settings.changed", "settings": {"ui.incoming_call": {"v": "window_corner", "src": "user"}}})
        if contacts:
            app.emit({"ev": "contacts.changed", "contacts": list(contacts)})
        if directory:
            app.emit({"ev": "directory.changed", "name": "Company", "entries": list(directory)})
        return app
    return start


def call(app, cid, state, number="5145550142", name="", dir="in", **extra):
    ev = {"ev": "call.state", "call": cid, "state": state, "dir": dir, "account": "manual",
          "peer": f"sip:{number}@pbx.example", "peer_name": name}
    ev.update(extra)
    app.emit(ev)


def conference(app, calls, mode="local", room="", participants=()):
    app.emit({"ev": "conference.changed", "calls": list(calls), "mode": mode, "call": room,
              "participants": list(participants)})


def settled(app, name, pred, key=None, timeout=10.0, fresh=False):
    """The newest probe of that name (of one call's card when key is given)
    that equals the one before it (the call's ticking timer aside) and
    fulfils pred; with fresh, only probes
    written from now on (positions after a layout that is under way)."""
    start = len(app.probes(name)) if fresh else 0

    def find():
        ps = [p for p in app.probes(name)[start:] if key is None or p.get("call") == key]
        for a, b in reversed(list(zip(ps[-6:], ps[-5:]))):
            if same_but_clock(a, b) and pred(b):
                return b
        return None
    return wait_until(find, timeout=timeout, interval=0.05, what=f"settled probe {name} {key or ''}")


def panel(app, pred=lambda p: True, timeout=10.0, fresh=False):
    return settled(app, "calls-panel", pred, timeout=timeout, fresh=fresh)


def card(app, cid, pred=lambda p: True, timeout=10.0, fresh=False):
    return settled(app, "call-card", pred, key=cid, timeout=timeout, fresh=fresh)


def click(app, at):
    wid = app.window_id()
    app.xdotool("windowraise", wid)
    app.click(at, window=wid)


def sent(app, cmd, pred=lambda c: True):
    return [c for c in app.commands() if c.get("cmd") == cmd and pred(c)]


def press(app, read, cmd, pred=lambda c: True, tries=3):
    """Clicks the position read() gives until the stand-in core receives
    cmd: on a busy machine a layout may move a control after the probe that
    placed the click. Gives the command."""
    before = len(sent(app, cmd, pred))
    for _ in range(tries):
        click(app, read())
        try:
            return wait_until(lambda: (sent(app, cmd, pred) + [None] * (before + 1))[before], timeout=4,
                              interval=0.05, what=cmd)
        except TimeoutError:
            continue
    raise TimeoutError(f"no {cmd} after {tries} clicks")


def toggle(app, cid, button, flag):
    """Clicks a card's button until the card's flag turns over; gives the card."""
    was = card(app, cid, lambda c: c[button] is not None, fresh=True)[flag]
    for _ in range(3):
        click(app, card(app, cid, lambda c: c[button] is not None and c[flag] == was, fresh=True)[button])
        try:
            return card(app, cid, lambda c: c[flag] != was, timeout=4)
        except TimeoutError:
            continue
    raise TimeoutError(f"{button} of {cid} did not turn {flag} over")


def shot(app, path, *probes):
    check_shot(app, path, probes)


def test_one_ringing_call_declined_and_answered(calls_app, artifact):
    app = calls_app()
    call(app, "c1", "incoming", name="Dana Lee")
    p = panel(app, lambda p: p["established"] == 0 and p["add"] is not None)
    assert p["title"] == "Calls" and p["merge"] is None and p["end"] is None
    assert p["hint"] is None and p["muted"] is None and p["room"] == []
    c = card(app, "c1", lambda c: c["decline"] is not None)
    assert c["answer"] is not None and c["hangup"] is None and c["cancel"] is None and c["hold"] is None
    assert c["title"] == "Dana Lee" and c["detail"] == "(514) 555-0142  ·  Incoming call"
    shot(app, artifact("calls-ringing.png"))
    x = press(app, lambda: card(app, "c1", lambda c: c["decline"] is not None, fresh=True)["decline"],
              "call.hangup", lambda x: x.get("call") == "c1")
    assert x["code"] == 486

    call(app, "c2", "incoming", number="5145550143")
    press(app, lambda: card(app, "c2", lambda c: c["answer"] is not None, fresh=True)["answer"],
          "call.answer", lambda x: x.get("call") == "c2")


def test_a_caller_without_a_name_is_written_as_the_history_writes_numbers(calls_app, artifact):
    app = calls_app()
    call(app, "c1", "incoming", number="+14385550199")
    c = card(app, "c1", lambda c: c["decline"] is not None)
    shot(app, artifact("call-card-number-written-as-in-history.png"))
    # The number is the title, written once, as the history writes it.
    assert c["titleText"] == "(438) 555-0199" and c["detail"] == "Incoming call"


def test_outgoing_then_established_card(calls_app):
    app = calls_app()
    call(app, "c1", "outgoing", dir="out", name="Dana Lee")
    c = card(app, "c1", lambda c: c["cancel"] is not None)
    assert c["detail"].endswith("Calling…") and c["decline"] is None and c["hangup"] is None
    call(app, "c1", "early", dir="out", name="Dana Lee")
    card(app, "c1", lambda c: c["detail"].endswith("Ringing…") and c["cancel"] is not None)
    x = press(app, lambda: card(app, "c1", lambda c: c["cancel"] is not None, fresh=True)["cancel"],
              "call.hangup", lambda x: x.get("call") == "c1")
    assert "code" not in x

    call(app, "c1", "established", dir="out", name="Dana Lee")
    c = card(app, "c1", lambda c: c["detail"] == "(514) 555-0142  ·  0:00")
    assert c["border"][0] == 2 and c["cancel"] is None and c["hangup"] is not None
    # The timer follows the panel's clock from the moment the bridge saw the call established.
    card(app, "c1", lambda c: c["detail"] == "(514) 555-0142  ·  0:05", timeout=15)


def test_hold_remote_hold_and_end_texts(calls_app):
    app = calls_app()
    app.emit({"ev": "keys.state", "placed": True, "keys": [{"slot": 1, "mode": "park", "state": "idle"}]})
    call(app, "c1", "established", name="Dana Lee")
    c = card(app, "c1", lambda c: c["park"] is not None)
    accent = c["border"][1]
    normal = c["detailColor"]
    call(app, "c1", "established", name="Dana Lee", on_hold=True)
    c = card(app, "c1", lambda c: c["held"])
    assert c["detail"].endswith("On hold") and c["detailColor"] != normal
    assert c["border"][0] == 1 and c["border"][1] != accent
    assert c["holdCaption"] == "Resume" and c["holdActive"] and c["park"] is None
    x = press(app, lambda: card(app, "c1", lambda c: c["held"], fresh=True)["hold"], "call.hold")
    assert x["call"] == "c1" and x["hold"] is False

    call(app, "c1", "established", name="Dana Lee", on_hold=False)
    app.emit({"ev": "call.remote_hold", "call": "c1", "hold": "true"})
    c = card(app, "c1", lambda c: c["detail"].endswith("Put on hold by the other party"))
    assert c["border"] == [2, accent] and c["park"] is not None and c["detailColor"] == normal

    # A new party after a transfer: its name, then its number in the detail line.
    app.emit({"ev": "call.display", "call": "c1", "name": "Eve Moreau", "number": "5145550199"})
    c = card(app, "c1", lambda c: c["title"] == "Eve Moreau")
    assert c["detail"].startswith("(514) 555-0199  ·  ")

    for cid, code, text in [("c1", 486, "Busy"), ("c2", 487, "Cancelled")]:
        if cid == "c2":
            call(app, "c2", "incoming", number="5145550143")
            card(app, "c2", lambda c: c["answer"] is not None)
        call(app, cid, "ended", code=code)
        c = card(app, cid, lambda c: c["state"] == "ended")
        assert c["detail"].endswith(text), c["detail"]
        assert all(c[k] is None for k in ("hangup", "answer", "decline", "cancel", "hold"))


def test_conference_scenarios(calls_app):
    app = calls_app()
    call(app, "c1", "established", number="201")
    call(app, "c2", "established", number="202")
    p = panel(app, lambda p: p["established"] == 2)
    assert p["title"] == "Calls" and p["merge"] is not None and p["end"] is None
    assert p["hint"] == "Merge puts everyone in one conference." and p["conference"] == 0
    press(app, lambda: panel(app, lambda p: p["merge"] is not None, fresh=True)["merge"], "conference.merge")

    call(app, "c3", "established", number="203")
    conference(app, ["c1", "c2"])
    p = panel(app, lambda p: p["established"] == 3 and p["conference"] == 2)
    assert p["title"] == "Conference (2)" and p["merge"] is not None and p["end"] is not None
    assert p["hint"] == "Join adds a call to the conference."
    member = card(app, "c1", lambda c: c["conference"])
    assert member["split"] is not None and member["avatarConf"]
    assert all(member[k] is None for k in ("join", "transfer", "park", "sms", "hold"))
    outside = card(app, "c3", lambda c: c["join"] is not None)
    assert outside["split"] is None and not outside["conference"]
    press(app, lambda: card(app, "c3", lambda c: c["join"] is not None, fresh=True)["join"],
          "conference.add", lambda x: x.get("call") == "c3")
    press(app, lambda: card(app, "c1", lambda c: c["split"] is not None, fresh=True)["split"],
          "conference.split", lambda x: x.get("call") == "c1")

    conference(app, ["c1", "c2", "c3"])
    p = panel(app, lambda p: p["conference"] == 3)
    assert p["title"] == "Conference (3)" and p["merge"] is None and p["hint"] is None

    # Split back below two: the one left is no conference member.
    conference(app, ["c2"])
    p = panel(app, lambda p: p["conference"] == 1)
    assert p["title"] == "Calls" and p["end"] is None
    c = card(app, "c2", lambda c: not c["conference"])
    assert c["split"] is None and c["hold"] is not None and c["join"] is None


def test_server_room(calls_app, artifact):
    app = calls_app()
    call(app, "r1", "established", number="8000", dir="out", name="Room")
    conference(app, [], mode="server", room="r1", participants=[
        {"id": "me", "name": "Me", "self": True}, {"id": "p1", "name": "Ann Roy"}, {"id": "p2", "name": ""}])
    p = panel(app, lambda p: len(p["room"]) == 2)
    assert p["title"] == "Conference on the server (3)" and p["conference"] >= 3
    assert p["end"] is not None and p["merge"] is None
    assert [(r["name"], r["removeName"]) for r in p["room"]] == [("Ann Roy", "Remove Ann Roy"), ("", "Remove ")]
    c = card(app, "r1", lambda c: c["titleText"] == "Conference on the server")
    assert c["titleText"] == "Conference on the server" and c["title"] == "Room"
    x = press(app, lambda: panel(app, lambda p: len(p["room"]) == 2, fresh=True)["room"][0]["remove"],
              "conference.remove")
    assert x["participant"] == "p1"
    press(app, lambda: panel(app, lambda p: p["end"] is not None, fresh=True)["end"], "conference.end")


def test_mute_banner(calls_app, artifact):
    app = calls_app()
    call(app, "c1", "established")
    call(app, "c2", "established", number="5145550143", on_hold=True)
    panel(app, lambda p: p["established"] == 2 and p["muted"] is None)
    app.emit({"ev": "audio.mic", "muted": True, "name": "usb-mic", "description": "USB Headset"})
    p = panel(app, lambda p: p["muted"] is not None)
    assert p["muted"] == "The microphone “USB Headset” is muted in the system: nobody hears you."
    shot(app, artifact("calls-mute-banner.png"))
    x = press(app, lambda: panel(app, lambda p: p["unmute"] is not None, fresh=True)["unmute"], "audio.unmute")
    assert x["name"] == "usb-mic"
    assert sent(app, "call.mute") == []

    app.emit({"ev": "audio.mic", "muted": True, "name": "usb-mic", "description": ""})
    panel(app, lambda p: p["muted"] == "The microphone is muted in the system: nobody hears you.")
    app.emit({"ev": "audio.mic", "muted": False, "name": "usb-mic", "description": "USB Headset"})
    panel(app, lambda p: p["muted"] is None)

    # A held call muted with its card's button counts too.
    x = press(app, lambda: card(app, "c2", lambda c: c["mute"] is not None, fresh=True)["mute"], "call.mute")
    assert x["call"] == "c2" and x["mute"] is True
    p = panel(app, lambda p: p["muted"] == "You are muted: nobody hears you.")
    assert p["mutedCalls"] == ["c2"]
    assert card(app, "c2", lambda c: c["muted"])["muteCaption"] == "Unmute"
    second = press(app, lambda: panel(app, lambda p: p["unmute"] is not None, fresh=True)["unmute"], "call.mute")
    assert second["call"] == "c2" and second["mute"] is False
    assert len(sent(app, "audio.unmute")) == 1
    panel(app, lambda p: p["muted"] is None)


def test_dtmf_call_follows_the_keypads(calls_app):
    app = calls_app()
    # Tall enough for two cards with their keypads open.
    app.xdotool("windowsize", "--sync", app.window_id(), "1100", "1000")
    call(app, "A", "established", number="5145550101")
    call(app, "B", "established", number="5145550102")
    # The hint above the list shows with the second call: positions are read after it.
    panel(app, lambda p: p["established"] == 2 and p["hint"] is not None, fresh=True)
    toggle(app, "A", "keypad", "keypadShown")
    panel(app, lambda p: p["dtmfCall"] == "A")
    toggle(app, "B", "keypad", "keypadShown")
    panel(app, lambda p: p["dtmfCall"] == "B")
    # Typed digits go to B as tones.
    app.keys("5")
    assert app.wait_command("call.dtmf")["call"] == "B"
    toggle(app, "A", "keypad", "keypadShown")
    assert panel(app, lambda p: True, fresh=True)["dtmfCall"] == "B"
    toggle(app, "B", "keypad", "keypadShown")
    panel(app, lambda p: p["dtmfCall"] == "")

    toggle(app, "A", "keypad", "keypadShown")
    panel(app, lambda p: p["dtmfCall"] == "A")
    mark = len(app.probes("calls-panel"))
    call(app, "A", "ended", code=200)
    # Emptied as soon as the row turns "ended", while the card is still there.
    p = app.wait_probe("calls-panel", lambda p: p["dtmfCall"] == "" and p["count"] == 2, after=mark)
    assert p["established"] == 1


def test_list_follows_a_new_call_until_scrolled(calls_app, artifact):
    app = calls_app()
    call(app, "c1", "established", number="5145550101")
    assert panel(app, lambda p: p["count"] == 1)["bar"] is None, "a scroll bar with nothing to scroll"
    for i in range(2, 5):
        call(app, f"c{i}", "established", number=f"51455501{i:02d}")
    p = panel(app, lambda p: p["count"] == 4 and p["atEnd"] and not p["atStart"])
    # Cards out of view: the scroll bar says so, and stands out from the column.
    assert p["bar"] is not None, "cards out of view without a scroll bar"
    path = artifact("calls-column-scroll-bar.png")
    window_shot(app, keep=path)
    pic = Picture(path)
    x, y, w, h = p["bar"]
    column = pic.background([x - 40, y, 30, h])
    handle = pic.rect_colours([x + 1, y + 1, max(1, w - 2), max(1, h - 2)])
    assert max(contrast(c, column) for c in handle) >= 3, "the scroll bar's handle vanishes into the column"
    # Scrolled to the top by the wheel: the list stops following.
    for _ in range(12):
        app.xdotool("mousemove", "--window", app.window_id(), str(p["listAt"][0]), str(p["listAt"][1]), "click", "4")
    p = panel(app, lambda p: p["atStart"] and not p["followEnd"], fresh=True)
    call(app, "c5", "outgoing", dir="out", number="5145550105")
    p = panel(app, lambda p: p["count"] == 5 and p["atEnd"] and p["followEnd"])
    # The new card grows from ringing to in call: the list keeps its end in view.
    call(app, "c5", "established", dir="out", number="5145550105")
    card(app, "c5", lambda c: c["hangup"] is not None)
    p = panel(app, lambda p: p["atEnd"])
    assert p["followEnd"]
    # A wheel notch stops it: a growing card no longer moves the list.
    app.xdotool("mousemove", "--window", app.window_id(), str(p["listAt"][0]), str(p["listAt"][1]), "click", "5")
    p = panel(app, lambda p: not p["followEnd"], fresh=True)
    y = p["contentY"]
    assert y > 0
    toggle(app, "c5", "stats", "statsShown")
    p = panel(app, lambda p: not p["atEnd"], fresh=True)
    assert p["contentY"] == y


def test_voicemail_caller_and_call_back(calls_app):
    app = calls_app()
    call(app, "v1", "established", number="*98", dir="out", name="Voice Mail")
    c = card(app, "v1", lambda c: c["hangup"] is not None)
    assert c["vmCaller"] is None and c["sms"] is None
    app.emit({"ev": "call.display", "call": "v1", "name": "Dana Lee", "number": "(514) 555-0142"})
    c = card(app, "v1", lambda c: c["vmCaller"] is not None)
    assert c["vmCaller"] == "Dana Lee  ·  (514) 555-0142" and c["title"] == "Voice Mail"
    press(app, lambda: card(app, "v1", lambda c: c["vmCallBack"] is not None, fresh=True)["vmCallBack"],
          "call.hangup", lambda x: x.get("call") == "v1")
    assert app.wait_command("caller_id.suggest")["to"] == "5145550142"


def test_transfer_section(calls_app):
    app = calls_app(contacts=PERSONAL, directory=DIRECTORY)
    call(app, "c1", "established")
    c = card(app, "c1", lambda c: len(c["xferList"]) == 6)
    assert c["xferList"] == [f"Colleague {i}" for i in range(1, 7)] and c["xferField"] is None
    toggle(app, "c1", "transfer", "xferShown")
    c = card(app, "c1", lambda c: c["xferField"] is not None, fresh=True)
    assert len(c["xferRows"]) == 6 and not c["xferGoEnabled"] and not c["xferVoicemailEnabled"]
    assert c["xferVoicemailText"] == "To the voicemail of …"

    # Enter on a blank field sends nothing and the section stays.
    click(app, c["xferField"])
    app.xdotool("type", "   ")
    app.xdotool("key", "Return")
    c = card(app, "c1", lambda c: c["xferText"] == "   ")
    assert c["xferShown"] and sent(app, "call.transfer") == []

    # A suggestion fills the field and transfers nothing.
    click(app, c["xferRows"][2])
    c = card(app, "c1", lambda c: c["xferText"] == "203")
    assert c["xferShown"] and c["xferVoicemailEnabled"] and sent(app, "call.transfer") == []

    app.xdotool("key", "ctrl+a", "BackSpace")
    app.xdotool("type", "Colleague")
    c = card(app, "c1", lambda c: c["xferText"] == "Colleague")
    assert len(c["xferList"]) == 4 and not c["xferVoicemailEnabled"]

    app.xdotool("key", "ctrl+a", "BackSpace")
    app.xdotool("type", "1" * 33)
    c = card(app, "c1", lambda c: c["xferText"] == "1" * 33)
    assert not c["xferVoicemailEnabled"] and c["xferVoicemailText"] == "To the voicemail of …"

    app.xdotool("key", "ctrl+a", "BackSpace")
    app.xdotool("type", " 2041 ")
    c = card(app, "c1", lambda c: c["xferText"] == " 2041 ")
    assert c["xferVoicemailEnabled"] and c["xferVoicemailText"] == "To the voicemail of 2041"
    # The bridge trims what the card sends as typed.
    x = press(app, lambda: card(app, "c1", lambda c: c["xferGoEnabled"], fresh=True)["xferGo"], "call.transfer")
    assert x["to"] == "2041"
    c = card(app, "c1", lambda c: not c["xferShown"])
    assert c["xferText"] == ""

    toggle(app, "c1", "transfer", "xferShown")
    c = card(app, "c1", lambda c: c["xferField"] is not None, fresh=True)
    click(app, c["xferField"])
    app.xdotool("type", "2041")
    c = card(app, "c1", lambda c: c["xferVoicemailEnabled"])
    x = press(app, lambda: card(app, "c1", lambda c: c["xferVoicemailEnabled"], fresh=True)["xferVoicemail"],
              "call.transfer_to_voicemail")
    assert x["call"] == "c1" and x["extension"] == "2041"
    card(app, "c1", lambda c: not c["xferShown"] and c["xferText"] == "")


def test_park_keys(calls_app):
    app = calls_app()
    call(app, "c1", "established")
    card(app, "c1", lambda c: c["park"] is None and c["parks"] == 0)

    app.emit({"ev": "keys.state", "placed": True, "keys": [{"slot": 1, "mode": "park", "state": "idle"}]})
    c = card(app, "c1", lambda c: c["park"] is not None)
    assert c["parkUsable"] and c["parkOpacity"] == 1
    assert c["parkTip"] == "The call waits in the park; you or a colleague take it back from Keys"
    x = press(app, lambda: card(app, "c1", lambda c: c["park"] is not None, fresh=True)["park"], "keys.press")
    assert x["slot"] == 1 and x["call"] == "c1"

    app.emit({"ev": "keys.state", "placed": True, "keys": [
        {"slot": 1, "mode": "park", "state": "offline", "label": "Lot A"},
        {"slot": 2, "mode": "park", "state": "parked"}, {"slot": 3, "mode": "line", "state": "idle"}]})
    c = card(app, "c1", lambda c: c["parks"] == 2)
    assert c["parkUsable"]
    click(app, c["park"])
    c = card(app, "c1", lambda c: c["parkMenu"] is not None)
    assert [(m["text"], m["enabled"]) for m in c["parkMenu"]] == [
        ("Lot A", False), ("Park  ·  a call is waiting", True)]
    click(app, c["parkMenu"][1]["at"])
    wait_until(lambda: len(sent(app, "keys.press")) == 2, what="second keys.press")
    assert sent(app, "keys.press")[1]["slot"] == 2

    app.emit({"ev": "keys.state", "placed": True, "keys": [{"slot": 1, "mode": "park", "state": "offline"}]})
    c = card(app, "c1", lambda c: c["parks"] == 1 and not c["parkUsable"] and c["parkMenu"] is None)
    assert c["parkOpacity"] == pytest.approx(0.4)
    assert c["parkTip"] == "The park isn't available: the call couldn't be taken back"
    click(app, c["park"])
    app.wait_probe("toast", lambda t: t["text"] == "The park isn't available right now, so the call stays here: "
                                                  "a parked call couldn't be taken back.")
    assert len(sent(app, "keys.press")) == 2


def test_statistics_and_markup(calls_app, artifact):
    app = calls_app()
    app.emit({"ev": "keys.state", "placed": True, "keys": [{"slot": 1, "mode": "park", "state": "idle"}]})
    call(app, "c1", "established", name="<b>Bold</b> <img src=x>")
    c = card(app, "c1", lambda c: c["stats"] is not None)
    assert c["titleText"] == "<b>Bold</b> <img src=x>" and c["quality"] == "–"
    toggle(app, "c1", "stats", "statsShown")
    for i in range(12):
        app.emit({"ev": "call.stats", "call": "c1", "mos": 4.17 - i * 0.01, "loss_pct": 12 if i == 6 else 0,
                  "rx_jitter_ms": 3 + i % 4, "rtt_ms": 40 + i, "rx_kbps": 31.2, "tx_kbps": 30.8,
                  "jb_delay_ms": 60, "codec": "opus/48000/2", "secure": True,
                  "local_addr": "127.0.0.1:40000", "remote_addr": "127.0.0.1:40002"})
    c = card(app, "c1", lambda c: c["graphs"] and c["quality"] == "4.1 / 5 · Good")
    assert c["statsCodec"] == "opus/48000/2"
    shot(app, artifact("calls-established-stats.png"))


def test_conference_screenshot(calls_app, artifact):
    app = calls_app()
    for cid, number, name in [("c1", "201", "Ann Roy"), ("c2", "202", "Bob Martin"), ("c3", "203", "Cy Dubé")]:
        call(app, cid, "established", number=number, name=name)
    conference(app, ["c1", "c2", "c3"])
    p = panel(app, lambda p: p["conference"] == 3)
    c = card(app, "c3", lambda c: c["conference"])
    shot(app, artifact("calls-conference.png"), p, c)
