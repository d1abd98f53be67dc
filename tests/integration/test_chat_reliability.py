"""Team chat reliability of the real core against the provider fake: kill -9
with operations queued and an attachment half uploaded, sends while the
provider is down, a damaged "chat.json", and malformed poll answers."""
import json
import os
import time

import pytest

from chat_helpers import (PEER, chat_file, chat_phone, idle, listed, messages, ops, send,
                          wait_until)


def test_kill_with_queued_ops_and_a_half_upload(provider, active_phone, tmp_path):
    p = chat_phone(provider, active_phone)
    provider.chat(post=[{"from": PEER, "body": "hi"}])
    assert p.call("chat.sync")["ok"]
    cid = wait_until(lambda: listed(p)["conversations"], what="poll")[0]["id"]
    data = os.urandom(300_000)
    (tmp_path / "big.bin").write_bytes(data)
    # the upload is answered only when the test says, after the kill
    provider.chat(hold={"put": "held"})
    a = send(p, conversation=cid, body="with file", files=[{"path": str(tmp_path / "big.bin")}])
    wait_until(lambda: ops(provider, "put"), what="upload out")
    b = send(p, conversation=cid, body="second")
    c = send(p, conversation=cid, body="third")
    assert [o["id"] for o in chat_file(p)["ops"]] == [a["id"], b["id"], c["id"]]
    p.kill()

    provider.chat(hold={})
    p.restart()
    wait_until(lambda: len(ops(provider, "send")) == 3, timeout=15, what="the three sends")
    idle(p, provider)
    st = provider.chat_state()
    # the attachment resumed at its slot: one slot, the same upload URL
    assert len(ops(provider, "slot")) == 1
    puts = ops(provider, "put")
    assert len(puts) == 2 and puts[0][1] == puts[1][1]
    assert [o[2]["id"] for o in ops(provider, "send")] == [a["id"], b["id"], c["id"]]
    ids = [m["id"] for m in st["messages"]]
    assert all(ids.count(x["id"]) == 1 for x in (a, b, c))
    assert st["uploads"][-1]["size"] == len(data)
    msgs = messages(p, cid)
    assert [m["body"] for m in msgs] == ["hi", "with file", "second", "third"]
    assert not any(m["pending"] for m in msgs) and chat_file(p)["ops"] == []


def test_sends_while_the_provider_is_down_wait(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(down=True)
    r = send(p, to=PEER, body="offline 1")
    send(p, to=PEER, body="offline 2")
    wait_until(lambda: len(ops(provider, "send")) >= 2, what="retries")
    msgs = messages(p, r["conversation"])
    assert [(m["body"], m["pending"]) for m in msgs] == [("offline 1", True),
                                                         ("offline 2", True)]
    assert [o["op"] for o in chat_file(p)["ops"]] == ["send", "send"]
    # the failing first op holds the second back
    assert {o[2]["body"] for o in ops(provider, "send")} == {"offline 1"}
    provider.chat(down=False)
    wait_until(lambda: len(provider.chat_state()["messages"]) == 2, what="sent")
    assert [m["body"] for m in provider.chat_state()["messages"]] == ["offline 1", "offline 2"]


def test_truncated_file_falls_back_to_its_backup(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(post=[{"from": PEER, "body": f"m{i}"} for i in range(5)])
    assert p.call("chat.sync")["ok"]
    cid = wait_until(lambda: listed(p)["conversations"], what="poll")[0]["id"]
    assert p.call("chat.read", conversation=cid, seq=2)["ok"]
    idle(p, provider)
    p.stop()
    path = os.path.join(p.data_dir, "chat.json")
    text = open(path).read()
    with open(path, "w") as f:
        f.write(text[: len(text) // 2])
    p.restart()
    lst = listed(p)
    assert [c["id"] for c in lst["conversations"]] == [cid]
    assert [m["body"] for m in messages(p, cid)] == [f"m{i}" for i in range(5)]
    assert any("unreadable" in line for line in p.logs().splitlines())
    json.load(open(path))


LONG = "x" * 300

BAD_POLLS = [
    # (body text, the poll fails, conversation ids held afterwards)
    ("{oops", True, None),
    (json.dumps({"conversations": "x", "cursor": 9}), True, None),
    (json.dumps({"conversations": [], "cursor": "9"}), True, None),
    (json.dumps({"conversations": [{"id": "c1", "messages": [
        {"body": "no id", "seq": 1}, {"id": "ok1", "seq": 2, "from": PEER, "body": "ok"}]}],
        "cursor": 9}), False, ["c1"]),
    (json.dumps({"conversations": [{"id": "c2", "messages": [
        {"id": "t1", "seq": "3", "from": PEER}, {"id": LONG, "seq": 4, "from": PEER},
        {"id": "ok2", "seq": 5, "from": PEER, "body": "ok"}, "not an object"]}],
        "cursor": 10}), False, ["c2"]),
    (json.dumps({"conversations": [{"id": LONG}, {"id": "new:" + PEER}, 7, {"no": "id"}],
                 "cursor": 11}), False, []),
    (json.dumps({"conversations": [{"id": "c3", "members": [1, "x", None, {"address": 5}],
                                    "messages": []}], "cursor": 12}), False, ["c3"]),
]


@pytest.mark.parametrize("body,fails,added", BAD_POLLS)
def test_malformed_poll_answers(provider, active_phone, body, fails, added):
    p = chat_phone(provider, active_phone)
    idle(p, provider)
    before = chat_file(p)
    provider.script("GET", "/v1/chat", body=body, headers={"Content-Type": "application/json"},
                    times=1)
    m = p.mark()
    n = len(provider.requests("/v1/chat"))
    assert p.call("chat.sync")["ok"]
    wait_until(lambda: len(provider.requests("/v1/chat")) > n, what="poll")
    if fails:
        p.wait_event("log", lambda e: "chat: poll failed" in e["msg"], since=m)
        time.sleep(0.2)
        after = chat_file(p)
        assert (after["cursor"], after["conversations"]) == (before["cursor"],
                                                             before["conversations"])
        return
    wait_until(lambda: chat_file(p)["cursor"] != before["cursor"], what="poll applied")
    lst = listed(p)
    assert [c["id"] for c in lst["conversations"]] == added
    for c in added:
        msgs = messages(p, c)
        assert all(m["id"].startswith("ok") for m in msgs)
        assert len(msgs) == (1 if c != "c3" else 0)
    assert p.proc.poll() is None
