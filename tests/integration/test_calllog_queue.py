"""The call history's operation queue on an active phone: one DELETE per
deleted server entry (its id percent-encoded), none for a pending entry;
refused operations dropped, failed ones kept first and sent again after
the (scaled) minute; "clear" sends the time it was asked at; queued
operations survive kill -9."""
import json
import time

TIMER_DIV = 30      # the 60 s retry takes 2 s


def entry(ident, at, **extra):
    return {"id": ident, "at": at, "dir": "out", "number": "200", "outcome": "busy", **extra}


def ops_sent(provider, since=0):
    return [r for r in provider.requests()[since:] if r["path"].startswith("/v1/calls/")]


def wait_ops(provider, count, timeout=6):
    deadline = time.monotonic() + timeout
    while len(ops_sent(provider)) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return ops_sent(provider)


def started(provider, active_phone, entries, **kw):
    provider.configure()
    seq = provider.calls(entries=entries)["seq"]
    p = active_phone("p", config={"calls_seq": seq}, timer_div=TIMER_DIV, **kw)
    log = p.wait_event("log", lambda e: " entries, seq " in e["msg"])
    p.wait_event("calllog.changed", since=p.events.index(log))
    return p


def test_delete_sends_one_encoded_delete(provider, active_phone, tmp_path):
    p = started(provider, active_phone, [entry("a/b c", 2000), entry("e2", 1000)])
    assert p.call("calllog.delete", entry="a/b c")["ok"]
    sent = wait_ops(provider, 1)
    assert [(r["method"], r["raw_path"]) for r in sent] == [("DELETE", "/v1/calls/a%2Fb%20c")]
    assert provider.calls_state()["deleted"] == ["a/b c"]

    # unknown: refused (404), logged and dropped; the next one still goes
    provider.calls(remove=["e2"])
    m = p.mark()
    assert p.call("calllog.delete", entry="e2")["ok"]
    wait_ops(provider, 2)
    p.wait_event("log", lambda e: "calllog: request refused (404), dropped" in e["msg"], since=m)
    time.sleep(0.3)
    assert len(ops_sent(provider)) == 2
    assert "ops" not in json.load(open(f"{p.data_dir}/calllog.json"))


def test_failed_operation_stays_first_and_survives_kill(provider, active_phone):
    p = started(provider, active_phone, [entry("e1", 3000), entry("e2", 2000),
                                         entry("e3", 1000)])
    provider.script("DELETE", path_re=r"/v1/calls/.*", status=503, times=3)
    failed = lambda e: "calllog: request failed" in e["msg"]  # noqa: E731
    m = p.mark()
    assert p.call("calllog.delete", entry="e1")["ok"]
    first = p.wait_event("log", failed, since=m)

    # e1 again after the scaled minute; answered 503 again
    again = wait_ops(provider, 2, timeout=10)
    assert [r["path"] for r in again] == ["/v1/calls/e1", "/v1/calls/e1"]
    assert again[1]["t"] - again[0]["t"] >= 60 / TIMER_DIV * 0.9
    second = p.wait_event("log", failed, since=p.events.index(first) + 1)

    # A new operation wakes the sender: e1 goes first, and fails again.
    assert p.call("calllog.delete", entry="e2")["ok"]
    p.wait_event("log", failed, since=p.events.index(second) + 1)
    assert [r["path"] for r in wait_ops(provider, 3)] == ["/v1/calls/e1"] * 3

    # Killed while both wait: they go out after the restart, in order.
    stored = json.load(open(f"{p.data_dir}/calllog.json"))
    assert [o["entry"] for o in stored["ops"]] == ["e1", "e2"]
    p.kill()
    p.restart()
    sent = wait_ops(provider, 5, timeout=10)
    assert [r["path"] for r in sent[3:]] == ["/v1/calls/e1", "/v1/calls/e2"]
    assert sorted(provider.calls_state()["deleted"]) == ["e1", "e2"]


def test_clear_sends_the_time_it_was_asked_at(provider, active_phone):
    p = started(provider, active_phone, [entry("old", 1000)])

    # Offline (service off): the clear waits in the queue.
    p.sync(calls_seq=None)
    asked = int(time.time() * 1000)
    assert p.call("calllog.clear")["ok"]
    assert p.call("calllog.list")["data"]["entries"] == []

    # A call made meanwhile on another device must survive the clear.
    time.sleep(1.2)
    later = int(time.time() * 1000)
    provider.calls(add=[entry("later", later)])
    p.sync(calls_seq=provider.calls_state()["seq"])
    sent = wait_ops(provider, 1)
    assert sent[0]["method"] == "POST" and sent[0]["path"] == "/v1/calls/clear"
    before = json.loads(sent[0]["body"])["before"]
    assert asked - 1000 <= before <= asked + 1000 and before < later
    assert [e["id"] for e in provider.calls_state()["entries"]] == ["later"]


def test_stored_clip_links_go_out(provider, active_phone, tmp_path):
    """Clip links queued by the voice clips (here: left in the file by an
    earlier run) go out as PUT and DELETE; the server then lists the clip
    on the call's entry."""
    folder = tmp_path / "p"
    folder.mkdir()
    (folder / "calllog.json").write_text(json.dumps({
        "version": 1, "seq": 0, "device": "", "older": False,
        "ops": [{"op": "clip", "call": "leg-1", "clip": "m 1", "seconds": 12, "at": 1700},
                {"op": "clip", "call": "leg-1", "clip": "m2"},
                {"op": "unclip", "clip": "m2"},
                {"op": "rename", "entry": "x"}]}))
    p = started(provider, active_phone, [entry("e1", 1000, sip_call_ids=["leg-1"])])
    sent = wait_ops(provider, 3)
    assert [(r["method"], r["raw_path"]) for r in sent] == [
        ("PUT", "/v1/calls/clips"), ("PUT", "/v1/calls/clips"), ("DELETE", "/v1/calls/clips/m2")]
    assert json.loads(sent[0]["body"]) == {"sip_call_id": "leg-1", "clip": "m 1",
                                           "seconds": 12, "at": 1700}
    assert json.loads(sent[1]["body"]) == {"sip_call_id": "leg-1", "clip": "m2",
                                           "seconds": 0, "at": 0}
    p.wait_event("log", lambda e: "calllog: operation cannot be sent, dropped" in e["msg"])
    assert [c["id"] for c in provider.calls_state()["entries"][0]["clips"]] == ["m 1"]


def test_answer_that_is_not_the_services_keeps_the_operation(provider, active_phone):
    """A captive portal answers the DELETE with its page (200 + HTML), then
    with a redirect: neither is the service's answer, so the operation stays
    first and goes again after the (scaled) minute until the service takes
    it."""
    p = started(provider, active_phone, [entry("e1", 2000), entry("e2", 1000)])
    provider.script("DELETE", "/v1/calls/e1", status=200, times=1,
                    body="<html><body>Sign in to the hotel Wi-Fi</body></html>",
                    headers={"Content-Type": "text/html"})
    provider.script("DELETE", "/v1/calls/e1", status=302, times=1,
                    headers={"Location": "http://portal.example.com/"})
    m = p.mark()
    assert p.call("calllog.delete", entry="e1")["ok"]
    sent = wait_ops(provider, 3, timeout=15)
    assert [r["path"] for r in sent] == ["/v1/calls/e1"] * 3
    assert sent[1]["t"] - sent[0]["t"] >= 60 / TIMER_DIV * 0.9
    assert provider.calls_state()["deleted"] == ["e1"]
    assert not [e for e in p.named("log", m) if "refused" in e["msg"]]
    time.sleep(0.3)
    assert "ops" not in json.load(open(f"{p.data_dir}/calllog.json"))
