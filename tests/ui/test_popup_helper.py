"""The incoming-call popup helper ("--incoming-popup") alone on a 1920x1080
Xvfb screen, driven through its standard input and output, and the whole
program handing a call to it."""
import fcntl
import json
import os
import re
import select
import subprocess
import time

import pytest

from harness.home import make_home
from harness.paths import program
from harness.procs import wait_until

W, H = 1920, 1080


class Helper:
    def __init__(self, tmp_path, screen):
        self.env = dict(os.environ)
        self.env.update(make_home(os.path.join(tmp_path, "helper")))
        self.env.update(screen.env)
        self.env.update({"QT_QUICK_BACKEND": "software", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"})
        self.screen = screen
        self.proc = subprocess.Popen([os.fspath(program("orkiv-fake")), "--incoming-popup"], env=self.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        fcntl.fcntl(self.proc.stdout, fcntl.F_SETFL, os.O_NONBLOCK)
        self.out = b""

    def read(self, timeout=0.0):
        """Everything written so far, after waiting up to timeout for more."""
        end = time.monotonic() + timeout
        while True:
            left = max(0.0, end - time.monotonic())
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = self.proc.stdout.read() or b""
                self.out += chunk
                if not chunk:
                    break
            if time.monotonic() >= end:
                break
        return self.out

    def wait_output(self, expected, timeout=10):
        wait_until(lambda: self.read(0.1).startswith(expected) and self.out, timeout=timeout,
                   what=f"helper output {expected!r}, got {self.out!r}")

    def send(self, obj):
        self.proc.stdin.write(json.dumps(obj, separators=(",", ":")).encode() + b"\n")
        self.proc.stdin.flush()

    def show(self, call, display="Alice", number="5145550100", place="", keys="", mode="window_center",
             lang="en", dark=False):
        self.send({"show": {"call": call, "dark": dark, "display": display, "keys": keys, "lang": lang,
                            "mode": mode, "number": number, "place": place}})

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True, timeout=10)

    def window(self, title="Incoming call"):
        r = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$")
        return (r.stdout.split() or [None])[0]

    def geometry(self, wid):
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True, text=True).stdout
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))  # noqa: E731
        return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")

    def placed(self, wid):
        """The geometry once the window stopped moving."""
        last = [None]

        def settled():
            g = self.geometry(wid)
            same = g == last[0]
            last[0] = g
            return g if same else None
        return wait_until(settled, timeout=5, interval=0.1, what="window placed")

    def click(self, button):
        wid = wait_until(self.window, timeout=10, what="popup window")
        _, _, w, h = self.placed(wid)
        # The buttons sit at the card's bottom right, 96x36 px, 10 px apart.
        x = w - 16 - 48 if button == "answer" else w - 16 - 96 - 10 - 48
        self.xdotool("mousemove", "--window", wid, str(x), str(h - 16 - 18), "click", "1")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(5)


@pytest.fixture
def helper(tmp_path, screen):
    h = Helper(tmp_path, screen)
    try:
        h.wait_output(b'{"ready":true}\n')
        yield h
    finally:
        h.stop()


@pytest.mark.parametrize("mode,corner", [("window_corner", True), ("window_center", False), ("", False),
                                         ("other", False)])
def test_show_maps_a_focusless_window_where_the_mode_says(helper, mode, corner):
    assert helper.window() is None, "nothing shows before a call"
    helper.show("c1", mode=mode)
    wid = wait_until(helper.window, timeout=10, what="popup window")
    x, y, w, h = helper.placed(wid)
    assert w == 340 and h >= 150
    if corner:
        assert (x, y) == (W - 340 - 24, 24)
    else:
        assert (x, y) == ((W - 340) // 2, (H - h) // 3)
    hints = subprocess.run(["xprop", "-id", wid, "WM_HINTS", "_NET_WM_STATE"], env=helper.env,
                           capture_output=True, text=True).stdout
    assert "accepts input or input focus: False" in hints, hints
    assert "_NET_WM_STATE_ABOVE" in hints, hints


@pytest.mark.parametrize("button", ["answer", "decline"])
def test_a_click_writes_exactly_one_line_and_hides(helper, button):
    helper.show("c1")
    helper.click(button)
    helper.wait_output(b'{"ready":true}\n')
    wait_until(lambda: helper.read(0.1) != b'{"ready":true}\n', timeout=10, what="an answer line")
    time.sleep(0.3)
    assert helper.read(0.1) == b'{"ready":true}\n' + json.dumps({button: "c1"}, separators=(",", ":")).encode() + b"\n"
    wait_until(lambda: helper.window() is None, timeout=5, what="popup hidden")


def test_the_end_of_input_ends_the_helper(helper):
    helper.show("c1")
    wait_until(helper.window, timeout=10, what="popup window")
    helper.proc.stdin.close()
    assert helper.proc.wait(10) == 0


def test_names_are_shown_as_they_are(helper, artifact):
    helper.show("c1", display='Bob\n{"answer":"x"}', number="5145550100")
    wait_until(helper.window, timeout=10, what="popup window")
    time.sleep(0.5)
    assert helper.read(0.1) == b'{"ready":true}\n', "a caller name writes no line"
    helper.show("c2", display="<b>Bob</b> & Co", number="<i>100</i>", place="Laval, QC",
                keys="Ctrl+Alt+A answers  ·  Ctrl+Alt+R declines", mode="window_corner")
    wid = helper.window()
    helper.placed(wid)
    helper.screen.screenshot(artifact("popup-markup.png"), window=wid)


def test_closing_the_shown_call_shows_the_one_below(helper):
    helper.show("c1", display="Alice")
    helper.show("c2", display="Bob")
    wait_until(helper.window, timeout=10, what="popup window")
    helper.send({"close": "c2"})
    time.sleep(0.3)
    assert helper.window() is not None, "the first call still rings"
    helper.click("answer")
    wait_until(lambda: helper.read(0.1).endswith(b'{"answer":"c1"}\n'), timeout=10, what="answer of c1")
    helper.send({"close": "c1"})
    time.sleep(0.3)
    assert helper.window() is None


def test_closing_another_call_leaves_the_shown_one(helper):
    helper.show("c1", display="Alice")
    helper.show("c2", display="Bob")
    helper.send({"close": "c1"})
    helper.send({"close": "nobody"})
    helper.click("decline")
    wait_until(lambda: helper.read(0.1).endswith(b'{"decline":"c2"}\n'), timeout=10, what="decline of c2")
    time.sleep(0.3)
    assert helper.window() is None, "no call is left on show"


def test_the_popup_in_french_and_dark(helper, artifact):
    helper.show("c1", display="Amélie Tremblay", number="5145550100", place="Montréal, QC",
                keys="Ctrl+Alt+A pour répondre  ·  Ctrl+Alt+R pour refuser", lang="fr", dark=True)
    wid = wait_until(lambda: helper.window("Appel entrant"), timeout=10, what="French popup window")
    helper.placed(wid)
    helper.screen.screenshot(artifact("popup-fr-dark.png"), window=wid)


def test_the_program_hands_a_call_to_the_helper(ui):
    app = ui(env={"ORKIV_POPUP_HELPER": "1"}).ready()
    app.wait_probe("popup", lambda p: p["available"] is True, timeout=20)
    app.emit({"ev": "call.state", "call": "c1", "state": "incoming", "dir": "in",
              "peer": "sip:5145550100@example.net", "peer_name": "Alice", "account": "manual"})
    p = app.wait_probe("incoming", lambda p: p["call"] == "c1")
    assert p.get("window") == "x11"
    wid = app.window_id("Incoming call")
    geo = app.xdotool("getwindowgeometry", wid).stdout
    w, h = [int(v) for v in geo.split("Geometry:")[1].split()[0].split("x")]
    assert w == 340
    app.xdotool("mousemove", "--window", wid, str(w - 16 - 48), str(h - 16 - 18), "click", "1")
    app.wait_command("call.answer", lambda c: c.get("call") == "c1")


@pytest.mark.parametrize("mode", ["window_corner", "window_center"])
def test_a_panel_at_the_top_left_does_not_cover_the_popup(tmp_path, screen, mode):
    """The desktop without its panels starts at (100, 40) here."""
    env = dict(os.environ)
    env.update(screen.env)
    subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    "100, 40, 1720, 1000"], env=env, check=True, timeout=10)
    h = Helper(tmp_path, screen)
    try:
        h.wait_output(b'{"ready":true}\n')
        h.show("c1", mode=mode)
        x, y, w, hh = h.placed(wait_until(h.window, timeout=10, what="popup window"))
        if mode == "window_corner":
            assert (x, y) == (100 + 1720 - 340 - 24, 40 + 24)
        else:
            assert (x, y) == (100 + (1720 - 340) // 2, 40 + (1000 - hh) // 3)
    finally:
        h.stop()


def helper_pids(app_pid):
    """The popup helpers the program runs now (its children with --incoming-popup)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read().split(b"\0")
        except (OSError, ValueError, IndexError):
            continue
        if ppid == app_pid and b"--incoming-popup" in cmd:
            pids.append(int(entry))
    return pids


def test_a_ringing_call_survives_the_helper(ui):
    """The helper dies each time it shows the call (its X server gone): the
    call goes on ringing in the program's own window, and is answered there."""
    app = ui(env={"ORKIV_POPUP_HELPER": "1"}).ready()
    app.wait_probe("popup", lambda p: p["available"] is True, timeout=20)
    app.emit({"ev": "call.state", "call": "c1", "state": "incoming", "dir": "in",
              "peer": "sip:5145550100@example.net", "peer_name": "Alice", "account": "manual"})
    assert app.wait_probe("incoming", lambda p: p["call"] == "c1").get("window") == "x11"
    app_pid = app.service.proc.pid
    killed = set()
    for _ in range(3):
        pid = wait_until(lambda: next((p for p in helper_pids(app_pid) if p not in killed), None),
                         timeout=15, what="a popup helper")
        killed.add(pid)
        os.kill(pid, 9)
    own = app.wait_probe("incoming", lambda p: p["call"] == "c1" and "window" not in p, timeout=15)
    assert own["w"] > 0
    wid = app.window_id("Incoming call")
    assert wid
    time.sleep(0.5)
    assert not helper_pids(app_pid), "no helper is started again for the call"
