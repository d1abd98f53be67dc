"""Call-centre agent status through the real core: "agent.set" against the
provider fake's agent service (202 and the configuration fetch after it,
an error code, no answer, ids that hold a "/"), and the presence
subscriptions of the agents whose extension is a line's user part, with
the PIDF statuses they bring."""
import time

import pytest

from harness.procs import on_free_port
from line_server import LineServer, add_line

TIMER_DIV = 8       # the 4 s fetch after an accepted change takes 0.5 s
# The fetch test's: 2 s, so that a fetch "at once" has more than a second
# for the round trip on a busy machine and is still told from the timer's
FETCH_DIV = 2
PIDF = "application/pidf+xml"
AGENTS = [{"id": "q/1", "extension": "201", "status": "Available", "queue": "sales"},
          {"id": "a2", "extension": "555", "status": "On Break"}]


def posts_and_fetches(provider, since):
    """(agent POSTs, config GETs) of the request log after seq since."""
    log = [r for r in provider.requests() if r["seq"] > since]
    return ([r for r in log if r["path"].startswith("/v1/agent/")],
            [r for r in log if r["path"] == "/v1/config"])


def first_fetch(provider, since, timeout=15):
    """(the agent POST, the first config GET) after seq since."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        posts, fetches = posts_and_fetches(provider, since)
        if posts and fetches:
            return posts[0], fetches[0]
        time.sleep(0.05)
    raise AssertionError("no configuration fetch")


def last_seq(provider):
    log = provider.requests()
    return log[-1]["seq"] if log else 0


def agent(p, ident):
    return next(a for a in p.call("agent.list")["data"]["agents"] if a["id"] == ident)


@pytest.fixture
def phone(provider, active_phone):
    provider.configure()
    provider.agent(answer={})
    return active_phone("p", config={"agents": AGENTS}, timer_div=FETCH_DIV,
                        options={"http_timeout_ms": 1000})


def test_set_posts_the_status_and_fetches_the_configuration(provider, phone):
    p = phone
    assert p.call("agent.list")["data"]["agents"] == AGENTS

    for ident, status in (("q/1", "available"), ("q/1", "Busy"), ("", "On Break"),
                          ("x" * 33, "On Break")):
        assert p.call("agent.set", agent=ident, status=status)["error"] == "invalid"
    assert p.call("agent.set", agent="nobody", status="On Break")["error"] == "not_found"

    # accepted: pending at once, the configuration is fetched 4 s later
    seq = last_seq(provider)
    m = p.mark()
    assert p.call("agent.set", agent="q/1", status="Available (On Demand)")["ok"]
    ev = p.wait_event("agent.changed", since=m)
    assert ev["agents"][0] == {**AGENTS[0], "status": "Available (On Demand)", "pending": True}
    assert ev["agents"][1] == AGENTS[1]
    post, fetch = first_fetch(provider, seq)
    assert (post["raw_path"], post["body"]) == ("/v1/agent/q%2F1/status",
                                                '{"status":"Available (On Demand)"}')
    assert fetch["t"] - post["t"] >= 4 / FETCH_DIV * 0.9
    assert provider.agent()["posts"][-1] == ["q/1", {"status": "Available (On Demand)"}]

    # refused with an error code: "agent.failed" and a fetch at once
    provider.agent(answer={"status": 500, "code": "agent_locked"})
    seq = last_seq(provider)
    m = p.mark()
    assert p.call("agent.set", agent="a2", status="Logged Out")["ok"]
    ev = p.wait_event("agent.failed", since=m)
    assert ev == {**ev, "agent": "a2", "code": "agent_locked"}
    post, fetch = first_fetch(provider, seq)
    assert fetch["t"] - post["t"] < 4 / FETCH_DIV * 0.6
    provider.agent(answer={"status": 503})
    m = p.mark()
    assert p.call("agent.set", agent="a2", status="Logged Out")["ok"]
    assert p.wait_event("agent.failed", since=m)["code"] == "failed"

    # no answer at all
    provider.agent(answer={"silent": True})
    m = p.mark()
    assert p.call("agent.set", agent="a2", status="On Break")["ok"]
    ev = p.wait_event("agent.failed", since=m, timeout=8)
    assert (ev["agent"], ev["code"]) == ("a2", "unreachable")
    assert any("agent: a2:" in e["msg"] for e in p.named("log", m))


def presence(note=None, basic="open"):
    body = ('<?xml version="1.0"?><presence xmlns="urn:ietf:params:xml:ns:pidf" '
            'entity="sip:callcenter-agent+201@orkiv.test"><tuple id="t1"><status>'
            f'<basic>{basic}</basic></status></tuple>')
    if note:
        body += f"<note>{note}</note>"
    return body + "</presence>"


def test_presence_of_the_line_that_is_an_agent(provider, active_phone):
    provider.configure()
    # changes stay unanswered: no configuration fetch replaces the agents
    # while presence confirms or moves them
    provider.agent(answer={"silent": True})
    server = LineServer()
    try:
        p, _ = on_free_port(lambda port, attempt: active_phone(
            f"p{attempt}", config={"agents": AGENTS}, timer_div=TIMER_DIV,
            options={"sip_listen": f"127.0.0.1:{port}"}))
        add_line(p, server, "l1", "201")
        sub = server.subscribe("presence")
        assert sub.ruri == "sip:callcenter-agent+201@orkiv.test"
        assert sub.header("accept") == PIDF and sub.header("expires") == "3600"
        server.accept(sub)

        def notify(body):
            m = p.mark()
            assert server.notify(sub, body, PIDF).status == 200
            time.sleep(0.3)
            return p.named("agent.changed", m)

        def shown():
            a = agent(p, "q/1")
            return a["status"], a.get("pending", False)

        table = [
            (presence("On Break"), None, ("On Break", False)),           # stated
            (presence("Idle"), None, ("On Break", False)),               # same class
            (presence(None, "open"), None, ("Available", False)),        # derived
            (presence(None, "closed"), "Available", ("Available", True)),  # pending waits
            (presence("Active"), None, ("Available", False)),            # same class: confirmed
            (presence("Available (On Demand)"), "Available (On Demand)",
             ("Available (On Demand)", False)),                          # stated confirms
            (presence("Lunch", "closed"), None, ("Logged Out", False)),   # derived
        ]
        for body, set_first, want in table:
            if set_first:
                assert p.call("agent.set", agent="q/1", status=set_first)["ok"]
            notify(body)
            assert shown() == want, body

        # a derived status equal to the last derived one changes nothing
        assert notify(presence(None, "closed")) == []
        # the agent with another extension is never subscribed
        assert [x.ruri for x in server.messages if x.is_request and
                x.method == "SUBSCRIBE" and x.header("event") == "presence"] == [sub.ruri]
        assert agent(p, "a2")["status"] == "On Break"
    finally:
        server.close()
