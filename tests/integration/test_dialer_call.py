"""The program with the real core on Kamailio: a number typed into the
dialer and Enter place a call that a far-end core answers."""
import subprocess

from program_phone import program_and_bob


def test_typed_number_and_enter_reach_an_answering_far_end(tmp_path, kamailio):
    primary, _ = kamailio
    with program_and_bob(tmp_path, primary) as (_, app, bob):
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
