"""The size of a local conference against SIPp far ends: 17 established
calls cannot all be mixed here; the merge and the add that would make the
17th member answer "too_many_calls" and mark nothing, while 16 merge."""
from test_calls_sipp import SIPP, finish, phone, scen, sipp  # noqa: F401

import pytest

pytestmark = pytest.mark.skipif(not SIPP, reason="sipp is not installed")

CALLS = 17


def marked(p):
    return sorted(c["call"] for c in p.call("call.list")["data"]["calls"] if c["conference"])


def test_seventeenth_call_is_refused_with_its_own_code(phone):  # noqa: F811
    p, _, sipp_port = phone
    s = sipp(scen("uas_answer_reinvites.xml"), sipp_port, calls=CALLS, timeout=60)
    try:
        ids = []
        for _ in range(CALLS):
            m = p.mark()
            r = p.call("call.dial", to="bob")
            assert r["ok"], r
            ids.append(r["data"]["call"])
            p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established" and
                   e["call"] == ids[-1], 10, m)

        for params in ({}, {"calls": ids}):
            r = p.call("conference.merge", **params)
            assert (r["ok"], r["error"]) == (False, "too_many_calls"), (params, r)
            assert "No space" not in r.get("message", "")
            assert marked(p) == []

        # sixteen are one conference; the seventeenth cannot join it
        r = p.call("conference.merge", calls=ids[:16])
        assert r["ok"], r
        assert marked(p) == sorted(ids[:16])
        r = p.call("conference.add", call=ids[16])
        assert r["error"] == "too_many_calls", r
        r = p.call("conference.merge", calls=ids[15:])
        assert r["error"] == "too_many_calls", r
        assert marked(p) == sorted(ids[:16])

        # one leaves: now it fits
        assert p.call("conference.split", call=ids[0])["ok"]
        assert p.call("conference.add", call=ids[16])["ok"]
        assert marked(p) == sorted(ids[1:])

        m = p.mark()
        assert p.call("conference.end")["ok"]
        assert p.call("call.hangup", call=ids[0])["ok"]
        for cid in ids:
            p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
                   e["call"] == cid, 10, m)
        finish(s)
    finally:
        if s.poll() is None:
            s.kill()
