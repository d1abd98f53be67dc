"""Text messages, the message side: frames on the mailbox sockets (split,
odd and oversized ones), conversations and their events, loading older
messages, and search over two mailboxes, against the provider fake."""
import json
import time

from sms_phone import BOX_A, BOX_B, WAIT_S, frames, mailbox, signed_phone, wait_for

REMOTE = "15145550199"
CONV = f"sms:{BOX_A}/{REMOTE}"


def msg(i, direction="in", status="delivered", **extra):
    return {"msg_id": f"m{i}", "remote": REMOTE, "direction": direction,
            "body": f"text {i}", "status": status, "created": 1_700_000_000 + i, **extra}


def push(provider, did=BOX_A, **p):
    provider.sms(push={"did": did, **p})


def test_frames_split_odd_oversized_and_closed(tmp_path, provider):
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A)], timer_div=20)
    phone.connected(BOX_A)

    # a text in three frames, with a ping between them: dispatched once
    mark = phone.mark()
    push(provider, frames={"type": "msg", **msg(1), "body": "x" * 3000}, split=3,
         ping_between=True)
    ev = phone.wait(lambda e: e["ev"] == "sms.message", start=mark)
    assert ev["message"]["body"] == "x" * 3000
    time.sleep(0.3)
    assert len(phone.named("sms.message", mark)) == 1

    # binary frames, a server ping and texts that are no usable frame
    # change nothing and keep the socket
    mark = phone.mark()
    push(provider, binary='{"type":"msg"}', ping=True,
         frames=["not json", '{"type":"msg","msg_id":"m9"}', '[1,2]',
                 '{"a":' * 9 + '1' + '}' * 9, {"type": "other"}])
    push(provider, frames={"type": "read-ack", "remote": REMOTE, "unread_remaining": 0})
    phone.wait(lambda e: e["ev"] == "sms.changed" and e["unread"] == 0, start=mark)
    assert not [e for e in phone.events[mark:] if e["ev"] == "sms.state"]

    # a final continuation frame with nothing before it is read on its own,
    # and a text holding an escaped NUL is kept with the NUL replaced;
    # the socket stays up
    mark = phone.mark()
    stray = json.dumps({"type": "msg", **msg(2), "body": "stray"})
    push(provider, continuation_first=stray)
    ev = phone.wait(lambda e: e["ev"] == "sms.message", start=mark)
    assert ev["message"]["body"] == "stray"
    push(provider, frames=[{"type": "msg", **msg(3), "body": "a\u0000b \\u0000"}])
    ev = phone.wait(lambda e: e["ev"] == "sms.message" and e["message"]["id"] == "m3",
                    start=mark)
    assert ev["message"]["body"] == "a\ufffdb \\u0000"
    assert phone.ok("sms.messages", conversation=CONV)["messages"][-1]["body"] == \
        "a\ufffdb \\u0000"
    assert not [e for e in phone.events[mark:] if e["ev"] == "sms.state"]

    # protocol faults and closes: the socket goes, the backoff reconnects
    cases = [dict(oversize=5 * 1024 * 1024),
             dict(close=1000), dict(close=1006), dict(close=1011)]
    for case in cases:
        n_open = len(provider.sms()["opens"])
        mark = phone.mark()
        push(provider, **case)
        phone.wait(lambda e: e["ev"] == "sms.state" and not e["mailboxes"][0]["connected"],
                   start=mark)
        phone.connected(BOX_A, start=mark)
        wait_for(lambda: len(provider.sms()["opens"]) == n_open + 1)

    # a close right after the handshake, on every socket for a while
    closed = len(provider.sms()["closes"])
    provider.sms(close_on_open=1011)
    push(provider, close=1000)
    wait_for(lambda: len(provider.sms()["closes"]) >= closed + 8)
    provider.sms(close_on_open=None)

    # then it stays up. Its reconnects come every 50 ms here, so it can be
    # back before the line above returns: judge its latest state, held
    # while no socket closes for half a second, not the next event
    def up():
        states = phone.named("sms.state")
        return bool(states) and BOX_A in {b["did"] for b in states[-1]["mailboxes"]
                                          if b["connected"]}

    def stays_up():
        closes = len(provider.sms()["closes"])
        time.sleep(0.5)
        return up() and len(provider.sms()["closes"]) == closes
    wait_for(stays_up)
    assert phone.ok("sms.state")["enabled"] is True
    assert phone.stop() == 0


def test_conversations_events_and_loading(tmp_path, provider):
    stored = {f"{BOX_A}/{REMOTE}": [msg(i) for i in range(1, 2001)]}
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A)], messages=stored)
    phone.connected(BOX_A)

    # convo-init: the conversation with its latest message, no "sms.message"
    mark = phone.mark()
    push(provider, frames={"type": "convo-init", "new_msgs": 2, **msg(2000)})
    assert phone.wait(lambda e: e["ev"] == "sms.changed", start=mark)["unread"] == 2
    lst = phone.ok("sms.list")
    assert lst["unread"] == 2 and lst["conversations"][0]["id"] == CONV
    assert lst["conversations"][0]["last"]["id"] == "m2000"

    # the first "sms.messages" asks the socket; msgs-init brings the 50 newest
    asked = phone.mark()
    r = phone.ok("sms.messages", conversation=CONV)
    assert r["more"] is True and [m["id"] for m in r["messages"]] == ["m2000"]
    phone.wait(lambda e: e["ev"] == "sms.changed", start=asked)
    wait_for(lambda: len(phone.ok("sms.messages", conversation=CONV)["messages"]) == 50)
    assert frames(provider, "request_msgs") == [{"action": "request_msgs", "remote": REMOTE,
                                                 "limit": 50}]
    assert not phone.named("sms.message", mark)
    assert phone.ok("sms.list")["unread"] == 2

    # older pages, 50 at a time, until all 2000 are held
    count = lambda: len(phone.ok("sms.messages", conversation=CONV)["messages"])
    while count() < 2000:
        n = count()
        phone.ok("sms.more", conversation=CONV)
        wait_for(lambda: count() == n + 50)
    held = phone.ok("sms.messages", conversation=CONV)
    assert held["messages"][0]["id"] == "m1" and held["more"] is False
    assert frames(provider, "request_msgs")[-1] == {
        "action": "request_msgs", "remote": REMOTE, "limit": 50, "before_msg_id": "m51"}

    # a live incoming message: "sms.message", then "sms.changed"
    mark = phone.mark()
    push(provider, frames={"type": "msg", **msg(2001)})
    ev = phone.wait(lambda e: e["ev"] == "sms.changed", start=mark)
    names = [e["ev"] for e in phone.events[mark:] if e["ev"].startswith("sms.")]
    assert names == ["sms.message", "sms.changed"] and ev["unread"] == 3
    m = phone.named("sms.message", mark)[0]
    assert m["conversation"] == CONV and m["message"] == {
        "id": "m2001", "out": False, "body": "text 2001", "status": "delivered",
        "created_at": 1_700_002_001, "read": False, "attachments": []}
    # the 2001st message dropped the oldest; "sms.more" asks before m2
    held = phone.ok("sms.messages", conversation=CONV)["messages"]
    assert len(held) == 2000 and held[0]["id"] == "m2" and held[-1]["id"] == "m2001"
    phone.ok("sms.more", conversation=CONV)
    wait_for(lambda: frames(provider, "request_msgs")[-1].get("before_msg_id") == "m2")

    # the same message again: nothing; only its status changed: "sms.changed"
    time.sleep(0.2)
    mark = phone.mark()
    push(provider, frames={"type": "msg", **msg(2001)})
    push(provider, frames={"type": "msg", **msg(2001, status="read"),
                           "ts_read": 1_700_002_100, "attachments": [
                               {"url": "https://x/a.jpg", "filename": "a.jpg",
                                "mime_type": "image/jpeg", "size": 12}, {"filename": "no-url"}]})
    ev = phone.wait(lambda e: e["ev"] == "sms.changed", start=mark)
    time.sleep(0.2)
    assert [e["ev"] for e in phone.events[mark:] if e["ev"].startswith("sms.")] == [
        "sms.changed"] and ev["unread"] == 3
    last = phone.ok("sms.messages", conversation=CONV)["messages"][-1]
    assert last["status"] == "read" and last["read"] is True
    assert last["attachments"] == [{"url": "https://x/a.jpg", "name": "a.jpg",
                                    "type": "image/jpeg", "size": 12}]

    # an outgoing live message raises no unread; reading clears the count
    push(provider, frames={"type": "msg", **msg(2002, direction="out")})
    wait_for(lambda: phone.ok("sms.messages", conversation=CONV)["messages"][-1]["id"] == "m2002")
    assert phone.ok("sms.list")["unread"] == 3
    mark = phone.mark()
    phone.ok("sms.read", conversation=CONV)
    assert phone.wait(lambda e: e["ev"] == "sms.changed", start=mark)["unread"] == 0
    wait_for(lambda: frames(provider, "mark_read") == [{"action": "mark_read", "dst": REMOTE}])
    assert phone.call("sms.messages", conversation="sms:1/2")["error"] == "not_found"
    phone.stop()


def test_socket_lost_after_a_request_no_longer_blocks_loading_or_search(tmp_path, provider):
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A)], timer_div=20,
                         hold=True)
    phone.connected(BOX_A)
    push(provider, frames={"type": "convo-init", "new_msgs": 0, **msg(5)})
    wait_for(lambda: phone.ok("sms.list")["conversations"])
    phone.ok("sms.messages", conversation=CONV)
    phone.ok("sms.messages", conversation=CONV)      # under way: not asked twice
    wait_for(lambda: len(frames(provider, "request_msgs")) == 1)

    # a search waits for this mailbox's answer too
    provider.sms(search={BOX_A: {"results": [], "delay_ms": 5000}})
    phone.ok("sms.search", q="hello")
    wait_for(lambda: frames(provider, "sms.search.request"))

    mark = phone.mark()
    provider.sms(drop=BOX_A, hold=False)
    # the lost socket ends the search: nothing more is awaited
    found = phone.wait(lambda e: e["ev"] == "sms.found", start=mark)
    assert found["done"] is True and found["results"] == [] and found["q"] == "hello"
    phone.wait(lambda e: e["ev"] == "sms.state" and e["mailboxes"][0]["connected"], start=mark)
    phone.ok("sms.messages", conversation=CONV)
    wait_for(lambda: len(frames(provider, "request_msgs")) == 2)
    phone.stop()


def test_search_over_two_mailboxes(tmp_path, provider):
    hit = {"remote": "(514) 555-0199", "msg_id": "m7", "body": "see you at noon",
           "snippet": "at <b>noon</b>", "created": 1_700_000_007.9, "direction": "out"}
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A), mailbox(BOX_B)],
                         search={BOX_A: {"results": [hit]},
                                 BOX_B: {"results": [dict(hit, msg_id="m8")],
                                         "delay_ms": 400}})
    phone.connected(BOX_A, BOX_B)

    # a one-letter query asks nothing
    phone.ok("sms.search", q="n")
    mark = phone.mark()
    phone.ok("sms.search", q="noon")
    first = phone.wait(lambda e: e["ev"] == "sms.found", start=mark)
    assert first["done"] is False and first["q"] == "noon"
    assert first["results"] == [{"conversation": CONV, "id": "m7", "body": "see you at noon",
                                 "snippet": "at <b>noon</b>", "created_at": 1_700_000_007,
                                 "out": True}]
    second = phone.wait(lambda e: e["ev"] == "sms.found" and e["done"], start=mark)
    assert [h["conversation"] for h in second["results"]] == [
        CONV, f"sms:{BOX_B}/{REMOTE}"]
    assert [f["q"] for f in frames(provider, "sms.search.request")] == ["noon", "noon"]

    # a new query while the slow mailbox still answers the old one: the
    # late answer is ignored
    mark = phone.mark()
    provider.sms(search={BOX_A: {"results": [hit], "delay_ms": 600},
                         BOX_B: {"results": [], "delay_ms": 600}})
    phone.ok("sms.search", q="noon")
    phone.ok("sms.search", q="lunch")
    done = phone.wait(lambda e: e["ev"] == "sms.found" and e["done"], start=mark, timeout=WAIT_S)
    time.sleep(0.8)
    found = phone.named("sms.found", mark)
    assert {f["q"] for f in found} == {"lunch"} and done["q"] == "lunch"
    assert phone.call("sms.search", q="noon", conversation="sms:1/2")["error"] == "not_found"
    phone.stop()
