"""The team chat sync engine of the real core against the provider fake:
queued operations in order before the poll, back-off and refusals, the
first message to a new peer, the poll's notifications, the provisioning
hook, the poll interval, percent-encoded server ids and the reset."""
import os
import time

from chat_helpers import (ME, ME2, PEER, PEER2, TIMER_DIV, chat_file, chat_off, chat_phone,
                          conv, idle, listed, messages, ops, send, wait_until)


def test_ops_go_out_in_order_then_one_poll(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(post=[{"from": PEER, "body": "hi"}])
    assert p.call("chat.sync")["ok"]
    cid = wait_until(lambda: listed(p)["conversations"], what="poll")[0]["id"]
    chat_off(p)
    sent = [send(p, conversation=cid, body=f"b{i}")["id"] for i in range(3)]
    provider.chat(fail={"send": [0, 503]})
    before = len(ops(provider))

    # the 503 on the second op: it goes again after 5 s (scaled)
    p.sync(chat_seq=1)
    wait_until(lambda: len(ops(provider, "poll")) >= 2 and
               ops(provider)[-1][0] == "poll", what="the poll after the ops")
    idle(p, provider)
    kinds = [(o[0], o[2].get("id") if o[0] == "send" else None) for o in ops(provider)[before:]]
    assert kinds == [("send", sent[0]), ("send", sent[1]), ("send", sent[1]),
                     ("send", sent[2]), ("poll", None)], kinds
    posts = [r for r in provider.requests("/v1/chat/messages") if r["method"] == "POST"][-4:]
    gap = posts[2]["t"] - posts[1]["t"]
    assert 5.0 / TIMER_DIV * 0.8 <= gap < 2.0, gap
    msgs = messages(p, cid)
    assert [m["body"] for m in msgs][-3:] == ["b0", "b1", "b2"]
    assert not any(m["pending"] for m in msgs) and chat_file(p)["ops"] == []
    # the server keeps one message per client id
    assert [m["id"] for m in provider.chat_state()["messages"]].count(sent[1]) == 1


def test_refused_send_is_reported_and_removed(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(fail={"send": [{"status": 400, "code": "blocked", "message": "no way"},
                                 {"status": 404}]})
    m = p.mark()
    a = send(p, to=PEER, body="refused")
    ev = p.wait_event("chat.failed", since=m)
    ev.pop("_t")
    assert ev == {"ev": "chat.failed", "id": a["id"], "op": "send", "code": "blocked",
                  "message": "no way"}, ev
    b = send(p, to=PEER, body="also refused")
    ev = p.wait_event("chat.failed", lambda e: e["id"] == b["id"], since=m)
    assert ev["code"] == "failed" and "message" not in ev
    # the local messages went; a later send goes through
    assert messages(p, a["conversation"]) == []
    c = send(p, to=PEER, body="fine")
    wait_until(lambda: conv(p, "new:" + PEER) is None, what="placeholder gone")
    assert [x["body"] for x in provider.chat_state()["messages"]] == ["fine"]
    assert c["id"] in [x["id"] for x in provider.chat_state()["messages"]]


def test_first_message_to_a_new_peer(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(hold={"send": 700})
    ids = [send(p, to=PEER, body=f"n{i}")["id"] for i in range(3)]
    assert {c["id"] for c in listed(p)["conversations"]} == {"new:" + PEER}
    wait_until(lambda: conv(p, "new:" + PEER) is None, what="placeholder gone")
    entry = next(c for c in listed(p)["conversations"] if c["peer"] == PEER)
    assert entry["id"].startswith("cv") and entry["as"] == ME
    # the later ones, still pending, belong to the server's conversation
    msgs = messages(p, entry["id"])
    assert [m["id"] for m in msgs] == ids
    assert msgs[0]["pending"] is False and msgs[0]["seq"] == 1
    assert all(m["conversation"] == entry["id"] for m in msgs)
    provider.chat(hold={})
    wait_until(lambda: not any(m["pending"] for m in messages(p, entry["id"])), what="sent")
    bodies = [o[2] for o in ops(provider, "send")]
    assert bodies[0]["to"] == PEER and "conversation" not in bodies[0]
    assert [b.get("conversation") for b in bodies[1:]] == [entry["id"]] * 2
    assert [m["seq"] for m in messages(p, entry["id"])] == [1, 2, 3]

    # as the second own address: the "|" placeholder, and "from" is sent
    r = send(p, to=PEER, body="as 101", **{"from": ME2})
    assert r["conversation"] == f"new:{PEER}|{ME2}"
    wait_until(lambda: conv(p, r["conversation"]) is None, what="second placeholder gone")
    body = ops(provider, "send")[-1][2]
    assert (body["to"], body["from"]) == (PEER, ME2)
    second = next(c for c in listed(p)["conversations"] if c["as"] == ME2)
    assert second["id"] != entry["id"] and second["peer"] == PEER


def test_poll_notifies_only_after_the_first(provider, active_phone):
    provider.configure()
    provider.chat(me=ME, mine=[ME, ME2],
                  post=[{"from": PEER, "body": "old"}, {"from": PEER2, "body": "old2"}])
    p = active_phone("p", timer_div=TIMER_DIV, config={"chat_seq": 0})
    wait_until(lambda: listed(p)["synced"], what="first poll")
    assert p.named("chat.message") == []
    lst = listed(p)
    assert (lst["me"], lst["mine"], lst["unread"]) == (ME, [ME, ME2], 2)

    cid = lst["conversations"][0]["id"]
    m = p.mark()
    provider.chat(post=[{"conversation": cid, "from": PEER, "body": "new1"},
                        {"conversation": cid, "from": ME, "body": "from me elsewhere"},
                        {"conversation": cid, "from": PEER, "body": "new2"}])
    assert p.call("chat.sync")["ok"]
    p.wait_event("chat.changed", lambda e: e["unread"] == 4, since=m)
    evs = p.named("chat.message", m)
    assert [(e["conversation"], e["as"], e["message"]["body"], e["message"]["mine"])
            for e in evs] == [(cid, ME, "new1", False), (cid, ME, "new2", False)]
    # "chat.changed" follows the poll's messages
    names = [e["ev"] for e in p.events[m:] if e["ev"] in ("chat.message", "chat.changed")]
    assert names[-1] == "chat.changed" and names.index("chat.changed") > 1
    # the same messages again notify nothing
    m = p.mark()
    assert p.call("chat.sync")["ok"]
    idle(p, provider)
    assert p.named("chat.message", m) == []


def test_poll_403_turns_chat_off(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(fail={"poll": [403]})
    m = p.mark()
    assert p.call("chat.sync")["ok"]
    wait_until(lambda: not listed(p)["enabled"], what="chat off")
    p.wait_event("chat.changed", since=m)
    r = p.call("chat.sync")
    assert (r["ok"], r["error"]) == (False, "not_active"), r
    polls = len(ops(provider, "poll"))
    send(p, to=PEER, body="waits")
    time.sleep(0.5)
    assert len(ops(provider, "poll")) == polls and ops(provider, "send") == []
    # the next configuration with chat_seq turns it on; the queue goes out
    p.sync(chat_seq=5)
    wait_until(lambda: ops(provider, "send"), what="send after 403")
    assert p.call("chat.sync")["ok"]


def test_config_hook_and_poll_interval(provider, active_phone):
    # 7200 s is capped at 3600 s: with the divisor, one poll a second
    p = chat_phone(provider, active_phone, poll_s=7200, timer_div=3600,
                   chat_partners=[{"company": "Partner"}])
    assert listed(p)["partners"] == [{"company": "Partner"}]
    t0 = time.monotonic()
    n0 = len(ops(provider, "poll"))
    time.sleep(3.5)
    n = len(ops(provider, "poll")) - n0
    assert 2 <= n <= 4, n
    polls = [r["t"] for r in provider.requests("/v1/chat")][-3:]
    assert all(0.8 < b - a < 1.5 for a, b in zip(polls, polls[1:])), polls
    del t0


def test_unchanged_config_sends_nothing(provider, active_phone):
    p = chat_phone(provider, active_phone)
    cursor = chat_file(p)["cursor"]
    idle(p, provider)
    before = len(ops(provider))
    m = p.mark()
    p.sync(chat_seq=cursor)
    time.sleep(0.5)
    assert len(ops(provider)) == before
    assert p.named("chat.changed", m) == []
    # another counter: a poll; new own addresses: a poll and "chat.changed"
    p.sync(chat_seq=cursor + 1)
    wait_until(lambda: len(ops(provider)) == before + 1, what="poll")
    # (the poll it starts is held, then the server's own addresses win)
    provider.chat(hold={"poll": 1000})
    m = p.mark()
    p.sync(chat_seq=cursor + 1, chat_mine=[ME, "ext:102/acme"])
    p.wait_event("chat.changed", since=m)
    assert listed(p)["mine"] == [ME, "ext:102/acme"]
    wait_until(lambda: len(ops(provider)) == before + 2, what="poll")
    wait_until(lambda: listed(p)["mine"] == [ME, ME2], what="server's addresses")
    chat_off(p)
    assert listed(p)["enabled"] is False


def test_server_ids_are_percent_encoded(provider, active_phone):
    odd = "cv 1/x?y#z"
    provider.configure()
    provider.chat(me=ME, conversations=[{"id": odd, "members": [{"address": ME},
                                                                 {"address": PEER}]}],
                  post=[{"conversation": odd, "from": PEER, "body": f"m{i}"}
                        for i in range(3)])
    p = active_phone("p", timer_div=TIMER_DIV, config={"chat_seq": 0})
    wait_until(lambda: conv(p, odd), what="poll")
    assert p.call("chat.read", conversation=odd, seq=3)["ok"]
    wait_until(lambda: ops(provider, "read"), what="read")
    assert ops(provider, "read")[0][1] == "/v1/chat/cv%201%2Fx%3Fy%23z/read"
    # a link that expires soon is fetched again, under the encoded id too
    soon = int(time.time()) + 10
    provider.chat(post=[{"conversation": odd, "from": PEER, "body": "file",
                         "attachments": [{"id": "a1", "name": "f.pdf", "type": "application/pdf",
                                          "size": 3, "url": f"https://f.example/a1?exp={soon}"}]}])
    assert p.call("chat.sync")["ok"]
    wait_until(lambda: len(messages(p, odd)) == 4, what="poll")
    wait_until(lambda: ops(provider, "page"), what="refresh")
    assert ops(provider, "page")[0][1] == \
        "/v1/chat/cv%201%2Fx%3Fy%23z/messages?before=5&limit=50"


def test_reset_drops_the_store_and_late_replies(provider, active_phone):
    p = chat_phone(provider, active_phone)
    send(p, to=PEER, body="kept on the server")
    wait_until(lambda: listed(p)["conversations"] and
               not conv(p, "new:" + PEER), what="sent")
    provider.chat(hold={"poll": 1500})
    assert p.call("chat.sync")["ok"]
    wait_until(lambda: len(provider.chat_state()["ops"]) and
               ops(provider)[-1][0] == "poll", what="poll out")
    m = p.mark()
    assert p.call("prov.reset")["ok"]
    p.wait_event("chat.changed", lambda e: e["unread"] == 0, since=m)
    lst = listed(p)
    assert (lst["conversations"], lst["me"], lst["synced"], lst["enabled"]) == \
        ([], "", False, False)
    time.sleep(2.0)
    assert listed(p)["conversations"] == []
    assert not os.path.exists(os.path.join(p.data_dir, "chat.json"))


def test_a_history_over_8_mib_arrives(provider, active_phone):
    """A long-used account on a new computer: the first poll answers with
    more than the 8 MiB every other answer is held to."""
    provider.configure()
    pad = "x" * 3900
    provider.chat(me=ME, mine=[ME, ME2],
                  post=[{"from": PEER, "body": f"{i:05d}{pad}"} for i in range(2600)])
    assert 2600 * 3905 > 9.5e6
    p = active_phone("p", timer_div=TIMER_DIV, config={"chat_seq": 0})
    wait_until(lambda: listed(p)["synced"], timeout=40, what="first poll")
    convs = listed(p)["conversations"]
    assert len(convs) == 1
    msgs = messages(p, convs[0]["id"], limit=200)
    assert msgs[-1]["body"].startswith("02599")
    assert "poll failed" not in p.logs()
