"""Fetching the server's call history into an active phone: a full fetch,
then changes since the last counter (held entries the reply does not name
stay, removed ones go, listed calls drop their pending entries), pages of
changes at once, a server behind "calls_seq" asked again a second later,
403, older pages, an unchanged counter, the service switched off, and a
reply that arrives after the identity was forgotten."""
import json
import os
import time


def entry(i, at=None, **extra):
    return {"id": f"e{i}", "at": 1_700_000_000_000 + i * 1000 if at is None else at,
            "dir": "in", "number": f"51455501{i:02d}"[-10:], "outcome": "missed", **extra}


def fetches(provider):
    return [r for r in provider.requests("/v1/calls") if r["method"] == "GET"]


def wait_fetches(provider, count, timeout=5):
    deadline = time.monotonic() + timeout
    while len(fetches(provider)) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return fetches(provider)


def ids(phone, **params):
    return [e["id"] for e in phone.call("calllog.list", **params)["data"]["entries"]]


def changed(phone, m, timeout=5):
    return phone.wait_event("calllog.changed", since=m, timeout=timeout)


def fetched(phone, m=0, timeout=5):
    """Waits for the end of a successful fetch: its log line, then the
    "calllog.changed" after it."""
    log = phone.wait_event("log", lambda e: e["msg"].startswith("calllog: ") and
                           " entries, seq " in e["msg"], since=m, timeout=timeout)
    return phone.wait_event("calllog.changed", since=phone.events.index(log), timeout=timeout)


def pending_file(tmp_path, name, call):
    """A data folder whose calllog.json holds one pending entry of call."""
    folder = tmp_path / name
    folder.mkdir()
    (folder / "calllog.json").write_text(json.dumps({
        "version": 1, "seq": 0, "device": "", "older": False,
        "pending": [{"id": f"p_{call}", "pending": True, "call": call, "dir": "out",
                     "number": "200", "name": "", "at": 1_800_000_000_000, "talk_s": 0,
                     "outcome": "busy", "sip_call_ids": [call], "clips": []}]}))
    return str(folder)


def test_full_then_changes_since(provider, active_phone, tmp_path):
    provider.configure()
    seq = provider.calls(entries=[entry(1), entry(2), entry(3, sip_call_ids=["leg-9"])])["seq"]
    pending_file(tmp_path, "p", "leg-7")
    p = active_phone("p", config={"calls_seq": seq})
    fetched(p)
    first = wait_fetches(provider, 1)[0]
    assert first["query"] == "limit=200"
    assert first["headers"]["Authorization"] == f"Bearer {p.device_id}." + \
        first["headers"]["Authorization"].split(".", 1)[1]
    data = p.call("calllog.list")["data"]
    assert data["synced"] and data["enabled"] and data["device"] == p.device_id
    assert [e["id"] for e in data["entries"]] == ["p_leg-7", "e3", "e2", "e1"]

    # e2 removed, e4 added (it lists the pending call), e1 and e3 unnamed:
    # they stay
    seq = provider.calls(remove=["e2"], add=[entry(4, at=1_900_000_000_000,
                                                  sip_call_ids=["x", "leg-7"])])["seq"]
    m = p.sync(calls_seq=seq)
    changed(p, m)
    assert fetches(provider)[-1]["query"] == f"since={seq - 2}&limit=200"
    assert ids(p) == ["e4", "e3", "e1"]
    assert "calllog: 3 entries, seq %d" % seq in p.logs()

    # Restart: the file gives the same history; a counter equal to seq
    # starts no fetch once enabled, the first configuration always fetches.
    n = len(fetches(provider))
    p.restart()
    assert ids(p) == ["e4", "e3", "e1"]
    assert len(wait_fetches(provider, n + 1)) == n + 1
    m = p.sync(calls_seq=seq)
    p.wait_event("prov.config", since=m)
    time.sleep(1.0)
    assert len(fetches(provider)) == n + 1


def test_pages_of_changes_and_older_pages(provider, active_phone):
    provider.configure()
    seq = provider.calls(entries=[entry(i) for i in range(250)])["seq"]
    p = active_phone("p", config={"calls_seq": seq})
    fetched(p)
    data = p.call("calllog.list", limit=2000)["data"]
    assert len(data["entries"]) == 200 and data["older"] is True

    # Older page: before the oldest held entry.
    m = p.mark()
    assert p.call("calllog.more")["ok"]
    changed(p, m)
    last = fetches(provider)[-1]
    assert last["query"] == f"before={entry(50)['at']}&limit=200"
    data = p.call("calllog.list", limit=2000)["data"]
    assert len(data["entries"]) == 250 and data["older"] is False

    # 230 changes: two answers, the second asked at once.
    seq = provider.calls(add=[entry(i, name="renamed") for i in range(230)])["seq"]
    n = len(fetches(provider))
    m = p.sync(calls_seq=seq)
    first = fetched(p, m)
    # The second answer can be in before this line runs: look on from the
    # first one's event, not from now.
    fetched(p, p.events.index(first) + 1)
    two = fetches(provider)[n:]
    assert len(two) == 2 and two[1]["query"] == f"since={seq - 30}&limit=200"
    assert two[1]["t"] - two[0]["t"] < 0.9   # at once, not after the 1 s wait
    listed = p.call("calllog.list", limit=2000)["data"]["entries"]
    assert len(listed) == 250
    assert sorted(int(e["id"][1:]) for e in listed if e.get("name") == "renamed") == \
        list(range(230))


def test_lagging_server_is_asked_again_each_second(provider, active_phone):
    provider.configure()
    seq = provider.calls(entries=[entry(1)])["seq"]
    p = active_phone("p", config={"calls_seq": seq})
    fetched(p)

    # The server says seq 1 while the configuration already says 5.
    provider.calls(seq=seq)
    n = len(fetches(provider))
    p.sync(calls_seq=seq + 4)
    time.sleep(3.2)
    lag = fetches(provider)[n:]
    assert 3 <= len(lag) <= 5, [r["t"] for r in lag]
    assert all(b["t"] - a["t"] >= 0.9 for a, b in zip(lag, lag[1:]))

    # Caught up: fetching stops.
    provider.calls(seq=None, add=[entry(i) for i in range(2, 6)])
    time.sleep(1.5)
    n = len(fetches(provider))
    time.sleep(1.5)
    assert len(fetches(provider)) == n
    assert len(ids(p)) == 5


def test_403_stops_until_sync(provider, active_phone):
    provider.configure()
    p = active_phone("p", config={"calls_seq": 0}, timer_div=60)
    fetched(p)
    provider.script("GET", "/v1/calls", status=403, json_body={"error": {"code": "no"}}, times=1)
    n = len(fetches(provider))
    p.sync(calls_seq=provider.calls(add=[entry(1)])["seq"])
    p.wait_event("log", lambda e: "calllog: fetch failed" in e["msg"] and "403" in e["msg"])
    time.sleep(1.5)   # the 60 s retry would come after 1 s here
    assert len(fetches(provider)) == n + 1

    m = p.mark()
    assert p.call("calllog.sync")["ok"]
    changed(p, m)
    assert ids(p) == ["e1"]


def test_service_off_keeps_lists_and_sends_nothing(provider, active_phone):
    provider.configure()
    seq = provider.calls(entries=[entry(1), entry(2)])["seq"]
    p = active_phone("p", config={"calls_seq": seq})
    fetched(p)

    m = p.sync(calls_seq=None)
    changed(p, m)
    data = p.call("calllog.list")["data"]
    assert data["enabled"] is False and [e["id"] for e in data["entries"]] == ["e2", "e1"]
    assert p.call("calllog.more")["error"] == "off"
    assert p.call("calllog.delete", entry="e1")["ok"]
    assert p.call("calllog.sync")["ok"]
    time.sleep(0.8)
    assert [r for r in provider.requests() if r["path"].startswith("/v1/calls/")] == []

    # On again: the queued deletion goes out.
    p.sync(calls_seq=seq)
    deadline = time.monotonic() + 5
    while not provider.requests("/v1/calls/e1") and time.monotonic() < deadline:
        time.sleep(0.05)
    assert [r["method"] for r in provider.requests("/v1/calls/e1")] == ["DELETE"]


def test_reply_after_reset_is_dropped(provider, active_phone):
    provider.configure()
    seq = provider.calls(entries=[entry(1)])["seq"]
    provider.script("GET", "/v1/calls", json_body={"seq": seq, "entries": [entry(1)]},
                    delay_ms=1500, times=1)
    p = active_phone("p", config={"calls_seq": seq})
    wait_fetches(provider, 1)
    m = p.mark()
    assert p.call("prov.reset")["ok"]
    changed(p, m)
    time.sleep(2.0)
    assert ids(p) == []
    state = json.loads(open(os.path.join(p.data_dir, "calllog.json")).read())
    # (the revision of the queue, kept beside it in its own file)
    assert state.pop("ops_rev") >= 1
    assert state == {"version": 1, "seq": 0, "device": "", "older": False}
