"""The SIP trace file of a call: both directions, with the digest answers
and passwords redacted; "sip.trace" events without a file."""
import re

from core_phone import CorePhone, account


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
