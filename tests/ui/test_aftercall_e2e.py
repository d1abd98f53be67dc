"""The after-call panel in the whole program on the real core, its line
provisioned by the provider fake and registered on Kamailio, with
orkiv-core-cli phones calling it from 10-digit numbers: which ended calls
bring the panel, what it shows for a contact and for an unknown number, the
idle close and the hover that keeps it, a new call hiding it and a second
call's panel saving the first note. Durations come from the bridge's test
clock (set through test-cmd), never from waiting."""
import hashlib
import json
import os
import secrets
import time

import pytest

from harness.kamailio import DOMAIN, Kamailio
from harness.procs import wait_until
from harness.uibench import UiApp
from harness.corecli import CoreCli
from shot_checks import check_shot

CONTACT = "5145550100"
STRANGER = "4385550199"
USERS = {"alice": "alice-secret", CONTACT: f"{CONTACT}-secret", STRANGER: f"{STRANGER}-secret"}


class Bench:
    """orkiv on the real core with the line "alice", and one far end per number."""

    def __init__(self, tmp_path, screen, provider, config=None, lang="en_US.UTF-8"):
        """config: more of the provisioned configuration (the call log's
        `calls_seq`, say); lang: the program's locale."""
        self.server = Kamailio(tmp_path, "primary", users=USERS)
        self.far = {}
        device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
        provider.add_device(device, secret)
        ha1 = hashlib.md5(f"alice:{DOMAIN}:alice-secret".encode()).hexdigest()
        line = {"line_id": "a1", "username": "alice", "domain": DOMAIN, "ha1": ha1, "transport": "udp",
                "proxy": self.server.uri, "display_name": "Alice"}
        provider.configure(config={"revision": "r1", "accounts": [line], **(config or {})}, etag="r1")
        self.app = UiApp(tmp_path, screen, prog="orkiv", conf={"mode": "managed"}, name="e2e", lang=lang,
                         env={"OR_PROV_URL": provider.http_url, "ORKIV_AUDIO_DRIVER": "null",
                              "ORKIV_SIP_LISTEN": "127.0.0.1:0"})
        prov = os.path.join(self.app.data_dir, "core", "prov")
        os.makedirs(prov, exist_ok=True)
        with open(os.path.join(prov, "identity.json"), "w") as f:
            json.dump({"base_url": provider.http_url, "device_id": device, "device_secret": secret,
                       "endpoint_id": "ep-1"}, f)
        for number in (CONTACT, STRANGER):
            phone = CoreCli(tmp_path / f"far-{number}")
            phone.wait_timeout = 15.0
            self.far[number] = phone
            assert phone.call("account.add", account={
                "id": number, "uri": f"sip:{number}@{DOMAIN}", "password": USERS[number],
                "proxy": self.server.uri})["ok"]
            phone.state(number, "registered", timeout=15)
        self.app.start()
        self.app.wait_log("core.ready", timeout=30)
        self.app.wait_probe("line-dot", lambda d: d["main"] == "registered", timeout=30)
        # The pointer starts in the middle of the screen, where the panel may come: away with it.
        self.app.xdotool("mousemove", "1915", "1075")

    def stop(self):
        self.app.stop()
        for phone in self.far.values():
            phone.stop()
        self.server.stop()

    # --- calls from the far ends ---------------------------------------------
    def ring(self, number):
        """The far end dials the line; gives its call id once orkiv rings."""
        phone = self.far[number]
        r = phone.call("call.dial", to="alice")
        assert r["ok"], r
        cid = r["data"]["call"]
        self.app.wait_probe("incoming", lambda p: p["call"] == cid, timeout=15)
        return cid

    def far_state(self, number, cid, state, since=0):
        return self.far[number].wait_event(
            "call.state", lambda e: e["call"] == cid and e["state"] == state, timeout=15, since=since)

    def missed(self, number):
        mark = self.far[number].mark()
        cid = self.ring(number)
        assert self.far[number].call("call.hangup", call=cid)["ok"]
        self.far_state(number, cid, "ended", mark)
        self.calls_gone()

    def declined(self, number):
        mark = self.far[number].mark()
        cid = self.ring(number)
        self.app.cmd(f"decline {cid}")
        self.far_state(number, cid, "ended", mark)

    def talk(self, number, seconds, hold=0.0):
        """Answered here; the bridge's clock moves `seconds` between the
        established call and its end; `hold` real seconds of media in between."""
        start = int(time.time())
        self.app.cmd(f"setTestClock {start}")
        mark = self.far[number].mark()
        cid = self.ring(number)
        self.app.cmd(f"answer {cid}")
        self.far_state(number, cid, "established", mark)
        self.app.wait_probe("calls-panel", lambda p: p["established"] == 1, timeout=15,
                            after=len(self.app.probes("calls-panel")))
        time.sleep(hold)
        self.app.cmd(f"setTestClock {start + seconds}")
        n = len(self.app.probes("calls-panel"))
        assert self.far[number].call("call.hangup", call=cid)["ok"]
        self.far_state(number, cid, "ended", mark)
        # The bridge has recorded the end once its calls column counts no established call.
        self.app.wait_probe("calls-panel", lambda p: p["established"] == 0, timeout=15, after=n)
        self.app.cmd("setTestClock system")

    def calls_gone(self):
        """The calls column has left: the bridge's calls list is empty."""
        n = len(self.app.probes("calls-panel"))
        wait_until(lambda: self.quiet("calls-panel", n), timeout=15, what="calls list empty")

    # --- the panel -------------------------------------------------------------
    def panel(self, pred, timeout=15.0):
        return self.app.wait_settled_probe("after-call", pred, timeout=timeout)

    def newest(self, pred, timeout=15.0, after=0):
        return self.app.newest_settled_probe("after-call", pred, timeout=timeout, after=after)

    def quiet(self, name, since):
        """No probe of that name for well over three of its 400 ms periods."""
        before = len(self.app.probes(name))
        if before < since:
            return False
        time.sleep(1.5)
        return len(self.app.probes(name)) == before

    def panel_gone(self, timeout=20.0):
        wait_until(lambda: self.quiet("after-call", 0), timeout=timeout, what="after-call panel closed")


def shot(app, path, *probes):
    check_shot(app, path, probes)


@pytest.fixture
def bench(tmp_path, screen, provider):
    b = None
    try:
        b = Bench(tmp_path, screen, provider)
        yield b
    finally:
        if b:
            b.stop()


def test_which_calls_bring_the_panel_and_what_it_shows(bench, artifact):
    app = bench.app
    app.cmd("core contacts.save " + json.dumps({"contact": {
        "first_name": "Marie", "last_name": "Tremblay",
        "phones": [{"type": "work", "number": CONTACT}]}}))

    # A missed incoming call brings no panel.
    bench.missed(STRANGER)

    # 75 s with a contact: "Call ended", the duration 1:15, the contact's name, no spam, no question.
    bench.talk(CONTACT, 75)
    p = bench.panel(lambda p: p["number"] == CONTACT)
    assert app.probes("after-call")[0]["number"] == CONTACT, "the missed call brought a panel"
    assert p["status"] == "Call ended"
    assert p["when"].endswith("  ·  1:15"), p["when"]
    assert p["when"].split("  ·  ")[0], p["when"]
    assert (p["title"], p["letter"], p["contactCaption"]) == ("Marie Tremblay", "M", "Contact")
    assert p["report"] is None and not p["asking"] and p["noteField"] is None
    shot(app, artifact("after-call-real-core-contact.png"))

    # Untouched, it closes by itself 10 s after the call ended. It shows once the ended call has
    # left the calls column (1.5 s), so its probes (every 400 ms) span 8 s by the program's own
    # clock, however long the screenshot took; one that closed 7.5 s or less after the end fails.
    bench.panel_gone()
    shown = [t for t, p in app.timed_probes("after-call") if p["number"] == CONTACT]
    assert shown[-1] - shown[0] > 6, f"closed long before its 10 seconds: {shown[-1] - shown[0]:.1f} s"

    # Declined here, from a 10-digit number nobody has: "No answer", "#", "Add contact", "Spam", the question.
    before = len(app.probes("after-call"))
    bench.declined(STRANGER)
    p = bench.panel(lambda p: p["number"] == STRANGER)
    appeared = next(t for t, q in app.timed_probes("after-call")[before:] if q["number"] == STRANGER)
    assert (p["status"], p["title"], p["letter"], p["contactCaption"]) == (
        "No answer", "(438) 555-0199", "#", "Add contact")
    assert "·" not in p["when"] and p["when"]
    assert p["report"] is not None and p["asking"] and p["noteField"] is not None and not p["touched"]
    shot(app, artifact("after-call-real-core-unknown.png"))

    # The pointer passes over it: touched, and it outlives its 10 seconds.
    app.xdotool("mousemove", "--window", app.window_id(), str(p["close"][0]), str(p["close"][1] - 60))
    bench.panel(lambda p: p["touched"])
    app.click(p["noteField"])
    app.xdotool("type", "--delay", "30", "Roofer")
    bench.panel(lambda p: p["note"] == "Roofer")
    # Off the panel again, so that no later panel counts as touched by a pointer left over it.
    app.xdotool("mousemove", "--window", app.window_id(), "300", "500")
    # Still there 12 s after it appeared, by the program's own clock.
    wait_until(lambda: any(t - appeared > 12 and q["number"] == STRANGER and q["note"] == "Roofer"
                           for t, q in app.timed_probes("after-call")[before:]),
               timeout=30, what="the panel 12 s after it appeared")
    after = len(app.probes("after-call"))
    bench.newest(lambda p: p["number"] == STRANGER and p["note"] == "Roofer", after=after)

    # A new call hides it; missed, it leaves the touched panel to come back with its note.
    mark = bench.far[CONTACT].mark()
    cid = bench.ring(CONTACT)
    n = len(app.probes("after-call"))
    wait_until(lambda: bench.quiet("after-call", n), timeout=15, what="panel hidden during the call")
    assert bench.far[CONTACT].call("call.hangup", call=cid)["ok"]
    bench.far_state(CONTACT, cid, "ended", mark)
    bench.newest(lambda p: p["number"] == STRANGER and p["note"] == "Roofer" and p["touched"],
                 after=len(app.probes("after-call")))

    # A second call's panel takes its place and saves the first note: the next
    # call from that number finds it stored.
    bench.talk(CONTACT, 3)
    p = bench.newest(lambda p: p["number"] == CONTACT, after=len(app.probes("after-call")))
    assert not p["touched"]
    bench.declined(STRANGER)
    bench.newest(lambda p: p["number"] == STRANGER and p["note"] == "Roofer" and not p["touched"],
                 after=len(app.probes("after-call")))


def test_the_clip_of_an_unknown_caller_shows_in_the_question(bench):
    app = bench.app
    for key in ("calls.memo_allowed", "calls.memo_record"):
        app.cmd("core settings.set " + json.dumps({"key": key, "value": True}))
    bench.talk(STRANGER, 4, hold=2.0)
    p = bench.panel(lambda p: p["number"] == STRANGER and p["clip"] != "", timeout=20)
    assert p["asking"] and p["status"] == "Call ended" and p["when"].endswith("  ·  0:04")


def test_a_call_on_a_plain_sip_server(bench, artifact):
    """Kamailio has no park: the card offers none. The caller's number is
    written as the history writes it."""
    app = bench.app
    mark = bench.far[STRANGER].mark()
    cid = bench.ring(STRANGER)
    app.cmd(f"answer {cid}")
    bench.far_state(STRANGER, cid, "established", mark)
    c = app.wait_settled_probe("call-card", lambda c: c["call"] == cid and c["state"] == "established"
                               and c["hangup"] is not None, timeout=15)
    shot(app, artifact("call-card-plain-sip-server-no-park.png"))
    assert c["park"] is None and c["parks"] == 0, c
    assert c["titleText"] == "(438) 555-0199" and "4385550199" not in c["detail"]
    assert bench.far[STRANGER].call("call.hangup", call=cid)["ok"]
    bench.far_state(STRANGER, cid, "ended", mark)
