"""Provider notices through the real core against the provider fake: the
new provider posts a fetch tells ("notice.new"), hidden notices, the held
counter, a configuration that clears, restarts, the fetch timers (a
lagging server, failures), answers and logs (whole ids in the events,
percent-encoded paths), reading, unusable answers, and the commands
before provisioning is active."""
import errno
import json
import os
import time

from harness.procs import wait_until

PAST = 1_600_000_000
FUTURE = 4_000_000_000


def post(seq, frm="orvane", text="t", **extra):
    return {"seq": seq, "from": frm, "text": text, "at": 1_700_000_000 + seq, **extra}


def gets(provider):
    return [r for r in provider.requests("/v1/notices") if r["method"] == "GET"]


def fetched(phone, m=0, timeout=5):
    """Waits for the end of a successful fetch: its log line, then the
    "notices.changed" after it; returns that event."""
    log = phone.wait_event("log", lambda e: e["msg"].startswith("notices: ") and
                           ", seq " in e["msg"], since=m, timeout=timeout)
    return phone.wait_event("notices.changed", since=phone.events.index(log), timeout=timeout)


def failed(phone, m=0, timeout=5):
    return phone.wait_event("log", lambda e: e["msg"].startswith("notices: fetch failed"),
                            since=m, timeout=timeout)


def news(phone, m=0):
    return [(e["id"], e["seq"]) for e in phone.named("notice.new", since=m)]


def listed(phone):
    data = phone.call("notices.list")["data"]
    return [n["id"] for n in data["notices"]], data["unread"]


NOTICES = [
    {"id": "inc-1", "kind": "incident", "title": {"en": "Outage", "fr": "Panne"},
     "status": "open", "read_seq": 1, "replies": True,
     "posts": [post(1), post(2, "me"), post(3, text={"en": "Fixing", "fr": "En cours"}),
               post(4, "Sam Lee"), post(5, text="plain")]},
    {"id": "msg-2", "title": "Plain title", "posts": [post(1)]},
    {"id": "old", "kind": "incident", "hide_at": PAST, "posts": [post(1), post(2)]},
    {"id": "logs-1", "kind": "maintenance", "logs": "asked", "hide_at": FUTURE,
     "posts": [post(1, "me"), post(2)]},
]


def test_fetch_tells_new_provider_posts_once(provider, active_phone):
    provider.configure()
    seq = provider.notices(notices=NOTICES)["seq"]
    p = active_phone("p", config={"notices_seq": seq})
    ev = fetched(p)

    # provider posts above both the old top (none yet) and read_seq, of
    # visible notices, in post order
    assert news(p) == [("inc-1", 3), ("inc-1", 5), ("msg-2", 1), ("logs-1", 2)]
    first = p.named("notice.new")
    assert first[0] == {"ev": "notice.new", "id": "inc-1", "kind": "incident", "seq": 3,
                        "title": {"en": "Outage", "fr": "Panne"},
                        "text": {"en": "Fixing", "fr": "En cours"}, "_t": first[0]["_t"]}
    assert "text" not in first[1] and first[1]["title"] == {"en": "Outage", "fr": "Panne"}
    assert first[2]["kind"] == "message" and "title" not in first[2] and "logs" not in first[2]
    assert first[3]["logs"] == "asked" and first[3]["kind"] == "maintenance"

    # the hidden notice is held but neither listed nor counted
    assert [n["id"] for n in ev["notices"]] == ["inc-1", "msg-2", "logs-1"]
    assert ev["unread"] == 2 + 1 + 1
    assert listed(p) == (["inc-1", "msg-2", "logs-1"], 4)
    assert ev["notices"][0]["replies"] is True and ev["notices"][0]["status"] == "open"
    assert "notices: 4, seq %d" % seq in p.logs()

    # the same posts again: nothing new
    m = p.mark()
    assert p.call("notices.sync")["ok"]
    fetched(p, m)
    assert news(p, m) == []

    # one higher provider post gives exactly one; posts from "me" or
    # others, and a new post of the hidden notice, give none
    provider.notices(post={"id": "inc-1", "post": post(6, text={"en": "Done"})})
    provider.notices(post={"id": "msg-2", "post": post(2, "me")})
    provider.notices(post={"id": "logs-1", "post": post(3, "Ops")})
    seq = provider.notices(post={"id": "old", "post": post(3)})["seq"]
    m = p.sync(notices_seq=seq)
    fetched(p, m)
    assert news(p, m) == [("inc-1", 6)]
    assert p.named("notice.new", since=m)[0]["text"] == {"en": "Done"}
    assert listed(p) == (["inc-1", "msg-2", "logs-1"], 5)

    # a restart serves the stored notices; the held counter asks nothing
    before = len(gets(provider))
    p.restart()
    assert listed(p) == (["inc-1", "msg-2", "logs-1"], 5)
    time.sleep(0.3)
    assert len(gets(provider)) == before
    with open(os.path.join(p.data_dir, "notices.json")) as f:
        stored = json.load(f)
    assert stored["seq"] == seq and [n["id"] for n in stored["notices"]] == \
        ["inc-1", "msg-2", "old", "logs-1"]

    # notices_seq 0 (absent) empties the list, asks nothing and emits
    m = p.sync(notices_seq=None)
    ev = p.wait_event("notices.changed", since=m)
    assert (ev["notices"], ev["unread"]) == ([], 0)
    assert listed(p) == ([], 0)
    assert len(gets(provider)) == before
    with open(os.path.join(p.data_dir, "notices.json")) as f:
        assert json.load(f) == {"seq": 0}


def test_first_start_tells_every_unread_post(provider, active_phone):
    provider.configure()
    seq = provider.notices(notices=[{"id": "big", "posts": [post(i) for i in range(1, 51)]}])["seq"]
    p = active_phone("p", config={"notices_seq": seq})
    fetched(p)
    assert news(p) == [("big", i) for i in range(1, 51)]
    assert listed(p) == (["big"], 50)


def intervals(reqs):
    return [b["t"] - a["t"] for a, b in zip(reqs, reqs[1:])]


def test_lagging_server_every_second_failures_every_minute(provider, active_phone):
    """Timers divided by 50: a second is 20 ms, a minute 1.2 s."""
    provider.configure()
    seq = provider.notices(notices=[{"id": "a", "posts": [post(1)]}])["seq"]
    provider.notices(seq=seq - 1)
    p = active_phone("p", timer_div=50, config={"notices_seq": seq})
    fetched(p)
    time.sleep(1.0)
    lagging = gets(provider)
    # about fifty a second; never in a loop
    assert len(lagging) >= 10, len(lagging)
    assert min(intervals(lagging)) >= 0.015
    # one notice.new in all those fetches
    assert news(p) == [("a", 1)]

    # the server catches up: the fetching stops (marked first: at 20 ms a
    # turn, the fetch that sees it can end before the next line runs)
    m = p.mark()
    provider.notices(seq=None)
    p.wait_event("log", lambda e: e["msg"] == f"notices: 1, seq {seq}", since=m, timeout=5)
    time.sleep(0.3)
    n = len(gets(provider))
    time.sleep(0.3)
    assert len(gets(provider)) == n

    # failures: kept list, 60 s (scaled) between tries
    provider.script("GET", "/v1/notices", status=503, times=2)
    seq = provider.notices(notices=[{"id": "b", "posts": [post(1)]}])["seq"]
    m = p.sync(notices_seq=seq)
    failed(p, m)
    assert listed(p) == (["a"], 1)
    fetched(p, m, timeout=8)
    tries = gets(provider)[n:]
    assert len(tries) == 3
    assert all(1.0 <= d <= 3.0 for d in intervals(tries)), intervals(tries)
    assert "notices: fetch failed (" in p.logs() and ", 503)" in p.logs()
    assert listed(p) == (["b"], 1)


def test_unusable_answers_keep_the_list(provider, active_phone):
    provider.configure()
    seq = provider.notices(notices=[{"id": "keep", "posts": [post(1)]}])["seq"]
    p = active_phone("p", config={"notices_seq": seq})
    fetched(p)
    bad = [
        '{"notices": {"id": "x"}, "seq": 9}',
        '{"notices": [{"id": "x"}], "seq": "9"}',
        '{"notices": [{"id": "x", "posts": [{"seq": 1, "from": "orvane", '
        '"text": "a\\u0000b"}]}], "seq": 9}',
        '{"seq": 9}',
        '[1, 2]',
        'not json',
    ]
    for body in bad:
        provider.script("GET", "/v1/notices", body=body, times=1,
                        headers={"Content-Type": "application/json"})
        m = p.mark()
        assert p.call("notices.sync")["ok"]
        failed(p, m)
        assert listed(p) == (["keep"], 1), body
    assert p.named("notice.new")[1:] == []

    # odd but usable notices are stored; whatever cannot be read counts
    # for nothing
    long_id = "L" * 80
    provider.script("GET", "/v1/notices", times=1, json_body={"seq": seq, "notices": [
        {"id": "p", "posts": "x"},
        {"id": "t", "title": 5, "posts": [post(1, text=7), {"seq": "2", "from": "orvane"}, 9]},
        {"id": "a/b", "posts": [post(1)]},
        {"id": long_id, "posts": [post(1)]},
        {"id": 5, "posts": [post(1)]},
        "x"]})
    m = p.mark()
    p.call("notices.sync")
    ev = fetched(p, m)
    assert [n["id"] for n in ev["notices"]] == ["p", "t", "a/b", long_id]
    assert ev["unread"] == 3
    assert news(p, m) == [("t", 1), ("a/b", 1), (long_id, 1)]
    assert "title" not in p.named("notice.new", since=m)[0]

    # an id the path cannot hold is refused, never cut; "/" stays inside
    # one path segment (the fake does not know the notice)
    r = p.call("notice.answer", notice=long_id, text="x")
    assert (r["ok"], r["error"]) == (False, "invalid")
    m = p.mark()
    assert p.call("notice.answer", notice="a/b", text="x")["ok"]
    ev = p.wait_event("notice.answered", since=m)
    assert (ev["id"], ev["ok"], ev["error"]) == ("a/b", False, "not_found")
    assert "/v1/notices/a%2Fb/posts" in [r["raw_path"] for r in provider.requests()]


def test_answer_logs_and_read(provider, active_phone):
    ident = "incident/2026-12-13-east"        # 24 bytes, with a slash
    provider.configure()
    seq = provider.notices(notices=[{"id": ident, "replies": True, "logs": "asked",
                                     "read_seq": 2, "posts": [post(1), post(2), post(3)]}])["seq"]
    p = active_phone("p", config={"notices_seq": seq})
    fetched(p)
    enc = "/v1/notices/incident%2F2026-12-13-east"

    m = p.mark()
    assert p.call("notice.answer", notice=ident, text="Thanks")["ok"]
    ev = p.wait_event("notice.answered", since=m)
    assert (ev["id"], ev["ok"]) == (ident, True) and "error" not in ev
    # the answer is followed by a fetch of the updated thread
    fetched(p, p.events.index(ev))
    state = provider.notices_state()
    assert state["posted"] == [[ident, {"text": "Thanks"}]]
    posts = [r for r in provider.requests() if r["method"] == "POST"]
    assert posts[-1]["raw_path"] == enc + "/posts"

    m = p.mark()
    assert p.call("notice.logs", notice=ident)["ok"]
    ev = p.wait_event("notice.logs", since=m)
    assert (ev["id"], ev["ok"], ev["logs"]) == (ident, True, "declined")
    fetched(p, p.events.index(ev))
    m = p.mark()
    assert p.call("notice.logs", notice=ident, ref="R-77")["ok"]
    ev = p.wait_event("notice.logs", since=m)
    assert ev["logs"] == "sent"
    assert provider.notices_state()["logs"] == [[ident, {"ref": None}], [ident, {"ref": "R-77"}]]

    # refusals: the error object's code, else "failed"; a transport
    # error "network"
    # (scripts match the decoded path)
    provider.script("POST", f"/v1/notices/{ident}/posts", status=409, times=1,
                    json_body={"error": {"code": "closed"}})
    provider.script("POST", f"/v1/notices/{ident}/posts", status=500, times=1)
    provider.script("POST", f"/v1/notices/{ident}/logs", times=1, raw="HTTP/1.1 200 OK\r\n"
                    "Content-Length: 500\r\n\r\n{\"lo")
    errors = []
    for cmd, params in (("notice.answer", {"text": "a"}), ("notice.answer", {"text": "b"}),
                        ("notice.logs", {"ref": ""})):
        m = p.mark()
        assert p.call(cmd, notice=ident, **params)["ok"]
        ev = p.wait_event("notice.answered" if cmd == "notice.answer" else "notice.logs",
                          since=m, timeout=15)
        errors.append((ev["id"], ev["ok"], ev["error"]))
    assert errors == [(ident, False, "closed"), (ident, False, "failed"),
                      (ident, False, "network")]

    # the configuration catches up with the server's counter: no more
    # fetches, so every "notices.changed" below comes from reading
    m = p.sync(notices_seq=provider.notices_state()["seq"])
    fetched(p, m)
    assert listed(p)[1] == 1

    # read below the stored value: nothing here, still told to the server
    m = p.mark()
    assert p.call("notice.read", notice=ident, seq=1)["ok"]
    assert p.named("notices.changed", since=m) == []
    assert p.call("notice.read", notice=ident, seq=9)["ok"]
    wait_until(lambda: len(provider.notices_state()["reads"]) == 2, what="reads")
    # (each read is a request of its own: two in flight at once may reach
    # the server in either order)
    reads = sorted(provider.notices_state()["reads"], key=lambda r: r[1]["seq"])
    assert reads == [[ident, {"seq": 1}], [ident, {"seq": 9}]]
    assert len(p.named("notices.changed", since=m)) == 1
    assert listed(p)[1] == 0


def test_whole_ids_of_16_to_63_bytes(provider, active_phone):
    ids = ["a" * 16, "b/" * 20, "c" * 63]
    provider.configure()
    seq = provider.notices(notices=[{"id": i, "posts": [post(1)]} for i in ids])["seq"]
    p = active_phone("p", config={"notices_seq": seq})
    fetched(p)
    for i in ids:
        m = p.mark()
        assert p.call("notice.answer", notice=i, text="x")["ok"]
        assert p.wait_event("notice.answered", since=m)["id"] == i
        m = p.mark()
        assert p.call("notice.logs", notice=i)["ok"]
        assert p.wait_event("notice.logs", since=m)["id"] == i


def test_commands_before_activation(core_cli, tmp_path):
    (tmp_path / "c").mkdir()
    with open(tmp_path / "c" / "notices.json", "w") as f:
        json.dump({"seq": 3, "notices": [{"id": "n1", "posts": [post(1)]}]}, f)
    c = core_cli("c")
    assert c.call("notices.list")["data"] == {
        "notices": [{"id": "n1", "posts": [post(1)]}], "unread": 1}
    for cmd, params in (("notice.answer", {"text": "hi"}), ("notice.logs", {})):
        r = c.call(cmd, notice="n1", **params)
        assert (r["ok"], r["error"], r["message"]) == (False, "not_connected",
                                                       os.strerror(errno.ENOTCONN))
    # reading needs no connection: it is told when it can be
    assert c.call("notice.read", notice="n1", seq=1)["ok"]
    assert c.call("notices.list")["data"]["unread"] == 0
