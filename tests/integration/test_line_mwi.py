"""Message waiting against the lines' server: the "message-summary"
subscription after registration, the NOTIFY table, NOTIFYs outside a
dialog (origin check, To tag), "voicemail.call" and line removal."""
import time

import pytest

from harness.sip import notify, notify_tcp
from line_server import add_line, line_rig, logs

SUMMARY = "application/simple-message-summary"


@pytest.fixture
def rig(tmp_path):
    with line_rig(tmp_path) as r:
        yield r


def states(p, since):
    return [{k: v for k, v in e.items() if k not in ("ev", "_t")}
            for e in p.named("voicemail.state", since)]


def test_subscription_and_notify_table(rig):
    p, port, server = rig
    add_line(p, server)
    sub = server.subscribe("message-summary")
    assert sub.header("accept") == SUMMARY
    assert sub.header("expires") == "3600"
    assert sub.ruri == "sip:alice@orkiv.test"
    assert "sip:alice@orkiv.test" in sub.header("from")
    assert sub.header("route") == f"<{server.uri};lr>"
    server.accept(sub)

    m = p.mark()
    yes = "Messages-Waiting: yes\r\nMessage-Account: sip:*98@orkiv.test\r\nVoice-Message: 2/8 (0/2)\r\n"
    assert server.notify(sub, yes, SUMMARY).status == 200
    ev = p.wait_event("voicemail.state", since=m)
    assert {k: ev[k] for k in ("account", "waiting", "new", "old", "urgent_new", "urgent_old",
                               "message_account")} == {
        "account": "alice", "waiting": True, "new": 2, "old": 8, "urgent_new": 0,
        "urgent_old": 2, "message_account": "sip:*98@orkiv.test"}

    # the same body again: logged, no event; no "Messages-Waiting": nothing
    assert server.notify(sub, yes, SUMMARY).status == 200
    assert server.notify(sub, "Voice-Message: 5/5\r\n", SUMMARY).status == 200
    m2 = p.mark()
    assert server.notify(sub, "Messages-Waiting: no\r\n", SUMMARY).status == 200
    ev = p.wait_event("voicemail.state", since=m2)
    assert ev["waiting"] is False and ev["new"] == 0 and "message_account" not in ev
    time.sleep(0.2)
    assert len(states(p, m)) == 2
    assert logs(p, m).count("voicemail: alice waiting, 2 new, 8 old") == 2

    got = p.call("voicemail.get")["data"]["accounts"]
    assert got == [{"account": "alice", "waiting": False, "new": 0, "old": 0, "urgent_new": 0,
                    "urgent_old": 0}]


def test_notify_outside_a_dialog(rig):
    p, port, server = rig
    add_line(p, server)
    server.accept(server.subscribe("message-summary"))

    m = p.mark()
    body = "Messages-Waiting: yes\r\nVoice-Message: 1/0\r\n"
    # another address, or the server's address but another port: not the
    # server, and the voicemail state stays as it was
    for src in ("127.0.0.2", "127.0.0.1"):
        resp = notify(port, src, "message-summary", body=body, ctype=SUMMARY)
        assert resp is not None and (resp.status, resp.reason) == (403, "Forbidden"), src

    resp = server.notify_outside(port, "message-summary;x", body, SUMMARY)
    assert resp is not None and resp.status == 200
    ev = p.wait_event("voicemail.state", since=m)
    assert (ev["account"], ev["waiting"], ev["new"]) == ("alice", True, 1)

    # with a To tag it belongs to a subscription: not taken here
    resp = notify(port, "127.0.0.1", "message-summary", body="Messages-Waiting: no\r\n",
                  ctype=SUMMARY, to_tag="nosuch")
    assert resp is None or resp.status != 200
    # another package, or a longer name, is not ours either
    for event in ("message-summary-x", "presence"):
        resp = notify(port, "127.0.0.1", event, body="Messages-Waiting: no\r\n", ctype=SUMMARY,
                      timeout=0.5)
        assert resp is None or resp.status != 200
    time.sleep(0.2)
    assert len(states(p, m)) == 1


def test_tcp_notify_to_a_line_registered_over_udp_is_refused(rig):
    """The phone's TCP listener shares its UDP Contact's address and port;
    a line registered over UDP is never reached by its server over TCP, so
    a fresh connection from the server's address, even from the server's
    own port, is not the server."""
    p, port, server = rig
    add_line(p, server)
    server.accept(server.subscribe("message-summary"))

    m = p.mark()
    body = "Messages-Waiting: yes\r\nVoice-Message: 4/0\r\n"
    assert server.tcp_sock.getsockname() == ("127.0.0.1", server.port)
    for sock in (None, server.tcp_sock):
        resp = notify_tcp(port, "127.0.0.1", "message-summary", body, SUMMARY, sock=sock)
        assert resp is not None and (resp.status, resp.reason) == (403, "Forbidden"), sock
    assert p.call("voicemail.get")["data"]["accounts"] == []
    assert "sub: message-summary NOTIFY from 127.0.0.1:" in logs(p, m)

    # the server itself, over UDP from its own socket, is still heard
    resp = server.notify_outside(port, "message-summary", body, SUMMARY)
    assert resp is not None and resp.status == 200
    ev = p.wait_event("voicemail.state", since=m)
    assert (ev["account"], ev["waiting"], ev["new"]) == ("alice", True, 4)
    assert len(states(p, m)) == 1


def test_voicemail_call_uses_the_waiting_line_and_removal_drops_it(rig):
    p, port, server = rig
    add_line(p, server, "alice", "alice")
    add_line(p, server, "bob", "bob")
    for _ in range(2):
        server.accept(server.subscribe("message-summary"))
    assert p.call("settings.set", key="calls.default_account", value="alice")["ok"]

    m = p.mark()
    resp = server.notify_outside(port, "message-summary", "Messages-Waiting: yes\r\nVoice-Message: 3/1\r\n",
                                 SUMMARY, user="bob")
    assert resp.status == 200
    p.wait_event("voicemail.state", lambda e: e["account"] == "bob", since=m)

    r = p.call("voicemail.call")
    assert r["ok"], r
    assert r["data"]["account"] == "bob" and r["data"]["number"] == "*98"
    inv = server.request("INVITE")
    assert inv.ruri.startswith("sip:*98@orkiv.test")
    assert "sip:bob@orkiv.test" in inv.header("from")
    server.reply(inv, 486, "Busy Here", "vm1")
    p.wait_event("call.state", lambda e: e["state"] == "ended", since=m)

    assert p.call("voicemail.call", account="nobody")["error"] == "no_account"
    assert p.call("settings.set", key="voicemail.number", value="")["ok"]
    assert p.call("voicemail.call", account="bob")["error"] == "no_number"

    assert p.call("account.remove", account="bob")["ok"]
    assert p.call("voicemail.get")["data"]["accounts"] == []
