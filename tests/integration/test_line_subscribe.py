"""The rule every subscriber of a line follows: a subscription refused for
good (403) is not sent again until a restart, one that timed out (408) is
sent again at the next registration, and a registration whose answer shows
a new public address (Via received/rport) sends every subscription again."""
import time

from line_server import add_line, line_rig


def test_refused_timed_out_and_moved(tmp_path):
    with line_rig(tmp_path) as (p, port, server):
        add_line(p, server)
        mwi = server.subscribe("message-summary", start=0)
        fwd = server.subscribe("as-feature-event", start=0)
        server.accept(mwi, status=403)
        server.accept(fwd, status=408)
        time.sleep(0.3)

        start = len(server.messages)
        m = p.mark()
        assert p.call("account.register", account="alice")["ok"]
        p.wait_event("account.state", lambda e: e["state"] == "registered", since=m)
        fwd2 = server.subscribe("as-feature-event", start=start)
        server.accept(fwd2)
        time.sleep(0.5)
        assert server.all(lambda x: x.is_request and x.method == "SUBSCRIBE" and
                          x.header("event") == "message-summary") == [mwi]

        # registered again at the same address: nothing new
        start = len(server.messages)
        m = p.mark()
        assert p.call("account.register", account="alice")["ok"]
        p.wait_event("account.state", lambda e: e["state"] == "registered", since=m)
        time.sleep(0.5)
        assert [x for x in server.messages[start:] if x.is_request and
                x.method == "SUBSCRIBE"] == []

        # the registrar sees us at another public address
        server.received = ("127.0.0.9", 5999)
        start = len(server.messages)
        t0 = time.monotonic()
        assert p.call("account.register", account="alice")["ok"]
        # the old subscription ends (Expires 0 in its dialog), a new one starts
        # (beside the line's other subscriptions, its busy lamp among them,
        # in whatever order the phone sends them)
        fwd3 = server.wait(lambda x: x.is_request and x.method == "SUBSCRIBE" and
                           x.header("event") == "as-feature-event" and
                           x.header("expires") != "0", start=start)
        assert fwd3.call_id != fwd2.call_id
        server.accept(fwd3)
        # the old one's end may come after the new one: waited for, then
        # a moment for anything more
        server.wait(lambda x: x.is_request and x.method == "SUBSCRIBE" and
                    x.call_id == fwd2.call_id and x.header("expires") == "0", start=start)
        time.sleep(0.3)
        sent = [x for x in server.messages[start:] if x.is_request and x.method == "SUBSCRIBE"
                and x.header("event") == "as-feature-event"]
        assert sorted((x.call_id, x.header("expires")) for x in sent) == sorted(
            [(fwd2.call_id, "0"), (fwd3.call_id, "3600")])

        # after a restart the refused one is tried again
        p.restart()
        server.received = None
        add_line(p, server)
        mwi2 = server.subscribe("message-summary", start=start)
        assert mwi2.call_id != mwi.call_id
        assert time.monotonic() - t0 < 30


def test_refresh_in_the_dialog_before_expiry(tmp_path):
    with line_rig(tmp_path) as (p, port, server):
        add_line(p, server)
        sub = server.subscribe("message-summary", start=0)
        start = len(server.messages)
        server.reply(sub, 200, "OK", "srv9", headers=["Expires: 6"])
        t0 = time.monotonic()
        again = server.wait(lambda x: x.is_request and x.method == "SUBSCRIBE" and
                            x.call_id == sub.call_id, timeout=8, start=start)
        # when it came, not when the wait saw it
        assert 4 <= again.t - t0 < 6
        assert again.cseq > sub.cseq and again.tag("to") == "srv9"
        assert again.tag("from") == sub.tag("from")
        assert again.ruri == server.contact.strip("<>")
        assert again.header("route") == f"<{server.uri};lr>"
        # the server ends it: the close is reported with its status
        m = p.mark()
        server.reply(again, 481, "Subscription Does Not Exist")
        p.wait_event("log", lambda e: "mwi: subscription for sip:alice@orkiv.test closed"
                     in e.get("msg", "") and "(481)" in e["msg"], since=m)


def test_answers_after_the_line_is_removed_are_dropped(tmp_path):
    with line_rig(tmp_path) as (p, port, server):
        add_line(p, server)
        mwi = server.subscribe("message-summary", start=0)
        fwd = server.subscribe("as-feature-event", start=0)
        assert p.call("account.remove", account="alice")["ok"]
        start = len(server.messages)
        server.reply(mwi, 401, "Unauthorized", "x1", headers=[
            'WWW-Authenticate: Digest realm="orkiv.test", nonce="n9", qop="auth"'])
        server.accept(fwd, status=403)
        time.sleep(0.5)
        assert [x for x in server.messages[start:] if x.is_request and
                x.method == "SUBSCRIBE" and x.header("event") != "dialog"] == []
        assert p.call("forward.get")["error"] == "no_account"
        assert p.proc.poll() is None
