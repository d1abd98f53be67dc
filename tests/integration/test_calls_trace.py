"""The SIP trace file of a call: both directions, with the digest answers
and passwords redacted; "sip.trace" events without a file."""
import re

from core_phone import CorePhone, SipTap, account


def test_trace_file_and_events(kamailio, tmp_path):
    primary, _ = kamailio
    trace = tmp_path / "sip-trace.log"
    with CorePhone(tmp_path / "a") as a, CorePhone(tmp_path / "b") as b:
        assert a.call("sip.trace", file=str(trace))["ok"]
        assert a.call("account.add", account=account("alice", server=primary))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        for p, u in ((a, "alice"), (b, "bob")):
            p.wait(lambda e: e["ev"] == "account.state" and e["account"] == u and
                   e["state"] == "registered")
        m = a.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ringing", 10, m)
        assert a.call("call.hangup", call=cid)["ok"]
        a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)
        assert a.named("sip.trace") == []

        # events instead of the file
        assert a.call("sip.trace", enable=True)["ok"]
        m = a.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        ev = a.wait(lambda e: e["ev"] == "sip.trace" and e["dir"] == "rx", 10, m)
        assert ev["transport"] == "UDP" and ev["msg"].startswith("SIP/2.0")
        assert re.match(r"127\.0\.0\.1:\d+$", ev["src"])
        assert a.call("sip.trace", enable=False)["ok"]
        assert a.call("call.hangup", call=cid)["ok"]
        assert a.call("sip.trace", file="/nonexistent/dir/x.log")["error"] == "cannot_open"

    text = trace.read_text()
    assert re.search(r"tx \S+ [\d.:]+ -> [\d.:]+", text) and re.search(r"rx \S+", text)
    assert "INVITE sip:bob@" in text and "SIP/2.0 180 Ringing" in text
    assert "CANCEL sip:bob@" in text
    assert "alice-secret" not in text
    assert "Proxy-Authorization: <redacted>" in text
    for m in re.finditer(r'response="([^"]*)"', text):
        assert not re.fullmatch(r"[0-9a-f]{32}", m.group(1)), m.group(0)


def test_secure_call_trace_keeps_no_key_and_no_digest_answer(kamailio, tmp_path):
    """SDES master keys and digest answers of a secure call, as seen on the
    wire, appear neither in the trace file nor in the "sip.trace" events."""
    primary, _ = kamailio
    trace = tmp_path / "sip-trace.log"
    with SipTap(primary) as tap, CorePhone(tmp_path / "a", {"log_level": "debug"}) as a, \
            CorePhone(tmp_path / "b", {"log_level": "debug"}) as b:
        assert a.call("sip.trace", file=str(trace))["ok"]
        assert b.call("sip.trace", enable=True)["ok"]
        assert a.call("account.add", account=account("alice", server=tap.uri,
                                                     media_encryption="srtp-mand"))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary,
                                                     media_encryption="srtp-mand"))["ok"]
        for p, u in ((a, "alice"), (b, "bob")):
            p.wait(lambda e, u=u: e["ev"] == "account.state" and e["account"] == u and
                   e["state"] == "registered")
        ma, mb = a.mark(), b.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        inc = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, mb)
        assert b.call("call.answer", call=inc["call"])["ok"]
        a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, ma)
        a.wait(lambda e: e["ev"] == "call.encryption", 10, ma)
        assert a.call("call.hangup", call=cid)["ok"]
        b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, mb)
        events = "\n".join(e["msg"] for e in b.named("sip.trace"))
        logs = a.logs() + b.logs()

    wire = "\n".join(m.text for m in tap.messages)
    keys = set(re.findall(r"inline:([A-Za-z0-9+/=]+)", wire))
    answers = set(re.findall(r'response="([0-9a-f]+)"', wire))
    # both offer and answer carried keys, and alice answered challenges
    assert len(keys) >= 2 and answers, wire
    text = trace.read_text()
    assert "INVITE sip:bob@" in text and "inline:<redacted>" in text
    assert "INVITE sip:bob@" in events and "inline:<redacted>" in events
    for where, content in (("trace file", text), ("events", events), ("logs", logs)):
        for secret in keys | answers:
            assert secret not in content, (where, secret)
