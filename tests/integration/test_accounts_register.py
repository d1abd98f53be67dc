"""Accounts of the core register with Kamailio: password and stored HA1,
MD5 and SHA-256 challenges, primary and backup at once; the REGISTER
Call-ID stays the same across restarts on one data folder while the CSeq
keeps growing; removing an account removes its binding."""
import hashlib
import json
import os
import re
import time

import pytest

from core_phone import CorePhone, SipTap, account
from harness.kamailio import DOMAIN, Kamailio


def ha1(alg, user, password=None):
    h = hashlib.sha256 if alg == "sha-256" else hashlib.md5
    password = password or f"{user}-secret"
    return h(f"{user}:{DOMAIN}:{password}".encode()).hexdigest()


@pytest.fixture
def sha256_kamailio(tmp_path):
    k = Kamailio(tmp_path, "sha256", algorithm="SHA-256")
    try:
        yield k
    finally:
        k.stop()


def test_password_and_ha1_phones_register_on_primary_and_backup(kamailio, tmp_path):
    primary, backup = kamailio
    with CorePhone(tmp_path / "a") as pa, CorePhone(tmp_path / "b") as pb:
        r = pa.call("account.add", account=account(
            "alice", server=primary, proxy2=backup.uri, line=2, display_name="Alice A",
            caller_id="+15145550100"))
        assert r == {"ev": "result", "id": r["id"], "ok": True, "_t": r["_t"]}
        r = pb.call("account.add", account={
            "id": "bob", "uri": f"sip:bob@{DOMAIN}", "proxy": primary.uri, "proxy2": backup.uri,
            "ha1": ha1("md5", "bob").upper()})
        assert r["ok"], r

        for phone, acc in ((pa, "alice"), (pb, "bob")):
            phone.wait(lambda e: e["ev"] == "account.state" and e["account"] == acc and
                       e["state"] == "registered" and e["primary_registered"] and
                       e["backup_registered"])
        ev = pa.state("alice", "registered")
        assert ev["line"] == 2 and ev["display_name"] == "Alice A"
        assert ev["caller_id"] == "+15145550100"

        a = pa.accounts()["alice"]
        assert list(a)[:6] == ["id", "aor", "registered", "server", "primary_registered",
                               "backup_registered"]
        assert a["aor"] == f"sip:alice@{DOMAIN}" and a["registered"] is True
        assert a["server"] == "primary"
        assert a["primary_registered"] and a["backup_registered"]
        b = pb.accounts()["bob"]
        assert b["registered"] and b["server"] == "primary" and b["backup_registered"]
        assert "line" not in b and "display_name" not in b

    # both servers saw both users register
    for k in (primary, backup):
        log = k.log_text()
        assert "request REGISTER sip:orkiv.test" in log


def test_sha256_challenge_password_and_ha1(sha256_kamailio, tmp_path):
    k = sha256_kamailio
    with CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account("alice", server=k))["ok"]
        assert ph.call("account.add", account={
            "id": "bob", "uri": f"sip:bob@{DOMAIN}", "proxy": k.uri,
            "ha1": ha1("sha-256", "bob"), "ha1_algorithm": "SHA-256"})["ok"]
        # an MD5 digest cannot answer a SHA-256 challenge
        assert ph.call("account.add", account={
            "id": "carol", "uri": f"sip:carol@{DOMAIN}", "proxy": k.uri,
            "ha1": ha1("md5", "carol")})["ok"]

        ph.state("alice", "registered")
        ph.state("bob", "registered")
        ev = ph.state("carol", "failed")
        assert "reason" in ev
        accs = ph.accounts()
        assert accs["alice"]["registered"] and accs["bob"]["registered"]
        assert not accs["carol"]["registered"]
        # no backup: no server members
        assert "server" not in accs["alice"]


def registers(tap):
    return [m for m in tap.requests() if m.expires != 0]


def test_same_callid_across_restarts_and_growing_cseq(kamailio, tmp_path):
    primary, _ = kamailio
    data = tmp_path / "phone"
    runs = []
    with SipTap(primary) as tap:
        for run in range(2):
            start = len(tap.messages)
            with CorePhone(data) as ph:
                assert ph.call("account.add", account=account(server=tap.uri))["ok"]
                ph.state("alice", "registered")
                if run == 1:
                    # register now: the same Call-ID, the next CSeq
                    last = registers(tap)[-1].cseq
                    mark = ph.mark()
                    assert ph.call("account.register", account="alice")["ok"]
                    ph.state("alice", "registered", start=mark)
                    after = registers(tap)[-1]
                    assert after.cseq == last + 1
                    assert after.header("Call-ID") == runs[0][0][0]
            runs.append([(m.header("Call-ID"), m.cseq)
                         for m in registers(tap) if tap.messages.index(m) >= start])
            time.sleep(1.1)   # the first CSeq grows with the clock

    callids = {c for run in runs for c, _ in run}
    assert len(callids) == 1
    callid = callids.pop()
    with open(data / "instance.json") as f:
        iid = json.load(f)["id"]
    assert re.fullmatch(r"[0-9a-f]{32}", iid)
    assert re.fullmatch(iid + r"-[0-9a-f]{8}", callid)
    first = [run[0][1] for run in runs]
    assert first[1] > runs[0][-1][1] > first[0]


def test_kept_cseq_beyond_any_cseq_is_not_taken(kamailio, tmp_path):
    """A "regseq.json" that holds a number near 2^32 for the line's
    REGISTER Call-ID (damaged, or written by something else): the CSeqs
    stay below 2^31 (RFC 3261 8.1.1.5), and the next run goes on above
    this one's."""
    primary, _ = kamailio
    data = tmp_path / "phone"
    runs, logs = [], []
    with SipTap(primary) as tap:
        for run in range(3):
            start = len(tap.messages)
            with CorePhone(data) as ph:
                assert ph.call("account.add", account=account(server=tap.uri))["ok"]
                ph.state("alice", "registered")
                logs.append(ph.logs())
            sent = [m for m in registers(tap) if tap.messages.index(m) >= start]
            runs.append([m.cseq for m in sent])
            if run == 0:
                callid = sent[0].header("Call-ID")
                (data / "regseq.json").write_text(json.dumps({callid: 4294967290}))
            time.sleep(1.1)

    for cseqs in runs[1:]:
        assert all(0 < c < 2 ** 31 for c in cseqs), cseqs
    assert runs[2][0] > runs[1][-1], runs
    assert "4294967290 is no CSeq, not taken" in logs[1]


def test_remove_sends_unregister_and_quit_unregisters(kamailio, tmp_path):
    primary, _ = kamailio
    with SipTap(primary) as tap, CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account(server=tap.uri))["ok"]
        assert ph.call("account.add", account=account("bob", "bob", server=tap.uri))["ok"]
        ph.state("alice", "registered")
        ph.state("bob", "registered")
        r = ph.call("account.remove", account="alice")
        assert r["ok"]
        assert ph.call("account.remove", account="alice")["error"] == "no_account"
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not any(
                m.expires == 0 and "alice" in m.header("To") for m in tap.requests()):
            time.sleep(0.05)
        unreg = [m for m in tap.requests() if m.expires == 0]
        assert [m.header("To") for m in unreg] == [f"<sip:alice@{DOMAIN}>"]
        assert list(ph.accounts()) == ["bob"]

        # the quit lets bob unregister before the loop ends
        assert ph.close() == 0
        unreg = [m.header("To") for m in tap.requests() if m.expires == 0]
        assert f"<sip:bob@{DOMAIN}>" in unreg
        assert "MEMORY LEAK" not in ph.stderr


def test_unregister_and_register_commands(kamailio, tmp_path):
    primary, _ = kamailio
    with CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account(server=primary))["ok"]
        assert ph.call("account.add", account=account("carol", "carol", server=primary,
                                                      register=False))["ok"]
        ph.state("alice", "registered")
        mark = ph.mark()
        assert ph.call("account.unregister", account="alice")["ok"]
        ph.state("alice", "unregistering", start=mark)
        time.sleep(0.3)
        assert not ph.accounts()["alice"]["registered"]
        mark = ph.mark()
        assert ph.call("account.register", account="alice")["ok"]
        ph.state("alice", "registered", start=mark)

        r = ph.call("account.register", account="carol")
        assert r["ok"] is False and r["message"] == os.strerror(22)
        assert ph.call("account.register", account="nobody")["error"] == "no_account"
        assert ph.call("account.unregister", account="nobody")["error"] == "no_account"
        assert not [e for e in ph.named("account.state") if e["account"] == "carol"]


def joaat(text):
    """Jenkins one-at-a-time hash, 32 bits."""
    h = 0
    for b in text.encode():
        h = (h + b) & 0xffffffff
        h = (h + (h << 10)) & 0xffffffff
        h ^= h >> 6
    h = (h + (h << 3)) & 0xffffffff
    h ^= h >> 11
    h = (h + (h << 15)) & 0xffffffff
    return h


def test_callid_and_instance_uuid_come_from_instance_id_and_machine(kamailio, tmp_path):
    primary, _ = kamailio
    data = tmp_path / "p"
    data.mkdir()
    # a damaged instance file is replaced by a new id
    (data / "instance.json").write_text('{"id": "not-an-id"}')
    with SipTap(primary) as tap, CorePhone(data) as ph:
        assert ph.call("account.add", account=account("line-1", server=tap.uri))["ok"]
        ph.state("line-1", "registered")
        reg = registers(tap)[0]
    iid = json.loads((data / "instance.json").read_text())["id"]
    assert re.fullmatch(r"[0-9a-f]{32}", iid)
    machine = "orkiv-test-machine"
    assert reg.header("Call-ID") == "%s-%08x" % (iid, joaat(f"line-1|{machine}"))
    uuid = "%s-%s-%s-%s-%s%08x" % (iid[0:8], iid[8:12], iid[12:16], iid[16:20], iid[20:24],
                                   joaat(f"|{machine}"))
    assert f'+sip.instance="<urn:uuid:{uuid}>"' in reg.header("Contact")


def test_wrong_password_fails_once_without_a_burst(kamailio, tmp_path):
    primary, _ = kamailio
    with SipTap(primary) as tap, CorePhone(tmp_path / "p") as ph:
        acc = account(server=tap.uri, password="wrong")
        assert ph.call("account.add", account=acc)["ok"]
        ev = ph.state("alice", "failed")
        assert ev["reason"].startswith("401")
        time.sleep(2)
        # the first REGISTER and one answer to its challenge, then quiet
        assert len(tap.requests()) == 2
        assert len([e for e in ph.named("account.state") if e["state"] == "failed"]) == 1
        assert not ph.accounts()["alice"]["registered"]
