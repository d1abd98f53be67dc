"""Incoming-call presentation on a fixed 1920x1080 screen: placement,
stacking, slot reuse, and the answer and decline shortcuts."""
import json
import os
import subprocess
import time

import pytest

from harness.procs import Service, wait_until
from harness.uibench import KeyGrabber, OtherClient
from shot_checks import check_shot

FAKE_BUS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "harness", "fake_desktop_bus.py")

W, H = 1920, 1080


def ring(app, call, number="5145550100", name=""):
    app.emit({"ev": "call.state", "call": call, "state": "incoming", "dir": "in",
              "peer": f"sip:{number}@example.net", "peer_name": name, "account": "manual"})
    return app.wait_probe("incoming", lambda p: p["call"] == call)


def end(app, call):
    app.emit({"ev": "call.state", "call": call, "state": "ended", "dir": "in",
              "peer": "sip:5145550100@example.net", "account": "manual", "code": 200})


def set_mode(app, mode):
    app.emit({"ev": "settings.changed", "settings": {"ui.incoming_call": {"v": mode, "src": "user"}}})


@pytest.mark.parametrize("mode", [None, "window_center", "something_else"])
def test_centred_a_third_of_the_way_down(ui, mode):
    app = ui().ready()
    # The main window at the left, its calls column clear of the middle.
    wid = app.window_id()
    app.xdotool("windowsize", "--sync", wid, "760", "560")
    app.xdotool("windowmove", "--sync", wid, "0", "0")
    time.sleep(0.5)
    if mode is not None:
        set_mode(app, mode)
    p = ring(app, "c1", name="Alice")
    assert p["mode"] == (mode or "window_center")
    assert (p["w"], p["screenW"]) == (340, W)
    assert p["h"] >= 150
    assert p["x"] == (W - 340) // 2
    assert p["y"] == (H - p["h"]) // 3


def test_corner_and_stacking_of_three_calls(ui, artifact):
    app = ui().ready()
    set_mode(app, "window_corner")
    first = ring(app, "c1", name="Alice")
    second = ring(app, "c2", number="5145550102")
    third = ring(app, "c3", number="5145550103")
    assert first["mode"] == "window_corner"
    assert (first["x"], first["y"]) == (W - 340 - 24, 24)
    assert (second["x"], second["y"]) == (W - 340 - 24, 24 + second["h"] + 12)
    assert third["y"] == 24 + 2 * (third["h"] + 12)
    shots = app.shots()
    assert [s["title"] for s in shots].count("Incoming call") == 3
    app.xserver.screenshot(artifact("three-calls.png"))


def test_notification_without_server_falls_back_to_the_corner(ui):
    app = ui().ready()
    set_mode(app, "notification")
    p = ring(app, "c1")
    assert p["mode"] == "window_corner"
    assert (p["x"], p["y"]) == (W - 340 - 24, 24)


def test_a_freed_slot_is_taken_again(ui):
    app = ui().ready()
    first = ring(app, "c1")
    second = ring(app, "c2", number="5145550102")
    assert second["y"] == first["y"] + second["h"] + 12
    end(app, "c1")
    app.wait_probe("incoming", lambda p: True)  # the log keeps its order
    third = ring(app, "c3", number="5145550103")
    assert third["y"] == first["y"], "the third call takes slot 0 again"


@pytest.mark.parametrize("combo,cmd", [("ctrl+alt+a", "call.answer"), ("ctrl+alt+r", "call.hangup")])
def test_shortcuts_reach_the_core(ui, combo, cmd):
    app = ui().ready()
    ring(app, "c7")
    app.keys(combo)
    sent = app.wait_command(cmd, lambda c: c.get("call") == "c7")
    if cmd == "call.hangup":
        assert sent["code"] == 486


def test_answer_button_of_the_window(ui):
    app = ui().ready()
    ring(app, "c9")
    wid = app.window_id("Incoming call")
    # The answer button is the right one of the pair at the card's bottom right.
    geo = app.xdotool("getwindowgeometry", wid).stdout
    size = [int(v) for v in geo.split("Geometry:")[1].split()[0].split("x")]
    app.click((size[0] - 16 - 22, size[1] - 16 - 30), window=wid)
    app.wait_command("call.answer", lambda c: c.get("call") == "c9")


class DesktopNotifications:
    """The stand-in notification server on the bench's private bus."""

    def __init__(self, tmp_path, screen, caps, extra=()):
        self.log = os.path.join(tmp_path, "notifications.jsonl")
        env = dict(os.environ)
        env.update(screen.env)
        self.env = env
        self.service = Service("notifications", ["/usr/bin/python3", FAKE_BUS, "--log", self.log,
                                                 "--notifications", caps, *extra],
                               os.path.join(tmp_path, "notifications.out"), env=env)
        wait_until(lambda: self._has_name("com.orvane.test.Fake"), timeout=10, what="fake notification server")

    def _has_name(self, name):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                           env=self.env, capture_output=True, text=True)
        return "boolean true" in r.stdout

    def calls(self, method):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [c for c in map(json.loads, f) if c["m"] == method]

    def invoke(self, nid, action):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=com.orvane.test.Fake", "/control",
                        "com.orvane.test.Control.Invoke", f"uint32:{nid}", f"string:{action}"],
                       env=self.env, check=True, capture_output=True)

    def stop(self):
        self.service.stop()


def test_notification_answers_and_closes(tmp_path, ui, screen):
    server = DesktopNotifications(tmp_path, screen, "actions,body")
    try:
        app = ui().ready()
        set_mode(app, "notification")
        p = ring(app, "c4", name="Alice")
        assert p["mode"] == "notification" and "x" not in p, "no window of ours besides the notification"
        shown = wait_until(lambda: server.calls("Notify"), timeout=5, what="Notify")
        assert shown[0]["body"] == "Incoming call: Alice"
        server.invoke(shown[0]["id"], "answer")
        app.wait_command("call.answer", lambda c: c.get("call") == "c4")
        wait_until(lambda: server.calls("CloseNotification"), timeout=5, what="CloseNotification")
    finally:
        server.stop()


def test_notification_server_without_actions_gives_our_window(tmp_path, ui, screen):
    server = DesktopNotifications(tmp_path, screen, "body,persistence")
    try:
        app = ui().ready()
        set_mode(app, "notification")
        p = ring(app, "c5")
        assert p["mode"] == "window_corner"
        assert (p["x"], p["y"]) == (W - 340 - 24, 24)
        assert server.calls("Notify") == []
    finally:
        server.stop()


def test_notification_the_server_refuses_gives_our_window(tmp_path, ui, screen):
    """The server takes the call's notification and then refuses it: the
    call, still ringing, comes back to a window of ours in the corner."""
    server = DesktopNotifications(tmp_path, screen, "actions,body", ["--notify-error"])
    try:
        app = ui().ready()
        set_mode(app, "notification")
        p = ring(app, "c6", name="Alice")
        assert p["mode"] == "notification", p
        wait_until(lambda: server.calls("Notify"), timeout=5, what="Notify")
        p = app.wait_probe("incoming", lambda p: p["call"] == "c6" and "x" in p)
        assert p["mode"] == "window_corner"
        assert (p["x"], p["y"]) == (W - 340 - 24, 24)
    finally:
        server.stop()


def xprop(app, wid, *names):
    return subprocess.run(["xprop", "-id", str(wid)] + list(names), env=app.env,
                          capture_output=True, text=True, timeout=10).stdout


def card(app, call):
    return app.wait_settled_probe("incoming-card", lambda p: p["call"] == call)


def test_one_focusless_window_above_the_others(tmp_path, ui, screen):
    other = OtherClient(tmp_path, screen)
    try:
        app = ui().ready()
        assert other.focus() == other.wid
        ring(app, "c1", name="Alice")
        wid = app.window_id("Incoming call")
        r = app.xdotool("search", "--onlyvisible", "--name", "^Incoming call$")
        assert len(r.stdout.split()) == 1
        hints = xprop(app, wid, "WM_HINTS", "_NET_WM_STATE")
        assert "accepts input or input focus: False" in hints, hints
        assert "_NET_WM_STATE_ABOVE" in hints, hints
        assert other.focus() == other.wid, "the typing client keeps the keyboard"
    finally:
        other.stop()


def test_answer_closes_at_once_decline_waits_for_the_end(ui):
    app = ui().ready()
    ring(app, "c1", name="Alice")
    c = card(app, "c1")
    app.click(c["answer"], window=app.window_id("Incoming call"))
    app.wait_command("call.answer", lambda cmd: cmd.get("call") == "c1")
    wait_until(lambda: not app.window_visible("Incoming call"), timeout=5, what="window gone")

    ring(app, "c2", name="Bob")
    c = card(app, "c2")
    app.click(c["decline"], window=app.window_id("Incoming call"))
    sent = app.wait_command("call.hangup", lambda cmd: cmd.get("call") == "c2")
    assert sent["code"] == 486
    assert app.window_visible("Incoming call"), "the window waits for the call to end"
    end(app, "c2")
    wait_until(lambda: not app.window_visible("Incoming call"), timeout=5, what="window gone")


@pytest.mark.parametrize("state", ["established", "ended"])
def test_a_call_that_stops_ringing_closes_its_window(ui, state):
    app = ui().ready()
    ring(app, "c1")
    app.window_id("Incoming call")
    app.emit({"ev": "call.state", "call": "c1", "state": state, "dir": "in",
              "peer": "sip:5145550100@example.net", "account": "manual", "code": 200})
    wait_until(lambda: not app.window_visible("Incoming call"), timeout=5, what="window gone")
    assert not [c for c in app.commands() if c.get("cmd") in ("call.answer", "call.hangup")]


@pytest.mark.parametrize("decline_key,keys", [
    ("Ctrl+Alt+R", "Ctrl+Alt+A answers  ·  Ctrl+Alt+R declines"),
    ("", "Ctrl+Alt+A answers"),
])
def test_card_lines(ui, decline_key, keys):
    app = ui().ready()
    app.emit({"ev": "settings.changed", "settings": {"ui.decline_shortcut": {"v": decline_key, "src": "user"}}})
    ring(app, "c1", number="5145550100", name="Alice")
    c = card(app, "c1")
    assert (c["display"], c["detail"], c["keys"]) == ("Alice", "(514) 555-0100", keys)
    assert c["h"] >= 150


@pytest.mark.parametrize("scheme", ["light", "dark"])
def test_screenshot_in_french(ui, artifact, scheme):
    app = ui(lang="fr_FR.UTF-8", env={"ORKIV_COLOR_SCHEME": scheme}).ready()
    ring(app, "c1", number="5145550100", name="Amélie Tremblay")
    c = card(app, "c1")
    # the card is dark in both schemes: no scheme check
    check_shot(app, artifact(f"incoming-fr-{scheme}.png"), [c], title="Appel entrant")


@pytest.mark.parametrize("combo,cmd", [("ctrl+alt+a", "call.answer"), ("ctrl+alt+r", "call.hangup")])
def test_global_keys_work_while_another_client_types(tmp_path, ui, screen, combo, cmd):
    """On X11 the keys are grabbed: pressed while another client holds the
    keyboard, with NumLock on too, they reach the ringing call."""
    other = OtherClient(tmp_path, screen)
    try:
        app = ui().ready()
        app.wait_log("alerts: hot keys registered (2 of 2)")
        ring(app, "c1", name="Alice")
        assert card(app, "c1")["keys"] == "Ctrl+Alt+A answers  ·  Ctrl+Alt+R declines"
        assert other.focus() == other.wid
        subprocess.run(["xdotool", "key", "--clearmodifiers", combo], env=other.env, check=True, timeout=10)
        app.wait_command(cmd, lambda c: c.get("call") == "c1")
        assert other.focus() == other.wid, "the typing client keeps the keyboard"
        end(app, "c1")
        wait_until(lambda: not app.window_visible("Incoming call"), timeout=5, what="window gone")

        ring(app, "c2", number="5145550102")
        subprocess.run(["xdotool", "key", "Num_Lock"], env=other.env, check=True, timeout=10)
        try:
            subprocess.run(["xdotool", "key", combo], env=other.env, check=True, timeout=10)
            app.wait_command(cmd, lambda c: c.get("call") == "c2")
        finally:
            subprocess.run(["xdotool", "key", "Num_Lock"], env=other.env, check=True, timeout=10)
    finally:
        other.stop()


def test_keys_cleared_are_let_go(tmp_path, ui, screen):
    other = OtherClient(tmp_path, screen)
    try:
        app = ui().ready()
        app.wait_log("alerts: hot keys registered (2 of 2)")
        app.emit({"ev": "settings.changed", "settings": {"ui.answer_shortcut": {"v": "", "src": "user"},
                                                         "ui.decline_shortcut": {"v": "", "src": "user"}}})
        time.sleep(0.5)
        ring(app, "c1", name="Alice")
        assert card(app, "c1")["keys"] == ""
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+alt+a"], env=other.env, check=True, timeout=10)
        time.sleep(1.0)
        assert not [c for c in app.commands() if c.get("cmd") == "call.answer"]
    finally:
        other.stop()


def test_a_key_taken_after_start_is_not_promised(tmp_path, ui, screen):
    """The keys were free at start; another program takes Ctrl+Alt+A before
    the call rings. The window names only the key that still works, and the
    taken key goes to its owner, not to the call."""
    other = OtherClient(tmp_path, screen)
    grabber = None
    try:
        app = ui().ready()
        app.wait_log("alerts: hot keys registered (2 of 2)")
        grabber = KeyGrabber(tmp_path, screen, "a", 4 | 8)
        ring(app, "c1", name="Alice")
        app.wait_log("alerts: hot key answer taken by another application")
        wait_until(lambda: card(app, "c1")["keys"] == "Ctrl+Alt+R declines", timeout=5,
                   what="only the decline key named")
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+alt+r"], env=other.env, check=True, timeout=10)
        app.wait_command("call.hangup", lambda c: c.get("call") == "c1")
        end(app, "c1")
        wait_until(lambda: not app.window_visible("Incoming call"), timeout=5, what="window gone")

        # Let go by the other program: the next call's window names both again.
        grabber.stop()
        grabber = None
        ring(app, "c2", number="5145550102")
        wait_until(lambda: card(app, "c2")["keys"] == "Ctrl+Alt+A answers  ·  Ctrl+Alt+R declines", timeout=5,
                   what="both keys named again")
    finally:
        if grabber:
            grabber.stop()
        other.stop()


@pytest.mark.parametrize("mode,place", [("window_center", ((W - 760) // 2, (H - 560) // 2)),
                                        ("window_corner", (W - 760 - 8, 8))])
def test_the_window_leaves_the_call_cards_buttons_free(ui, mode, place):
    """The main window at its smallest size just where the incoming-call
    window would go: the incoming-call window covers neither "Answer" nor
    "Decline" of the call's card in the main window."""
    app = ui().ready()
    set_mode(app, mode)
    wid = app.window_id()
    app.xdotool("windowsize", "--sync", wid, "760", "560")
    app.xdotool("windowmove", "--sync", wid, str(place[0]), str(place[1]))
    time.sleep(0.5)
    pos = app.xdotool("getwindowgeometry", wid).stdout.split("Position:")[1].split()[0]
    main_x, main_y = [int(v) for v in pos.split(",")]
    p = ring(app, "c1", name="Alice")
    card = app.wait_settled_probe("call-card", lambda c: c.get("answer") and c.get("decline"))
    for what in ("answer", "decline"):
        # The button's disc, 48 px across, on the screen.
        cx, cy = main_x + card[what][0], main_y + card[what][1]
        apart = cx + 24 <= p["x"] or cx - 24 >= p["x"] + p["w"] or cy + 24 <= p["y"] or cy - 24 >= p["y"] + p["h"]
        assert apart, f"the incoming-call window at {p} covers {what!r} of the card at {(cx, cy)}"
