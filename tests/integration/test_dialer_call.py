"""The program with the real core on Kamailio: a number typed into the
dialer and Enter place a call that a far-end core answers."""
import json
import os
import subprocess

from core_phone import CorePhone, account
from harness.uibench import UiApp
from harness.xserver import XServer


def test_typed_number_and_enter_reach_an_answering_far_end(tmp_path, kamailio):
    primary, _ = kamailio
    screen = XServer(tmp_path, size="1280x800x24")
    app = None
    try:
        with CorePhone(os.path.join(tmp_path, "bob"), {"audio": {"driver": "null"}}) as bob:
            assert bob.call("account.add", account=account("bob", "bob", server=primary))["ok"]
            bob.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered")

            app = UiApp(tmp_path, screen, prog="orkiv",
                        env={"ORKIV_AUDIO_DRIVER": "null", "ORKIV_SIP_LISTEN": "127.0.0.1:0"}).start()
            app.wait_log("core.ready", timeout=20)
            app.cmd("core account.add " + json.dumps({"account": account("alice", server=primary)}))
            app.wait_probe("line-dot", lambda p: p["main"] == "registered", timeout=15)
            app.wait_probe("dialer", lambda p: p["focus"] and p["line"] == "alice")

            app.xdotool("windowfocus", "--sync", app.window_id())
            subprocess.run(["xdotool", "type", "--delay", "40", "bob"], env=app.env, check=True, timeout=20)
            app.wait_probe("dialer", lambda p: p["text"] == "bob")
            mark = bob.mark()
            app.keys("Return")

            incoming = bob.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 15, mark)
            assert bob.call("call.answer", call=incoming["call"])["ok"]
            bob.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, mark)
            app.wait_log('"state":"established"', timeout=10)
            app.wait_probe("dialer", lambda p: p["text"] == "")
            assert sum("dial bob on - caller_id -" in l for l in app.log_lines()) == 1
    finally:
        if app:
            app.stop()
        screen.stop()
