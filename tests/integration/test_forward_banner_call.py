"""The program with the real core on Kamailio, which keeps no forwarding
state: the forwarding dialog warns that the feature codes will be used,
Save dials them, and the forward banner says the state is not confirmed."""
import json
import shutil

from core_phone import account
from harness.uibench import UiApp
from harness.xserver import XServer


def shot(app, path):
    grab = next(s for s in app.shots(timeout=30) if s["title"] == "Orvane Kiv")
    shutil.copyfile(grab["file"], path)


def test_codes_for_a_line_without_server_state(tmp_path, kamailio, artifact):
    primary, _ = kamailio
    screen = XServer(tmp_path, size="1280x800x24")
    app = None
    try:
        app = UiApp(tmp_path, screen, prog="orkiv",
                    env={"ORKIV_AUDIO_DRIVER": "null", "ORKIV_SIP_LISTEN": "127.0.0.1:0"}).start()
        app.wait_log("core.ready", timeout=20)
        app.cmd("core account.add " + json.dumps({"account": account("alice", server=primary)}))
        app.wait_probe("line-dot", lambda p: p["main"] == "registered", timeout=15)

        # The server answers no feature-state subscription: the line's state
        # arrives as not reported, and the dialer offers forwarding.
        app.wait_log('"ev":"forward.state","account":"alice","supported":false', timeout=20)
        app.click(app.wait_settled_probe("dialer-forward")["pos"])
        d = app.wait_settled_probe("forward-dialog", lambda d: d["account"] == "alice")
        assert d["mode"] == "off"
        app.click(d["external"])
        d = app.wait_settled_probe("forward-dialog", lambda d: d["number"] is not None)
        app.xdotool("type", "--delay", "20", "514-555-0123")
        shot(app, artifact("forward-dialog-codes-warning.png"))
        app.click(d["save"])

        # The core took the feature-code road ("**102#", then "**100#" and the number).
        app.wait_log('"data":{"via":"codes"}', timeout=20)
        p = app.wait_probe("forward-banner", lambda p: "(not confirmed by the server)" in p["text"], timeout=20)
        assert p["text"] == "Your calls also ring at 514-555-0123. (not confirmed by the server)"
        assert p["account"] == "alice"
        shot(app, artifact("forward-banner-codes.png"))
    finally:
        if app:
            app.stop()
        screen.stop()
