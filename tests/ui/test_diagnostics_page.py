"""The diagnostics page on the stand-in core with the real diagnostics
object: the network rows per setup and their verdicts, summaries and
language, the call-quality test, the microphone meter, the support report,
and a core that refuses every command, with screenshots of the page."""
import os
import subprocess

from harness.procs import wait_until
from shot_checks import check_shot

WINDOW_H = 680
PROV_URL = "https://prov.example.test:8443"
LINES = [{"id": "prov:101", "aor": "sip:101@pbx.example.test"},
         {"id": "prov:102", "aor": "sip:102@pbx.example.test"}]
NINE = ["dns_sip", "dns_prov", "https_prov", "options:prov:101", "line:prov:101",
        "options:prov:102", "line:prov:102", "stun", "rtp"]
# Every step's command answers with a tag of its own.
TAGGED = ["diag.dns", "diag.https", "diag.options", "diag.stun"]


def entry(v, lock=False, edit=True):
    return {"v": v, "src": "user", "lock": lock, "edit": edit, "hide": False}


def mark(app):
    """The number of "diag-buttons" probes so far: diag(after=) skips them."""
    return len(app.probes("diag-buttons"))


def diag(app, pred=lambda p: True, timeout=10.0, after=0):
    """The newest "diag-buttons" probe (from index `after`) that fulfils pred
    and equals the one before it (positions read while a layout is redone are
    skipped)."""
    return app.newest_settled_probe("diag-buttons", pred, timeout=timeout, after=after)


def reveal(app, key, pred=lambda p: True):
    """Scrolls the page with the wheel until the control `key` is in view."""
    return app.reveal("diag-buttons", key, WINDOW_H, pred)


def keep_shot(app, artifact, name, *probes):
    check_shot(app, artifact(name), probes)


def start(ui, managed=False, **kw):
    conf = {"mode": "managed"} if managed else {}
    env = dict(kw.pop("env", {}), OR_PROV_URL=PROV_URL)
    app = ui(conf=conf, env=env, args=["--diagnostics"], **kw).ready()
    if managed:
        app.reply("account.list", {"ok": True, "data": {"accounts": LINES}})
        app.emit({"ev": "prov.state", "state": "active", "device_id": "dev-4471"})
        app.emit({"ev": "prov.config"})
        app.wait_command("account.list")
    diag(app)
    return app


def tag_replies(app):
    for cmd in TAGGED:
        app.reply(cmd, {"ok": True, "data": {"tag": cmd[5:] + "-{id}"}})


def tag_of(app, pred, after):
    """The tag the stand-in gave the command after index `after` that fulfils pred."""
    c = wait_until(lambda: next((c for c in app.commands()[after:] if pred(c)), None), timeout=10,
                   what="step command")
    return c["cmd"][5:] + "-" + str(c["id"])


def is_stun(rtp):
    return lambda c: c["cmd"] == "diag.stun" and c.get("rtp") is rtp


def run_network(app, expected):
    """Clicks the network button; waits until the expected rows run."""
    after = len(app.commands())
    p = diag(app, lambda q: q["netEnabled"])
    app.click(p["network"])
    p = diag(app, lambda q: [r["id"] for r in q["rows"]] == expected and q["netText"] == "Testing…")
    return after, p


def result(app, tag, **fields):
    app.emit(dict({"ev": "diag.result", "tag": tag}, **fields))


def rows(p):
    return {r["id"]: r for r in p["rows"]}


def test_rows_per_setup(ui):
    # Manual with no line: only the public address and the audio path.
    app = start(ui)
    _, p = run_network(app, ["stun", "rtp"])
    assert [r["status"] for r in p["rows"]] == ["running", "running"]
    assert [r["detail"] for r in p["rows"]] == ["Testing…", "Testing…"]
    assert p["netEnabled"] is False and p["summary"] == "" and p["steps"] == 2
    app.stop()

    # Managed with two lines: nine rows in the specified order.
    app = start(ui, managed=True)
    _, p = run_network(app, NINE)
    assert p["rows"][0]["title"] == "Name lookup: pbx.example.test"
    assert p["rows"][1]["title"] == "Name lookup: prov.example.test"
    assert p["rows"][3]["title"].startswith("Phone server for line 101")
    assert p["rows"][4]["title"].startswith("Line 101")


def test_status_table_summaries_and_language(ui, artifact):
    app = start(ui, managed=True)
    tag_replies(app)
    app.reply("diag.lines", {"ok": True, "held": True, "data": {"lines": [
        {"account": "prov:101", "registered": True},
        {"account": "prov:102", "registered": False, "last": "403 Forbidden"}]}})
    after, _ = run_network(app, NINE)
    tag = lambda pred: tag_of(app, pred, after)  # noqa: E731
    opts = [tag(lambda c, a=a: c["cmd"] == "diag.options" and c["account"] == a) for a in ("prov:101", "prov:102")]
    result(app, tag(lambda c: c["cmd"] == "diag.dns" and c["host"] == "pbx.example.test"),
           ok=True, addresses=["127.0.0.1"], ms=3)
    result(app, tag(lambda c: c["cmd"] == "diag.dns" and c["host"] == "prov.example.test"),
           ok=True, addresses=["127.0.0.2"], ms=4)
    result(app, tag(lambda c: c["cmd"] == "diag.https"), ok=True, status=404, ms=12)
    result(app, opts[0], ok=True, rtt_ms=300)
    result(app, opts[1], ok=True, rtt_ms=301)
    result(app, tag(is_stun(False)), ok=True, nat=True, port_kept=False, public="203.0.113.5:4000")
    result(app, tag(is_stun(True)), ok=False, error="timeout")
    # A result of a tag no step holds changes nothing.
    result(app, "dns-999", ok=False)

    # The lines' reply is still out: their rows show "Testing…" and already the advice.
    p = diag(app, lambda q: rows(q)["rtp"]["status"] == "warn")
    line = rows(p)["line:prov:101"]
    assert line["status"] == "running" and line["detail"] == "Testing…"
    assert line["advice"] == "The line can't receive calls. If this lasts, send a report to support."
    assert line["adviceColor"] == p["colors"]["warning"]
    assert p["netEnabled"] is False and p["summary"] == ""

    app.release("diag.lines")
    p = diag(app, lambda q: q["netEnabled"] and q["summary"] != "")
    r = rows(p)
    assert [r[i]["status"] for i in NINE] == ["ok", "ok", "ok", "ok", "ok", "warn", "fail", "warn", "warn"]
    assert r["dns_sip"]["detail"] == "127.0.0.1 (3 ms)"
    assert r["https_prov"]["detail"] == "Reachable, certificate valid (12 ms)"
    assert r["options:prov:101"]["detail"] == "Answers in 300 ms" and r["options:prov:101"]["advice"] == ""
    assert r["options:prov:102"]["detail"] == "Answers in 301 ms"
    assert r["options:prov:102"]["advice"] == "The connection is slow; calls may have a delay."
    assert r["line:prov:101"]["detail"] == "Connected"
    assert r["line:prov:102"]["detail"] == "wrong credentials"
    assert r["line:prov:102"]["adviceColor"] == p["colors"]["danger"]
    assert r["stun"]["detail"] == "203.0.113.5:4000, behind a router"
    assert r["stun"]["advice"] == ("The router changes ports (symmetric NAT): audio may be one-way on some "
                                   "calls.")
    assert r["rtp"]["advice"] == ("UDP from the audio ports is blocked: calls may have no sound. Check the "
                                  "firewall.")
    assert p["summary"] == "1 problem found"
    assert p["netText"] == "Test the network"

    # A change of language retranslates the rows and the summary at once.
    app.emit({"ev": "settings.changed", "settings": {"ui.language": entry("fr", lock=True, edit=False)}})
    p = diag(app, lambda q: q["summary"] == "1 problème trouvé")
    assert rows(p)["stun"]["title"] == "Adresse publique (NAT)"
    assert rows(p)["rtp"]["title"] == "Chemin audio (UDP)"
    p = diag(app, lambda q: q["netText"] == "Tester le réseau")
    assert "Journaux et soutien" in p["texts"] and p["reportText"] == "Envoyer un rapport au soutien"


def test_https_fail_refused_step_and_warnings(ui, artifact):
    app = start(ui, managed=True)
    tag_replies(app)
    # A command the core refuses ends its step at once, the others run on.
    app.cmd('core test.refuse {"target": "diag.options"}')
    after, _ = run_network(app, NINE)
    p = diag(app, lambda q: rows(q)["options:prov:101"]["status"] == "fail")
    r = rows(p)
    assert r["options:prov:102"]["status"] == "fail" and r["stun"]["status"] == "running"
    assert r["options:prov:101"]["advice"] == ("The phone server doesn't answer. A firewall may block SIP "
                                               "(port 5060).")
    result(app, tag_of(app, lambda c: c["cmd"] == "diag.https", after), ok=True, status=503, ms=9)
    p = diag(app, lambda q: rows(q)["https_prov"]["status"] == "fail")
    assert rows(p)["https_prov"]["advice"].startswith("The provisioning server can't be reached securely.")
    app.stop()

    # Manual, no line: two warnings, then one, then none.
    app = start(ui)
    tag_replies(app)
    for stun, rtp, summary in [
            ({"ok": False, "error": "timeout"}, {"ok": False}, "Works, with 2 warnings"),
            ({"ok": True, "nat": True, "port_kept": True, "public": "203.0.113.5:4000"}, {"ok": True},
             "Everything works"),
            ({"ok": True, "nat": True, "port_kept": False, "public": "203.0.113.5:4000"}, {"ok": True},
             "Works, with 1 warning")]:
        after, _ = run_network(app, ["stun", "rtp"])
        result(app, tag_of(app, is_stun(False), after), **stun)
        result(app, tag_of(app, is_stun(True), after), **rtp)
        p = diag(app, lambda q, s=summary: q["summary"] == s)
        if summary.startswith("Works, with 2"):
            assert rows(p)["stun"]["advice"] == "The STUN server didn't answer: outgoing UDP may be blocked."
        if summary == "Everything works":
            assert rows(p)["stun"]["detail"] == "203.0.113.5:4000, behind a router"
            assert [r["advice"] for r in p["rows"]] == ["", ""]
    keep_shot(app, artifact, "diagnostics-one-warning.png")


def test_quality_test(ui, artifact):
    app = start(ui)
    # No registered line: the error at once, never "Stop", no command.
    p = diag(app)
    app.click(p["quality"])
    p = diag(app, lambda q: q["qualityError"])
    assert p["qualityError"] == "The test call couldn't be placed."
    assert all(q["qualityText"] == "Test call quality" for q in app.probes("diag-buttons"))
    assert not [c for c in app.commands() if c["cmd"] == "diag.call_test"]

    app.emit({"ev": "account.state", "account": "l1", "state": "registered"})
    # The core's "calling" event comes before the reply, with a tag not yet known.
    app.reply("diag.call_test", {"ok": True, "data": {"tag": "q1"}, "events": [
        {"ev": "diag.call_test", "tag": "q0", "phase": "running", "seconds": 5, "mos": 2.0}]})
    app.click(p["quality"])
    cmd = app.wait_command("diag.call_test")
    assert cmd["account"] == "l1" and cmd["to"] == "orstd_echotest" and cmd["seconds"] == 10
    p = diag(app, lambda q: q["qualityText"] == "Stop")
    assert p["phase"] == "Calling…" and p["progress"] == 0 and p["numbers"] is None
    assert p["qualityError"] is None

    app.emit({"ev": "diag.call_test", "tag": "q1", "phase": "running", "seconds": 4, "rx_packets": 200,
              "loss_pct": 0, "jitter_ms": 2.34, "rtt_ms": 48, "mos": 4.27, "verdict": "excellent"})
    p = diag(app, lambda q: q["numbers"] is not None)
    assert p["phase"] == "Measuring…" and p["progress"] == 4
    assert p["numbers"] == ["Excellent", "Verdict", "4.3", "MOS (1–5)", "48 ms", "Round trip", "0.0 %",
                            "Packet loss", "2.3 ms", "Jitter", "–", "Codec"]
    keep_shot(app, artifact, "diagnostics-measuring.png")

    # "Stop" asks the core to stop; its final result keeps the numbers.
    m = mark(app)
    app.click(p["quality"])
    app.wait_command("diag.call_test_stop")
    result(app, "q1", test="call_test", ok=True, seconds=6, loss_pct=1.25, jitter_ms=3, rtt_ms=50, mos=3.9,
           verdict="good", codec="opus")
    p = diag(app, lambda q: q["qualityText"] == "Test call quality", after=m)
    assert p["numbers"][:2] == ["Good", "Verdict"] and p["numbers"][6] == "1.3 %" and p["numbers"][10] == "opus"
    assert p["phase"] is None and p["qualityError"] is None

    # An echo number that does not exist ends the call with 404.
    app.reply("diag.call_test", {"ok": True, "data": {"tag": "q2"}})
    m = mark(app)
    app.click(p["quality"])
    diag(app, lambda q: q["qualityText"] == "Stop" and q["numbers"] is None, after=m)
    result(app, "q2", test="call_test", ok=False, error="call_failed", code=404)
    p = diag(app, lambda q: q["qualityError"], after=m)
    assert p["qualityError"] == "Number not found" and p["numbers"] is None


def test_microphone_meter_and_hiding(ui):
    app = start(ui)
    app.click(diag(app)["mic"])
    app.wait_command("diag.mic_start")
    p = diag(app, lambda q: q["micText"] == "Stop")
    assert p["meter"] == 0
    c = p["colors"]
    for level, fill, colour in [(-30, 0.5, c["success"]), (-3, 0.95, c["danger"]), (-50, 1 / 6, c["warning"])]:
        app.emit({"ev": "diag.mic_level", "rms_db": level, "peak_db": level + 2})
        p = diag(app, lambda q, f=fill: abs(q["meter"] - f) < 0.01)
        assert p["meterColor"] == colour and p["dB"] == f"{level} dB"
    assert p["micWarning"] is None

    # Thirty readings whose peaks stay below -60 dBFS: the no-sound warning.
    m = mark(app)
    app.click(p["mic"])
    app.wait_command("diag.mic_stop")
    p = diag(app, lambda q: q["micText"] == "Test the microphone", after=m)
    assert p["meter"] == 0 and p["dB"] == ""
    m = mark(app)
    app.click(p["mic"])
    diag(app, lambda q: q["micText"] == "Stop", after=m)
    quiet = 'core test.emit {"event": {"ev": "diag.mic_level", "rms_db": -90, "peak_db": -70}}'
    app.cmd(*[quiet] * 29)
    assert diag(app)["micWarning"] is None
    app.cmd(quiet)
    p = diag(app, lambda q: q["micWarning"])
    assert p["micWarning"].startswith("No sound from the microphone.") and p["micText"] == "Stop"

    # Leaving the page stops the microphone test.
    stops = len([c for c in app.commands() if c["cmd"] == "diag.mic_stop"])
    nav = app.wait_settled_probe("sms", lambda q: q["settingsNav"])["settingsNav"]
    app.click(nav)
    wait_until(lambda: len([c for c in app.commands() if c["cmd"] == "diag.mic_stop"]) > stops, timeout=10,
               what="microphone stopped")


def test_saved_reports_keep_their_files(ui, artifact):
    app = start(ui)
    p = reveal(app, "report")
    assert p["reportText"] == "Save a report (ZIP)"
    app.click(p["report"])
    p = diag(app, lambda q: q["reportState"] == "saved")
    first = app.wait_command("diag.report")["zip"]
    assert p["saved"] == "Report saved: " + first and p["openFolder"] is not None
    assert os.path.dirname(first) == os.path.join(app.home["HOME"], "Downloads")
    keep_shot(app, artifact, "diagnostics-report-saved.png")

    # The core wrote the archive; a second save in the same minute keeps it.
    with open(first, "wb") as f:
        f.write(b"PK\x05\x06" + bytes(18))
    n = len(app.commands())
    app.click(reveal(app, "report")["report"])
    second = app.wait_command("diag.report", lambda c: c["id"] > app.commands()[n - 1]["id"])["zip"]
    diag(app, lambda q: q["saved"] == "Report saved: " + second)
    assert second != first
    if os.path.basename(second)[:27] == os.path.basename(first)[:27]:  # the same minute
        assert second == first[:-4] + "-2.zip"


def clipboard(app):
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=app.env, capture_output=True,
                       text=True, timeout=5)
    return r.stdout


def test_support_report_sent_and_failed(ui):
    app = start(ui, managed=True)
    p = reveal(app, "note")
    assert p["reportText"] == "Send a report to support"
    app.click(p["note"])
    app.xdotool("type", "--delay", "20", "   ")
    app.reply("diag.report", {"ok": True, "data": {"files": 1, "bytes": 120}, "held": True})
    app.click(reveal(app, "report")["report"])
    bundle = app.wait_command("diag.report")
    p = diag(app, lambda q: q["reportState"] == "working")
    assert p["busy"] is True and p["reportEnabled"] is False
    assert "note" not in bundle["info"] and bundle["gz"].endswith("/report.gz")
    app.release("diag.report")
    upload = app.wait_command("prov.report")
    assert upload["tag"] == "support" and upload["note"] == "" and upload["file"] == bundle["gz"]
    app.emit({"ev": "prov.report", "tag": "support", "ok": True, "ref": "R-48213"})
    p = diag(app, lambda q: q["reportState"] == "sent" and q["copy"] is not None)
    assert p["reportRef"] == "R-48213" and p["busy"] is False and p["reportEnabled"] is True
    app.click(reveal(app, "copy")["copy"])
    wait_until(lambda: clipboard(app) == "R-48213", timeout=5, what="reference on the clipboard")

    # The provider refuses the next one: the failure text, the button again.
    app.reply("diag.report", {"ok": True, "data": {"files": 1, "bytes": 120}})
    m = mark(app)
    app.click(reveal(app, "report")["report"])
    diag(app, lambda q: q["reportState"] == "working" and q["reportRef"] == "", after=m)
    app.wait_command("prov.report", lambda c: c["id"] > upload["id"])
    app.emit({"ev": "prov.report", "tag": "support", "ok": False, "error": "http_503"})
    p = diag(app, lambda q: q["reportState"] == "failed")
    assert p["failed"] is True and p["reportEnabled"] is True and p["copy"] is None
    assert ("The report couldn't be sent. Try again, or save it and email it to support." in p["texts"])


def test_a_core_that_refuses_every_command_leaves_no_button_disabled(ui):
    app = start(ui, managed=True)
    app.emit({"ev": "account.state", "account": "prov:101", "state": "registered"})
    for cmd in ["diag.dns", "diag.https", "diag.options", "diag.stun", "diag.lines", "diag.call_test",
                "diag.report", "diag.mic_start"]:
        app.cmd('core test.refuse {"target": "%s"}' % cmd)
    p = diag(app)
    app.click(p["network"])
    p = diag(app, lambda q: q["steps"] == 9 and q["netEnabled"] and q["summary"] != "")
    assert p["summary"] == "7 problems found"
    assert [r["status"] for r in p["rows"]] == ["fail"] * 7 + ["warn", "warn"]
    assert rows(p)["line:prov:101"]["detail"] == "unknown error"

    app.click(reveal(app, "quality")["quality"])
    p = diag(app, lambda q: q["qualityError"])
    assert p["qualityError"] == "The test call couldn't be placed." and p["qualityText"] == "Test call quality"

    app.click(reveal(app, "mic")["mic"])
    p = diag(app, lambda q: q["micWarning"])
    assert p["micWarning"] == "The microphone can't be opened. Check the device in Audio."
    assert p["micText"] == "Test the microphone"

    app.click(reveal(app, "report")["report"])
    p = diag(app, lambda q: q["reportState"] == "failed")
    assert p["reportEnabled"] and not p["busy"]
