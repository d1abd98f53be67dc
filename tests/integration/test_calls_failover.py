"""An outgoing call of a failover account: with the primary silent after
registration, the INVITE goes to the backup after 3000 ms with the same
Call-ID and rings there; a primary that answers 100 Trying keeps the call.
A line with one server that never answers a call is down: the call ends
with the line's reason, not as unanswered."""
import time

import pytest

from core_phone import CorePhone, SipTap, account


def test_unanswered_dial_moves_to_backup_with_same_call_id(kamailio, tmp_path):
    primary, backup = kamailio
    with SipTap(primary) as tp, SipTap(backup) as tb, \
            CorePhone(tmp_path / "a") as a, CorePhone(tmp_path / "b") as b:
        assert a.call("account.add", account=account("alice", server=tp.uri,
                                                     proxy2=tb.uri))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=backup))["ok"]
        a.wait(lambda e: e["ev"] == "account.state" and e["account"] == "alice" and
               e.get("primary_registered") and e.get("backup_registered"))
        b.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered")

        tp.drop = True
        t0 = time.monotonic()
        m = a.mark()
        r = a.call("call.dial", to="bob")
        assert r["ok"], r
        cid = r["data"]["call"]
        inc = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10)
        ring = a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ringing", 10, m)
        assert inc["call"] == cid == ring["call"]

        sent_p = [x for x in tp.requests("INVITE")]
        sent_b = [x for x in tb.requests("INVITE")]
        assert sent_p and sent_b
        assert all(x.header("Call-ID") == cid for x in sent_p + sent_b)
        moved = sent_b[0].t - sent_p[0].t
        assert 2.9 <= moved <= 4.0, moved
        assert "the call goes to the other" in a.logs()
        a.wait(lambda e: e["ev"] == "account.server" and e["server"] == "backup", 5, m)
        print(f"moved to the backup {moved * 1000:.0f} ms after the first INVITE, "
              f"ringing {(ring['_t'] - t0) * 1000:.0f} ms after dial")

        assert a.call("call.hangup", call=cid)["ok"]
        b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10)


def test_answered_dial_stays_on_primary(kamailio, tmp_path):
    primary, backup = kamailio
    with SipTap(primary) as tp, SipTap(backup) as tb, \
            CorePhone(tmp_path / "a") as a, CorePhone(tmp_path / "b") as b:
        assert a.call("account.add", account=account("alice", server=tp.uri,
                                                     proxy2=tb.uri))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        a.wait(lambda e: e["ev"] == "account.state" and e["account"] == "alice" and
               e.get("primary_registered") and e.get("backup_registered"))
        b.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered")

        m = a.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ringing", 10, m)
        time.sleep(3.5)
        assert tb.requests("INVITE") == []
        assert a.call("call.hangup", call=cid)["ok"]


@pytest.mark.parametrize("server", ["silent", "answers"])
def test_call_the_server_never_answered_ends_with_the_line_down(kamailio, tmp_path, server):
    """A line with one server (UDP). With the server gone silent, a call
    gets no answer at all, not even 100 Trying: the line counts as not
    registered any more (before the call's end is told), and the call ends
    with the reason of a line that is down, not as unanswered. A server
    that answers (404 for nobody) leaves the line registered and the call
    ends with its answer."""
    primary, _ = kamailio
    with SipTap(primary) as tp, CorePhone(tmp_path / "a") as a:
        assert a.call("account.add", account=account("alice", server=tp.uri))["ok"]
        a.state("alice", "registered")

        tp.drop = server == "silent"
        m = a.mark()
        cid = a.call("call.dial", to="bob" if server == "silent" else "nobody")["data"]["call"]
        ev = a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 45, m)
        assert ev["call"] == cid
        lines = [e for e in a.events[m:] if e["ev"] == "account.state"]
        if server == "silent":
            assert ev["reason"] == "line_down" and ev["code"] == 408, ev
            assert [e["state"] for e in lines] == ["failed"], lines
            assert a.events.index(lines[0]) < a.events.index(ev)
            assert a.accounts()["alice"]["registered"] is False
        else:
            assert ev["code"] == 404 and ev["reason"] != "line_down", ev
            assert lines == [], lines
            assert a.accounts()["alice"]["registered"] is True
