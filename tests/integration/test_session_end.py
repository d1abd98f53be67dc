"""A session that ends takes the program with it in order: on SIGTERM (a
logout, a shutdown), SIGINT, SIGHUP and the loss of the display, the program
quits as from the tray's "Quit" (its call ended with BYE, its line
un-registered) and exits with 0; the core's command-line front end does the
same on the three signals. Judged on Kamailio: right after, a call to the
line is refused at once, not left to time out."""
import contextlib
import json
import os
import signal
import time

import pytest

from core_phone import CorePhone
from harness.procs import wait_until
from program_phone import program_and_bob
from test_calls_basic import call_state, register_alice_bob

# A quit that un-registers is a few hundred milliseconds on loopback; the
# core gives up on a silent server after 3 s. Far below what a line left
# behind costs a caller: 30 s of nothing and a 408.
QUIT_S = 8.0


def established_with(bob, dial):
    """A call that `dial` places to bob, answered by bob: bob's call id."""
    mb = bob.mark()
    dial()
    inc = call_state(bob, "incoming", mb, timeout=15)
    assert bob.call("call.answer", call=inc["call"])["ok"]
    call_state(bob, "established", mb)
    return inc["call"], mb


def line_refused_at_once(bob):
    """bob calls alice: the registrar's answer and how long it took."""
    mb = bob.mark()
    t0 = time.monotonic()
    assert bob.call("call.dial", to="alice", account="bob")["ok"]
    ended = call_state(bob, "ended", mb, timeout=QUIT_S)
    return ended.get("code"), time.monotonic() - t0


def report(artifact, name, figures):
    line = json.dumps({"case": name, **figures})
    print(line)
    with open(artifact("session-end.jsonl"), "a") as f:
        f.write(line + "\n")


@contextlib.contextmanager
def program_in_a_call(tmp_path, primary):
    """The program with its line registered and in a call with bob: yields
    (screen, app, bob, bob's call id, the mark of bob's events before the
    call)."""
    with program_and_bob(tmp_path, primary) as (screen, app, bob):
        call, mb = established_with(bob, lambda: app.cmd(
            "core call.dial " + json.dumps({"to": "bob", "account": "alice"})))
        app.wait_log('"state":"established"', timeout=10)
        yield screen, app, bob, call, mb


@pytest.mark.parametrize("how", ["SIGTERM", "SIGINT", "SIGHUP", "display"])
def test_program_quits_in_order_when_the_session_ends(tmp_path, kamailio, artifact, how):
    primary, _ = kamailio
    with program_in_a_call(tmp_path, primary) as (screen, app, bob, call, mb):
        t0 = time.monotonic()
        if how == "display":
            screen.xvfb.stop()
        else:
            os.kill(app.service.pid, getattr(signal, how))
        ended = call_state(bob, "ended", mb, timeout=QUIT_S)
        bye_s = time.monotonic() - t0
        wait_until(lambda: not app.service.alive(), timeout=QUIT_S, what="the program's exit")
        exit_s = time.monotonic() - t0
        code, refused_s = line_refused_at_once(bob)

        out = app.service.log_text()
        report(artifact, how, {"bye_s": round(bye_s, 3), "exit_s": round(exit_s, 3),
                               "exit_code": app.service.proc.returncode,
                               "call_after": code, "call_after_s": round(refused_s, 3)})
        assert app.service.proc.returncode == 0, out[-2000:]
        assert "terminate called" not in out and "Aborted" not in out
        # the far end heard the hang-up (a BYE), not the silence
        assert ended["call"] == call and ended.get("code") != 408, ended
        assert code == 404, code
        said = "the display went away: quitting" if how == "display" else f"{how}: quitting"
        assert any(said in l for l in app.log_lines())


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_core_front_end_quits_in_order_on_a_signal(tmp_path, kamailio, artifact, sig):
    primary, _ = kamailio
    with CorePhone(os.path.join(tmp_path, "alice"), {"audio": {"driver": "null"}}) as alice, \
         CorePhone(os.path.join(tmp_path, "bob"), {"audio": {"driver": "null"}}) as bob:
        register_alice_bob(alice, bob, primary)
        call, mb = established_with(bob, lambda: alice.call("call.dial", to="bob"))

        t0 = time.monotonic()
        os.kill(alice.proc.pid, sig)
        ended = call_state(bob, "ended", mb, timeout=QUIT_S)
        bye_s = time.monotonic() - t0
        alice.proc.wait(QUIT_S)
        exit_s = time.monotonic() - t0
        code, refused_s = line_refused_at_once(bob)

        report(artifact, "cli " + sig.name, {
            "bye_s": round(bye_s, 3), "exit_s": round(exit_s, 3),
            "exit_code": alice.proc.returncode, "call_after": code,
            "call_after_s": round(refused_s, 3)})
        assert alice.proc.returncode == 0, alice.stderr
        assert ended["call"] == call and ended.get("code") != 408, ended
        assert code == 404, code


def test_a_silent_server_does_not_hold_up_the_quit(tmp_path, kamailio, artifact):
    """The registrar stopped answering before the logout: the un-REGISTER and
    the BYE go unanswered, and the program still ends, with 0, once the
    core gives up on them."""
    primary, _ = kamailio
    with program_in_a_call(tmp_path, primary) as (screen, app, bob, call, mb):
        primary.pause()
        try:
            t0 = time.monotonic()
            os.kill(app.service.pid, signal.SIGTERM)
            wait_until(lambda: not app.service.alive(), timeout=QUIT_S, what="the program's exit")
            exit_s = time.monotonic() - t0
        finally:
            primary.resume()
        report(artifact, "SIGTERM, server silent",
               {"exit_s": round(exit_s, 3), "exit_code": app.service.proc.returncode})
        assert app.service.proc.returncode == 0, app.service.log_text()[-2000:]
