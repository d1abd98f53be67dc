"""Caller-id choice: the suggestion before a call (through the command),
the remembered choice per dialled number, and the "X-OR-Caller-ID" header
of calls placed with an alternative number, on every INVITE of the call."""
import json
import os
import time

import pytest

from core_phone import CorePhone, SipTap, account
from test_calls_sipp import free_port

MAIN = "+15145550100"
SALES = {"number": "5145550111", "label": "Sales", "e911": True, "address": "1 Main St"}
SUPPORT = {"number": "5145550122", "label": "Support"}


def line(phone, id="alice", caller_id=MAIN, caller_ids=(SALES, SUPPORT), port=None):
    acc = {"id": id, "uri": f"sip:{id}@orkiv.test", "password": "x", "register": False,
           "proxy": f"sip:127.0.0.1:{port or free_port()}", "caller_ids": list(caller_ids)}
    if caller_id:
        acc["caller_id"] = caller_id
    r = phone.call("account.add", account=acc)
    assert r["ok"], r


def suggest(phone, to, **kw):
    r = phone.call("caller_id.suggest", to=to, **kw)
    assert r["ok"], r
    return r["data"]


def dial_and_drop(phone, to, caller_id, account="alice"):
    r = phone.call("call.dial", to=to, caller_id=caller_id, account=account)
    assert r["ok"], r
    assert phone.call("call.hangup", call=r["data"]["call"])["ok"]


@pytest.fixture
def phone(tmp_path):
    with CorePhone(tmp_path / "p") as p:
        yield p


def test_suggestions(phone, tmp_path):
    p = phone
    assert p.call("caller_id.suggest", to="5145550123")["error"] == "no_account"
    line(p)
    line(p, "plain", caller_ids=())
    line(p, "bare", caller_id=None, caller_ids=())
    assert p.call("caller_id.suggest", to="1", account="nope")["error"] == "no_account"

    s = suggest(p, "5145550123", account="plain")
    assert s == {"account": "plain", "main": MAIN, "choices": [], "pick": MAIN,
                 "ask": False, "emergency": False}
    s = suggest(p, "5145550123", account="bare")
    assert s == {"account": "bare", "choices": [], "ask": False, "emergency": False}

    s = suggest(p, "5145550123")
    assert [c["number"] for c in s["choices"]] == [MAIN, "5145550111", "5145550122"]
    assert s["choices"][0] == {"number": MAIN, "main": True, "e911": False}
    assert s["choices"][1] == {"number": "5145550111", "main": False, "e911": True,
                               "address": "1 Main St", "label": "Sales"}
    assert s["pick"] == MAIN and s["ask"] is False

    # remembered across two spellings of one number
    dial_and_drop(p, "514-555-0123", "5145550122")
    assert suggest(p, "+1 514 555 0123")["pick"] == "5145550122"
    # mode "ask": asked, the main number preselected
    assert p.call("settings.set", key="calls.caller_id_mode", value="ASK")["ok"]
    s = suggest(p, "+1 514 555 0123")
    assert s["ask"] is True and s["pick"] == MAIN
    assert p.call("settings.set", key="calls.caller_id_mode", value="remember")["ok"]
    # the alternative leaves the line: the main number again
    assert p.call("account.remove", account="alice")["ok"]
    line(p, caller_ids=(SALES,))
    assert suggest(p, "5145550123", account="alice")["pick"] == MAIN
    # dialling with the main number forgets the choice
    assert p.call("account.remove", account="alice")["ok"]
    line(p)
    assert suggest(p, "5145550123", account="alice")["pick"] == "5145550122"
    dial_and_drop(p, "5145550123", MAIN)
    assert suggest(p, "5145550123", account="alice")["pick"] == MAIN

    # emergency numbers: only e911 alternatives, asked, never remembered
    for to, emergency in (("911", True), ("9911", True), ("711", True),
                          ("sip:911@orkiv.test", True), ("9112", False), ("0911", False),
                          ("91", False)):
        s = suggest(p, to, account="alice")
        assert s["emergency"] is emergency, to
        if emergency:
            assert [c["number"] for c in s["choices"]] == [MAIN, "5145550111"], to
            assert s["ask"] is True and s["wait_ms"] == 5000 and s["pick"] == MAIN
        else:
            assert "wait_ms" not in s
    dial_and_drop(p, "911", "5145550111")
    assert "911" not in memory(tmp_path)


def memory(folder):
    for root, _, files in os.walk(folder):
        if "caller-ids.json" in files:
            with open(os.path.join(root, "caller-ids.json")) as f:
                return json.load(f)
    return {}


def test_memory_keeps_500_numbers(tmp_path):
    with CorePhone(tmp_path / "p") as p:
        line(p)
        dial_and_drop(p, "5145550123", "5145550122")
        folder = next(root for root, _, files in os.walk(tmp_path / "p")
                      if "caller-ids.json" in files)
    # 500 remembered numbers, oldest first
    full = {f"{1000000000 + i}": "5145550111" for i in range(500)}
    with open(os.path.join(folder, "caller-ids.json"), "w") as f:
        json.dump(full, f)
    with CorePhone(tmp_path / "p") as p:
        line(p)
        dial_and_drop(p, "1000000003", "5145550122")   # a re-choice moves to the end
        dial_and_drop(p, "5145550199", "5145550111")   # the 501st
        m = memory(tmp_path / "p")
        keys = list(m)
        assert len(keys) == 500
        assert "1000000000" not in m and keys[0] == "1000000001"
        assert keys[-2:] == ["1000000003", "5145550199"] and m["1000000003"] == "5145550122"


def test_header_on_every_invite_of_the_call(kamailio, tmp_path):
    primary, backup = kamailio
    with SipTap(primary) as tp, SipTap(backup) as tb, \
            CorePhone(tmp_path / "a") as a, CorePhone(tmp_path / "b") as b:
        assert a.call("account.add", account=account(
            "alice", server=tp.uri, proxy2=tb.uri, caller_id=MAIN,
            caller_ids=[SALES, SUPPORT]))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary,
                                                     proxy2=backup.uri))["ok"]
        for p, acc in ((a, "alice"), (b, "bob")):
            p.wait(lambda e: e["ev"] == "account.state" and e["account"] == acc and
                   e.get("primary_registered") and e.get("backup_registered"))

        # the primary answers: its 407 challenge, then the INVITE again
        r = a.call("call.dial", to="bob", caller_id="5145550111")
        assert r["ok"], r
        cid = r["data"]["call"]
        inc = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10)
        invs = [x for x in tp.requests("INVITE") if x.header("Call-ID") == cid]
        assert len(invs) == 2 and invs[1].header("Proxy-Authorization")
        assert all(x.header("X-OR-Caller-ID") == "5145550111" for x in invs)
        assert b.call("call.hangup", call=inc["call"])["ok"]

        # the main number, and a number that is not the line's
        m = b.mark()
        r = a.call("call.dial", to="bob", caller_id=MAIN)
        assert r["ok"], r
        main_call = r["data"]["call"]
        inc = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, m)
        assert not [x for x in tp.requests("INVITE") if x.header("Call-ID") == main_call
                    and x.header("X-OR-Caller-ID")]
        assert b.call("call.hangup", call=inc["call"])["ok"]
        before = len(tp.requests("INVITE"))
        r = a.call("call.dial", to="bob", caller_id="5145550999")
        assert r["error"] == "caller_id_not_allowed"
        time.sleep(0.3)
        assert len(tp.requests("INVITE")) == before

        # the primary falls silent: the INVITE goes again through the backup
        tp.drop = True
        m = b.mark()
        r = a.call("call.dial", to="bob", caller_id="5145550122")
        assert r["ok"], r
        cid = r["data"]["call"]
        inc = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, m)
        invs = [x for x in tb.requests("INVITE") if x.header("Call-ID") == cid]
        assert invs and all(x.header("X-OR-Caller-ID") == "5145550122" for x in invs)
        # a later call without a caller id carries none
        assert b.call("call.hangup", call=inc["call"])["ok"]
        r = a.call("call.dial", to="bob")
        time.sleep(0.5)
        assert not [x for x in tb.requests("INVITE") + tp.requests("INVITE")
                    if x.header("Call-ID") == r["data"]["call"] and x.header("X-OR-Caller-ID")]
        assert a.call("call.hangup", call=r["data"]["call"])["ok"]
