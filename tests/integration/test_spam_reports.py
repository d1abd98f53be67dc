"""Spam reports and the confirmed list on an active phone (stored identity
on the provider fake): the report's body, its outcomes and error codes,
voice clips (missing, too large, refused, a reference unfit for a path),
the confirmed list's revision rules, a 3 MB list, the scaled retry, and
spam marks in "call.state" of live calls from SIPp far ends."""
import base64
import json
import os
import time

import pytest

from test_calllog_calls import phone, sipp, template  # noqa: F401
from test_calls_sipp import SIPP, answer_incoming, free_port, finish

TIMER_DIV = 60      # the 60 s retry takes 1 s

CLIPS = {"small": 2000, "big": 600000}


def spam_reqs(provider, since=0):
    return [r for r in provider.requests()[since:] if r["path"].startswith("/v1/spam")]


def with_clips(folder):
    """A data folder whose voice clip index holds "small" (2,000 bytes) and
    "big" (600,000 bytes)."""
    memo = os.path.join(folder, "memo")
    os.makedirs(memo, exist_ok=True)
    clips = []
    for ident, size in CLIPS.items():
        with open(os.path.join(memo, ident + ".opus"), "wb") as f:
            f.write(b"OggS" + bytes(i % 251 for i in range(size - 4)))
        clips.append({"id": ident, "file": ident + ".opus", "call": "c-" + ident,
                      "number": "5145551234", "seconds": 3, "at": 1700000000})
    with open(os.path.join(memo, "index.json"), "w") as f:
        json.dump({"clips": clips, "notes": []}, f)


@pytest.fixture
def spam_phone(provider, active_phone, tmp_path):
    provider.configure()
    with_clips(str(tmp_path / "s"))
    p = active_phone("s", timer_div=TIMER_DIV)
    # the first confirmed-list fetch after the activation
    p.wait_event("spam.changed", timeout=10)
    return p


def report(p, **params):
    m = p.mark()
    r = p.call("spam.mark", **params)
    assert r["ok"], r
    return p.wait_event("spam.reported", since=m, timeout=10)


def test_reports_their_body_outcomes_and_errors(provider, spam_phone):
    p = spam_phone
    n = len(provider.requests())
    ev = report(p, number="(514) 555-1234", tag="t1", platform="linux", note="",
                app_version="1.2.3", direction="in", did="+15145550000", call_at=1700000000,
                duration=12.5)
    assert ev == {"ev": "spam.reported", "ok": True, "number": "15145551234", "ref": "s1",
                  "clip": "none", "tag": "t1", "_t": ev["_t"]}
    sent = spam_reqs(provider, n)
    assert [(r["method"], r["path"]) for r in sent] == [("POST", "/v1/spam")]
    assert sent[0]["headers"]["Content-Type"] == "application/json"
    body = json.loads(sent[0]["body"], object_pairs_hook=list)
    assert [k for k, _ in body] == ["number", "did", "direction", "app_version", "platform",
                                    "call_at", "duration"]
    assert dict(body)["number"] == "15145551234" and dict(body)["duration"] == 12.5
    mine = json.load(open(os.path.join(p.data_dir, "spam.json")))["mine"]
    assert [(e["number"], e["ref"]) for e in mine] == [("15145551234", "s1")]

    # refused reports: the mark stays; the service's error code is passed on
    for status, answer, code in ((500, None, "failed"),
                                 (403, {"error": {"code": "blocked"}}, "blocked"),
                                 (200, {"ref": "s9"}, "failed"),
                                 (201, {"ref": ""}, "failed")):
        provider.script("POST", "/v1/spam", status=status, json_body=answer, times=1)
        ev = report(p, number="4165550100", tag="t2")
        assert (ev["ok"], ev["error"], ev["clip"], ev["tag"]) == (False, code, "none", "t2")
        assert "ref" not in ev
    listed = p.call("spam.list")["data"]["mine"]
    assert [e["number"] for e in listed] == ["15145551234", "14165550100"]

    # unmarking the ten digits removes the mark and sends nothing
    n = len(provider.requests())
    m = p.mark()
    assert p.call("spam.unmark", number="5145551234")["ok"]
    p.wait_event("spam.changed", since=m)
    assert [e["number"] for e in p.call("spam.list")["data"]["mine"]] == ["14165550100"]
    assert p.call("spam.unmark", number="5145551234")["error"] == "not_found"
    time.sleep(0.3)
    assert spam_reqs(provider, n) == []


def test_clips_sent_refused_and_failed(provider, spam_phone):
    p = spam_phone
    ev = report(p, number="5145551234", clip="small")
    assert (ev["ok"], ev["ref"], ev["clip"]) == (True, "s1", "sent")
    clip = provider.spam_state()["clips"][0]
    assert (clip["ref"], clip["content_type"], clip["size"]) == ("s1", "audio/ogg", 2000)
    with open(os.path.join(p.data_dir, "memo", "small.opus"), "rb") as f:
        assert base64.b64decode(clip["body_b64"]) == f.read()

    # too large, unknown: no upload
    n = len(provider.requests())
    for ident in ("big", "nope"):
        ev = report(p, number="5145551234", clip=ident)
        assert (ev["ok"], ev["clip"]) == (True, "failed"), ident
    assert [r["method"] for r in spam_reqs(provider, n)] == ["POST", "POST"]

    # refused upload: the report itself still succeeded
    provider.script("PUT", path_re=r"/v1/spam/.*/clip", status=403, times=1)
    m = p.mark()
    ev = report(p, number="5145551234", clip="small")
    assert (ev["ok"], ev["clip"], ev["ref"]) == (True, "failed", "s4")
    p.wait_event("log", lambda e: "spam: s4 clip not sent" in e["msg"], since=m)

    # references that cannot stand in the path: no upload at all
    for ref in ("a/b", "r" * 32, "a b", "a%2F", "a?b", "a#b", "a\u0001b", ".."):
        provider.script("POST", "/v1/spam", status=201, json_body={"ref": ref}, times=1)
        n = len(provider.requests())
        ev = report(p, number="5145551234", clip="small")
        assert (ev["ok"], ev["ref"], ev["clip"]) == (True, ref, "failed"), ref
        assert [r["method"] for r in spam_reqs(provider, n)] == ["POST"], ref

    # a clip id of 61 characters is refused with the command
    r = p.call("spam.mark", number="5145551234", clip="c" * 61)
    assert (r["ok"], r["error"]) == (False, "invalid")


def wait_fetches(provider, count, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = provider.requests("/v1/spam/numbers")
        if len(got) >= count:
            return got
        time.sleep(0.05)
    raise TimeoutError(f"fewer than {count} list fetches")


def sync_and_settle(p, provider):
    """"spam.sync", then the fetch's reply: the mark from before."""
    n = len(provider.requests("/v1/spam/numbers"))
    m = p.mark()
    assert p.call("spam.sync")["ok"]
    wait_fetches(provider, n + 1)
    time.sleep(0.4)
    return m


def test_confirmed_list_revisions_size_and_retry(provider, active_phone):
    provider.configure()
    provider.spam(numbers=[{"number": "8005550199", "label": "robocall"},
                           {"number": "123456"}], revision="r1")
    p = active_phone("s", timer_div=TIMER_DIV)
    p.wait_event("spam.changed", timeout=10)
    assert p.call("spam.list")["data"]["confirmed"] == [
        {"number": "18005550199", "label": "robocall"}]

    # the same revision: nothing changes, nothing is emitted
    provider.spam(numbers=[])
    m = sync_and_settle(p, provider)
    assert p.named("spam.changed", m) == []
    assert len(p.call("spam.list")["data"]["confirmed"]) == 1

    # no revision: applied, and again next time
    provider.spam(numbers=[{"number": "4165550100"}], revision=None)
    m = sync_and_settle(p, provider)
    assert len(p.named("spam.changed", m)) == 1
    assert p.call("spam.list")["data"]["confirmed"] == [{"number": "14165550100"}]
    m = sync_and_settle(p, provider)
    assert len(p.named("spam.changed", m)) == 1
    assert json.load(open(os.path.join(p.data_dir, "spam.json")))["revision"] == ""

    # a list of over 3 MB is read whole
    big = [{"number": f"1{2000000000 + i * 7}", "label": "reported by many"}
           for i in range(70000)]
    assert len(json.dumps({"numbers": big})) > 3 * 1024 * 1024
    provider.spam(numbers=big, revision="r2")
    m = p.mark()
    assert p.call("spam.sync")["ok"]
    p.wait_event("spam.changed", since=m, timeout=20)
    confirmed = p.call("spam.list", timeout=20)["data"]["confirmed"]
    assert len(confirmed) == 70000 and confirmed[-1]["number"] == big[-1]["number"]

    # a failed fetch is tried again after the scaled minute
    provider.script("GET", "/v1/spam/numbers", status=503, times=1)
    n = len(provider.requests("/v1/spam/numbers"))
    assert p.call("spam.sync")["ok"]
    got = wait_fetches(provider, n + 2, timeout=10)
    gap = got[n + 1]["t"] - got[n]["t"]
    assert gap >= 60 / TIMER_DIV * 0.9, gap


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
def test_live_calls_carry_their_spam_mark(provider, phone, tmp_path):  # noqa: F811
    p, port, _ = phone
    provider.spam(numbers=[{"number": "8005550199"}], revision="r1")
    m = p.mark()
    assert p.call("spam.sync")["ok"]
    p.wait_event("spam.changed", since=m, timeout=10)
    report(p, number="4165550100")

    for number, mark in (("8005550199", "confirmed"), ("4165550100", "mine"),
                         ("4165550111", None)):
        m = p.mark()
        s = sipp(template(tmp_path, "uac_answered.xml", FROM=f"sip:{number}@127.0.0.1",
                          PAUSE="300"), free_port(), f"127.0.0.1:{port}")
        inc = answer_incoming(p, m)
        assert inc.get("spam") == mark, inc
        est = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established",
                     10, m)
        assert est.get("spam") == mark
        p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)
        finish(s)


def test_clip_of_a_real_call_reaches_the_call_log_and_the_report(provider, active_phone,
                                                                   kamailio, tmp_path):
    """A clip recorded in a real call (Kamailio, a second core as far end)
    is linked to the call as PUT "/v1/calls/clips", goes with a report as
    audio/ogg that an outside reader decodes, and "memo.delete" sends the
    link's DELETE."""
    from core_phone import CorePhone
    from media_helpers import tone
    from test_calls_basic import call_state, connect, register_alice_bob, write_wav
    from test_memo_clips import decode, settings_on

    primary, _ = kamailio
    provider.configure()
    src = str(tmp_path / "tone.wav")
    write_wav(src, tone(500, 1.0))
    a = active_phone("a", {"audio": {"driver": "aufile", "source": src,
                                     "player": str(tmp_path / "a-heard.wav")}},
                     config={"calls_seq": 0})
    b = CorePhone(str(tmp_path / "b"), {"audio": {"driver": "echoloop"}})
    try:
        register_alice_bob(a, b, primary)
        settings_on(a)
        cid, _, ma, _ = connect(a, b)
        m = a.mark()
        assert a.call("memo.capture", call=cid, number="5145551234")["ok"]
        time.sleep(2.0)
        assert a.call("call.hangup", call=cid)["ok"]
        call_state(a, "ended", ma)
        clip = a.wait_event("memo.clip", since=m, timeout=5)["clip"]

        deadline = time.monotonic() + 5
        while not provider.calls_state()["clips"] and time.monotonic() < deadline:
            time.sleep(0.05)
        link = provider.calls_state()["clips"]
        assert [(c["sip_call_id"], c["id"], c["seconds"]) for c in link] == \
            [(cid, clip["id"], clip["seconds"])]

        ev = report(a, number="5145551234", clip=clip["id"])
        assert (ev["ok"], ev["clip"]) == (True, "sent")
        sent = provider.spam_state()["clips"][-1]
        assert sent["content_type"] == "audio/ogg"
        data = base64.b64decode(sent["body_b64"])
        path = os.path.join(a.data_dir, "memo", clip["file"])
        assert data == open(path, "rb").read()
        copy = tmp_path / "uploaded.opus"
        copy.write_bytes(data)
        left, right = decode(str(copy), tmp_path)
        assert abs(len(left) - clip["seconds"] * 16000) < 1600 and len(right) == len(left)

        n = len(provider.requests())
        assert a.call("memo.delete", clip=clip["id"])["ok"]
        deadline = time.monotonic() + 5
        while provider.calls_state()["clips"] and time.monotonic() < deadline:
            time.sleep(0.05)
        gone = [(r["method"], r["path"]) for r in provider.requests()[n:]
                if r["path"].startswith("/v1/calls/")]
        assert gone == [("DELETE", "/v1/calls/clips/" + clip["id"])]
    finally:
        b.stop()
