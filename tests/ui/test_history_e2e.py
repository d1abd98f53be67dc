"""History in the whole program on the real core, its line provisioned by
the provider fake with the provider's call log on and registered on
Kamailio, orkiv-core-cli phones calling it: a call held back by
do-not-disturb is listed as missed, the rail's badge counting it, before
and after a restart; calls up when the program is killed (SIGKILL, the core
with it), one after a few seconds of talk and one a quarter of a second
after the answer, are listed after the next start as cut off. Screenshots
of History with a call up, in English and French, at the smallest window
and a large one, are kept."""
import os
import signal
import time

import pytest

from harness.procs import wait_until
from test_aftercall_e2e import CONTACT, STRANGER, Bench
from user_checks import drawn_faults, window_shot

SIZES = [(760, 560), (1400, 900)]
TEXTS = {
    "en": {"dnd": "Missed (Do not disturb)", "cut": "Interrupted"},
    "fr": {"dnd": "Manqué (Ne pas déranger)", "cut": "Interrompu"},
}


def restart(bench, kill=False):
    """Stops the program (SIGKILL when `kill`: no end of any call is told)
    and starts it again on the same folders; its log starts afresh."""
    app = bench.app
    if kill:
        os.kill(app.service.pid, signal.SIGKILL)
        app.service.proc.wait(10)
    app.stop()
    os.replace(app.log_path, app.log_path + f".{time.monotonic_ns()}")
    app.start()
    app.wait_log("core.ready", timeout=30)
    app.wait_log("info call list on", timeout=30)
    app.wait_probe("line-dot", lambda d: d["main"] == "registered", timeout=30)


def answered(bench, number):
    """The far end dials the line and it is answered here; gives its call id."""
    mark = bench.far[number].mark()
    cid = bench.ring(number)
    bench.app.cmd(f"answer {cid}")
    bench.far_state(number, cid, "established", mark)
    return cid


def history(app, pred):
    app.cmd("page 2")
    return app.wait_settled_probe("history", pred, timeout=20)


@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_held_back_and_killed_calls_stay_in_history(tmp_path, screen, provider, artifact, lang):
    short = lang[:2]
    text = TEXTS[short]
    day = int(time.time() * 1000) - 86_400_000
    seq = provider.calls(entries=[{"id": "s-old", "at": day, "dir": "out", "number": "5145550177",
                                   "outcome": "answered", "talk_s": 30, "sip_call_ids": ["old"]}])["seq"]
    bench = Bench(tmp_path, screen, provider, config={"calls_seq": seq}, lang=lang)
    try:
        app = bench.app
        app.wait_log("info call list on", timeout=30)

        # Do-not-disturb holds a call back: the caller hears busy, the rail
        # counts a missed call and History lists it as such.
        app.cmd('core settings.set {"key": "dnd.mode", "value": "on"}')
        app.wait_log('"ev":"dnd.state","active":true', timeout=10)
        mark = bench.far[STRANGER].mark()
        r = bench.far[STRANGER].call("call.dial", to="alice")
        assert r["ok"], r
        ended = bench.far_state(STRANGER, r["data"]["call"], "ended", mark)
        assert ended["code"] == 486
        app.wait_probe("history-nav", lambda p: p["badge"] == 1, timeout=10)
        app.cmd('core settings.set {"key": "dnd.mode", "value": "off"}')
        restart(bench)
        assert app.wait_probe("history-nav")["badge"] == 1
        p = history(app, lambda p: any(r["detail"].endswith(text["dnd"]) for r in p["rows"]))
        assert [r["id"] for r in p["rows"]][-1] == "s-old"
        assert p["missedLabel"].endswith("(1)"), p["missedLabel"]
        shot = window_shot(app, keep=artifact(f"history-after-dnd-{short}.png"))
        assert drawn_faults(shot) == [], drawn_faults(shot)

        # Two calls up when the program is killed: after a few seconds of
        # talk, and a quarter of a second after the answer.
        for talk in (3.0, 0.25):
            cid = answered(bench, CONTACT)
            time.sleep(talk)
            restart(bench, kill=True)
            bench.far[CONTACT].call("call.hangup", call=cid)
        p = history(app, lambda p: sum(r["detail"].endswith(text["cut"]) for r in p["rows"]) == 2)
        assert len(p["rows"]) == 4, [r["id"] for r in p["rows"]]

        # Drawn as a user sees it, with a call up.
        answered(bench, STRANGER)
        app.wait_settled_probe("calls-panel", lambda c: c.get("established") == 1, timeout=15)
        for w, h in SIZES:
            app.xdotool("windowsize", "--sync", app.window_id(), str(w), str(h))
            p = history(app, lambda p, w=w: len(p["rows"]) >= 2 and p["all"] is not None)
            time.sleep(0.6)
            shot = window_shot(app, keep=artifact(f"history-dnd-and-crash-{short}-{w}x{h}.png"))
            assert drawn_faults(shot) == [], drawn_faults(shot)
    finally:
        bench.stop()
