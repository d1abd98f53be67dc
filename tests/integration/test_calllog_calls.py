"""Call history from real calls: an active phone (stored identity on the
provider fake, "calls_seq" provisioned) calls SIPp far ends and is called
by them; each ended call leaves one pending entry with the right outcome,
number and talk time, and a voice clip link queued for a real call goes
out once the server lists that call."""
import os
import time

import pytest

from test_calls_sipp import SIPP, free_port, scen, finish, answer_incoming
from test_calls_sipp import sipp as shared_sipp

pytestmark = pytest.mark.skipif(not SIPP, reason="sipp is not installed")


def sipp(scenario, port, remote=None, calls=1, extra=()):
    """SIPp on port with the scenario for a number of calls (as a server
    when remote is None, else calling remote)."""
    return shared_sipp(scenario, port, remote, timeout=60, extra=extra, calls=calls)


@pytest.fixture
def phone(active_phone):
    sipp_port = free_port()
    for attempt in range(5):
        port = free_port()
        try:
            p = active_phone(f"p{attempt}", {"sip_listen": f"127.0.0.1:{port}"},
                             config={"calls_seq": 0})
            break
        except (AssertionError, TimeoutError):
            if attempt == 4:
                raise
    r = p.call("account.add", account={
        "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
        "proxy": f"sip:127.0.0.1:{sipp_port}", "register": False})
    assert r["ok"], r
    p.wait_event("calllog.changed")
    yield p, port, sipp_port
    assert p.call("call.list")["data"]["calls"] == []


def ended(p, m):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)


def newest(p, m):
    """The newest entry once the ended call's "calllog.changed" came."""
    p.wait(lambda e: e["ev"] == "calllog.changed", 5, m)
    return p.call("calllog.list", limit=1)["data"]["entries"][0]


def template(tmp_path, name, **subst):
    with open(scen(name)) as f:
        text = f.read()
    for key, value in subst.items():
        text = text.replace(f"@{key}@", value)
    path = tmp_path / f"{len(os.listdir(tmp_path))}-{name}"
    path.write_text(text)
    return str(path)


def dial(p, scenario, sipp_port):
    """SIPp waits on sipp_port with the scenario, then p dials it: SIPp's
    process, the event mark before the dial and the call id."""
    s = sipp(scenario, sipp_port)
    time.sleep(0.3)
    m = p.mark()
    return s, m, p.call("call.dial", to="bob")["data"]["call"]


OUT = [
    ("486 Busy Here", "busy"),
    ("600 Busy Everywhere", "busy"),
    ("503 Service Unavailable", "failed"),
]


def test_outcome_table(phone, tmp_path):
    p, port, sp = phone

    # Outgoing, refused by the far end.
    for status, outcome in OUT:
        code, _, reason = status.partition(" ")
        s, m, call = dial(p, template(tmp_path, "uas_status.xml", STATUS=code, REASON=reason),
                          sp)
        assert ended(p, m)["code"] == int(code)
        e = newest(p, m)
        assert (e["id"], e["outcome"], e["dir"], e["number"], e["talk_s"]) == \
            (f"p_{call}", outcome, "out", "bob", 0), status
        assert e["account"] == "alice" and e["sip_call_ids"] == [call]
        finish(s)

    # Outgoing, given up while ringing: CANCEL and 487.
    s, m, call = dial(p, scen("uas_cancel.xml"), sp)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ringing", 5, m)
    assert p.call("call.hangup", call=call)["ok"]
    end = ended(p, m)
    assert newest(p, m)["outcome"] == "no_answer", end
    finish(s)

    # Outgoing, answered: the talk time is the call's duration.
    s, m, call = dial(p, scen("uas_answer.xml"), sp)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 5, m)
    time.sleep(2.2)
    assert p.call("call.hangup", call=call)["ok"]
    end = ended(p, m)
    e = newest(p, m)
    assert e["outcome"] == "answered" and e["talk_s"] == end["duration"] >= 2
    finish(s)

    # Incoming, answered, from a ten-digit number over a TCP URI.
    m = p.mark()
    s = sipp(template(tmp_path, "uac_answered.xml",
                      FROM="sip:5145550100@127.0.0.1;transport=tcp", PAUSE="2200"),
             free_port(), f"127.0.0.1:{port}")
    answer_incoming(p, m)
    end = ended(p, m)
    e = newest(p, m)
    assert (e["dir"], e["number"], e["outcome"]) == ("in", "5145550100", "answered")
    assert e["talk_s"] == end["duration"] >= 2
    finish(s)

    # Incoming, cancelled without a reason: missed.
    cancelled(p, port, tmp_path, "Subject: gone", "missed")

    listed = p.call("calllog.list")["data"]
    assert listed["enabled"] is True and len(listed["entries"]) == 7
    assert all(e["pending"] for e in listed["entries"])
    # nothing of the calls went to the server
    assert p.provider.requests("/v1/calls/clear") == []


def cancelled(p, port, tmp_path, header, outcome, transport=()):
    m = p.mark()
    scenario = template(tmp_path, "uac_cancel.xml", REASON=header)
    # SIPp ends at once when its port (found free) was taken meanwhile:
    # then it starts again on another, before it has sent anything
    for attempt in range(3):
        try:
            s = sipp(scenario, free_port(), f"127.0.0.1:{port}", extra=transport)
            break
        except AssertionError:
            if attempt == 2:
                raise
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, m)
    end = ended(p, m)
    finish(s)
    assert newest(p, m)["outcome"] == outcome, end


def test_cancel_answered_elsewhere(phone, tmp_path):
    """Over UDP and over TCP (where the CANCEL comes on the INVITE's
    connection)."""
    p, port, _ = phone
    for transport in ((), ("-t", "t1")):
        cancelled(p, port, tmp_path, 'Reason: SIP;cause=200;text="Call completed elsewhere"',
                  "elsewhere", transport)


def test_long_call_outlives_forty_short_ones(phone, tmp_path):
    p, port, sp = phone
    m = p.mark()
    long_far = sipp(template(tmp_path, "uac_answered.xml",
                             FROM="sip:5145550111@127.0.0.1", PAUSE="60000"),
                    free_port(), f"127.0.0.1:{port}")
    long_call = answer_incoming(p, m)["call"]
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 5, m)

    # 40 calls refused at once by the far end, while the long one lasts
    busy = sipp(template(tmp_path, "uas_status.xml", STATUS="486", REASON="Busy Here"), sp,
                calls=40)
    time.sleep(0.3)
    for _ in range(40):
        mk = p.mark()
        p.call("call.dial", to="bob")
        ended(p, mk)
    finish(busy, 60)

    # the phone ends the long call
    mk = p.mark()
    assert p.call("call.hangup", call=long_call)["ok"]
    end = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
                 e["call"] == long_call, 10, mk)
    long_far.kill()
    long_far.communicate()
    entries = p.call("calllog.list", limit=50)["data"]["entries"]
    mine = [e for e in entries if e["call"] == long_call]
    assert len(mine) == 1 and mine[0]["outcome"] == "answered"
    assert mine[0]["talk_s"] == end["duration"]
    assert len(entries) == 41
