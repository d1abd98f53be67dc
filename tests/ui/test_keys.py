"""The keys page over the stand-in core: scripted "keys.state", calls,
contacts and "keys.press" answers; probes, xdotool clicks, a resized window
and screenshots."""
import subprocess
import time

import pytest

from two_lines import shot, two_lines

# Twelve keys of every kind; the names the page gives them.
KEYS = [
    ({"slot": 1, "mode": "line", "line": 1, "account": "prov:a", "state": "idle"}, None),
    ({"slot": 2, "mode": "line", "line": 2, "state": "offline"}, "Line 2"),
    ({"slot": 3, "mode": "blf", "label": "Ann Lee", "number": "204", "state": "ringing"}, "Ann Lee"),
    ({"slot": 4, "mode": "blf", "number": "205", "state": "ringing"}, "205"),
    ({"slot": 5, "mode": "blf", "label": "Marc", "number": "206", "state": "busy", "contact_id": "c3"}, "Marc"),
    ({"slot": 6, "mode": "blf", "number": "207", "state": "offline"}, "207"),
    ({"slot": 7, "mode": "blf", "number": "208"}, "208"),
    ({"slot": 8, "mode": "speed", "label": "Pizza", "number": "5145550199"}, "Pizza"),
    ({"slot": 9, "mode": "speed", "number": "5145550123"}, "5145550123"),
    ({"slot": 10, "mode": "park", "label": "Park", "orbit": "default", "state": "idle"}, "Park"),
    ({"slot": 11, "mode": "park", "label": "Park", "orbit": "701", "state": "parked", "calls": 2}, "Park 701"),
    ({"slot": 12, "mode": "park", "label": "Lobby", "orbit": "702", "state": "parked", "calls": 3}, "Lobby"),
]




def open_keys(app, keys, placed=False, pred=lambda p: True):
    app.emit({"ev": "keys.state", "keys": keys, "placed": placed})
    nav = app.wait_probe("park-nav")
    app.click(nav["at"])
    # Away from the rail's tool tip and from every key.
    app.xdotool("mousemove", "--window", app.window_id(), "900", "640")
    return app.wait_settled_probe("keys", lambda p: len(p["keys"]) == len(keys) and pred(p))


def slots(p):
    return {k["slot"]: k for k in p["keys"]}


def start(ui, **kw):
    app = ui(conf={"mode": "managed"}, **kw).ready()
    two_lines(app)
    return app


def call(app, on_hold=False):
    app.emit({"ev": "call.state", "call": "c1", "state": "established", "dir": "out", "on_hold": on_hold,
              "peer": "sip:5145550142@pbx.example", "account": "prov:a"})


def test_names_banner_and_grid(ui, artifact):
    app = start(ui)
    p = open_keys(app, [k for k, _ in KEYS])
    names = {k["slot"]: name for k, name in KEYS if name is not None}
    assert {s: k["name"] for s, k in slots(p).items() if s in names} == names
    assert slots(p)[1]["name"] != "" and slots(p)[7]["state"] == ""
    assert p["parkedBanner"] == "5 calls are waiting in the park. Press the blinking Park key to take it back."
    assert p["edit"] is not None and p["placed"] is False
    # The blinking lamps, for a person to look at: the screen taken from the
    # X server 500 ms apart (the program's own pictures come on a timer of
    # its own, which may meet the lamps in the same phase every time).
    # Grabbing takes a while itself: grabs go on until one differs.
    wid = app.window_id()
    first = app.xserver.screenshot(artifact("keys-12-blink-a.png"), window=wid, wait_for_paint=False)
    for _ in range(6):
        time.sleep(0.5)
        second = app.xserver.screenshot(artifact("keys-12-blink-b.png"), window=wid,
                                        wait_for_paint=False)
        diff = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True, text=True)
        if diff.stderr.split()[0] != "0":
            break

    # The calls column narrows the page: the window gives the grid its widths
    # (the narrowest one at about the smallest window, where the calls column
    # gives up some of its own width, so a few steps may be needed).
    call(app)
    q = app.wait_settled_probe("keys", lambda q: q["during"])
    for width, columns, cell in [(360, 1, 360), (520, 2, 260), (700, 2, 350)]:
        wid = app.window_id()
        for _ in range(4):
            if q["gridWidth"] == width:
                break
            geometry = app.xdotool("getwindowgeometry", "--shell", wid).stdout
            current = int(next(l for l in geometry.splitlines() if l.startswith("WIDTH=")).split("=")[1])
            before = len(app.probes("keys"))
            app.xdotool("windowsize", "--sync", wid, str(current + width - q["gridWidth"]), "680")
            q = app.newest_settled_probe("keys", after=before)
        q = app.wait_settled_probe("keys", lambda q, w=width: q["gridWidth"] == w)
        assert (q["columns"], q["cellWidth"]) == (columns, cell), width


def test_presses(ui):
    app = start(ui)
    p = open_keys(app, [k for k, _ in KEYS])
    # A line key: the core answers with the line, the dialer opens on it.
    app.reply("keys.press", {"data": {"action": "line", "account": "prov:b"}})
    app.click(slots(p)[2]["pos"])
    assert "call" not in app.wait_command("keys.press", lambda c: c["slot"] == 2)
    app.wait_probe("dialer", lambda d: d["line"] == "prov:b" and d["focus"])
    app.reply("keys.press", {"data": {"action": "dial"}})

    nav = app.wait_probe("park-nav", after=len(app.probes("park-nav")))
    app.click(nav["at"])
    call(app)
    p = app.wait_settled_probe("keys", lambda q: q["answered"] == "c1")
    app.click(slots(p)[3]["pos"])
    assert app.wait_command("keys.press", lambda c: c["slot"] == 3)["call"] == "c1"
    # A speed dial never takes the call along.
    app.click(slots(p)[8]["pos"])
    assert "call" not in app.wait_command("keys.press", lambda c: c["slot"] == 8)

    # Only a held call: the colleague's key calls or picks up instead.
    call(app, on_hold=True)
    p = app.wait_settled_probe("keys", lambda q: q["during"] and q["answered"] == "")
    app.click(slots(p)[4]["pos"])
    assert "call" not in app.wait_command("keys.press", lambda c: c["slot"] == 4)


def test_busy_lamp_dialog(ui, artifact):
    app = start(ui)
    app.emit({"ev": "contacts.changed", "contacts": [
        {"id": "c1", "name": "Ann Lee", "phones": [{"id": "p1", "number": "204"}, {"id": "p2", "number": "204"}]},
        {"id": "c2", "name": "No Number", "phones": []},
        {"id": "c3", "name": "Marc Roy", "phones": [{"id": "p3", "number": "206"}]},
    ]})
    app.emit({"ev": "directory.changed", "name": "Company", "entries": [{"name": "Dir Person", "number": "300"}]})
    p = open_keys(app, [k for k, _ in KEYS])
    app.click(p["edit"])
    p = app.wait_settled_probe("keys", lambda q: q["watching"] and q["rows"])
    assert [(r["id"], r["checked"]) for r in p["rows"]] == [("c1", False), ("c3", True)]
    shot(app, artifact("keys-busy-lamps.png"))

    app.reply("contacts.watch", {"ok": False, "error": "offline"})
    rows = {r["id"]: r for r in p["rows"]}
    app.click(rows["c1"]["pos"])
    sent = app.wait_command("contacts.watch")
    assert (sent["contact_id"], sent.get("phone_id"), sent["watch"]) == ("c1", "p2", True)
    app.wait_probe("toast", lambda t: t["text"] == "The busy lamp couldn't be changed (offline).")
    app.reply("contacts.watch", {"ok": True})
    app.click(rows["c3"]["pos"])
    sent = app.wait_command("contacts.watch", lambda c: c["contact_id"] == "c3")
    assert (sent.get("phone_id"), sent["watch"]) == ("p3", False)


def test_placed_and_empty(ui):
    app = start(ui)
    p = open_keys(app, [KEYS[0][0]], placed=True)
    assert p["edit"] is None and p["parkedBanner"] == ""
    app.emit({"ev": "keys.state", "keys": [], "placed": False})
    p = app.wait_settled_probe("keys", lambda q: q["keys"] == [])
    assert p["edit"] is not None


@pytest.mark.parametrize("lang,scheme", [("en_CA.UTF-8", "light"), ("fr_CA.UTF-8", "dark")])
def test_screenshots(ui, artifact, lang, scheme):
    app = start(ui, lang=lang, env={"ORKIV_COLOR_SCHEME": scheme})
    open_keys(app, [k for k, _ in KEYS])
    shot(app, artifact(f"keys-{lang[:2]}-{scheme}.png"), scheme=scheme)
