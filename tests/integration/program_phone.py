"""The program itself (orkiv, with the real core) on a screen of its own,
its line "alice" registered on a Kamailio, beside "bob", a core on the same
server that calls it or answers it."""
import contextlib
import json
import os

from core_phone import CorePhone, account
from harness.uibench import UiApp
from harness.xserver import XServer


@contextlib.contextmanager
def program_and_bob(tmp_path, server, env=None):
    """Yields (screen, app, bob) once both lines are registered; env adds to
    the program's environment (its audio driver is "null" unless set)."""
    screen = XServer(tmp_path, size="1280x800x24")
    app = None
    try:
        with CorePhone(os.path.join(tmp_path, "bob"), {"audio": {"driver": "null"}}) as bob:
            assert bob.call("account.add", account=account("bob", "bob", server=server))["ok"]
            bob.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered")

            app = UiApp(tmp_path, screen, prog="orkiv", env={
                "ORKIV_AUDIO_DRIVER": "null", "ORKIV_SIP_LISTEN": "127.0.0.1:0", **(env or {})}).start()
            app.wait_log("core.ready", timeout=20)
            app.cmd("core account.add " + json.dumps(
                {"account": account("alice", server=server, transport="udp")}))
            app.wait_probe("line-dot", lambda p: p["main"] == "registered", timeout=15)
            yield screen, app, bob
    finally:
        if app:
            app.stop()
        screen.stop()
