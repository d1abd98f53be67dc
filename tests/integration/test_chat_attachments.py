"""Team chat attachments of the real core against the provider fake: slot,
PUT without authorization, then the message with the attachment ids;
answers of the upload (409, 403, 413), a file replaced after "chat.send",
upload links no PUT can use, and the refresh of expiring links."""
import hashlib
import time

import pytest

from chat_helpers import (PEER, chat_phone, idle, listed, messages, ops, send, wait_until)


def attach(tmp_path, name, data):
    f = tmp_path / name
    f.write_bytes(data)
    return {"path": str(f)}


def test_slot_put_then_post(provider, active_phone, tmp_path):
    p = chat_phone(provider, active_phone)
    a = bytes(range(256)) * 40
    b = b"second file"
    provider.chat(fail={"put": [0, {"status": 409}]})
    r = send(p, to=PEER, body="two files",
             files=[attach(tmp_path, "a.pdf", a), attach(tmp_path, "b.txt", b)])
    wait_until(lambda: ops(provider, "send"), what="post")
    idle(p, provider)
    kinds = [o[0] for o in ops(provider) if o[0] != "poll"]
    assert kinds == ["slot", "put", "slot", "put", "send"], kinds
    slots = [o[2] for o in ops(provider, "slot")]
    assert slots == [{"name": "a.pdf", "type": "application/pdf", "size": len(a)},
                     {"name": "b.txt", "type": "text/plain", "size": len(b)}]
    ups = provider.chat_state()["uploads"]
    assert [(u["sha256"], u["content_type"], u["authorization"]) for u in ups] == [
        (hashlib.sha256(a).hexdigest(), "application/pdf", None),
        (hashlib.sha256(b).hexdigest(), "text/plain", None)]
    post = ops(provider, "send")[0][2]
    assert post["attachments"] == [u["id"] for u in ups] and post["to"] == PEER
    # the 409 of the second counted as done: the server's copy replaced the
    # local one, with its links
    cid = next(c["id"] for c in listed(p)["conversations"] if c.get("peer") == PEER)
    msg = messages(p, cid)[-1]
    assert msg["id"] == r["id"] and msg["pending"] is False
    assert [x["id"] for x in msg["attachments"]] == post["attachments"]
    assert all("exp=" in x["url"] for x in msg["attachments"])


@pytest.mark.parametrize("fail,base,code,message,slots", [
    ({"put": [403, 403, 403]}, None, "upload_refused", "upload link refused", 3),
    ({"put": [413]}, None, "too_large", "file too large", 1),
    ({"slot": [{"status": 400, "message": "bad name"}]}, None, "upload_refused", "bad name", 1),
    ({"slot": [{"status": 422, "code": "quota", "message": "full"}]}, None, "quota", "full", 1),
    # links no PUT can use count as refused links
    ({}, "ftp://127.0.0.1:21", "upload_refused", "upload link refused", 3),
    ({}, "file://", "upload_refused", "upload link refused", 3),
])
def test_upload_refusals(provider, active_phone, tmp_path, fail, base, code, message, slots):
    p = chat_phone(provider, active_phone)
    provider.chat(fail=fail, upload_base=base)
    m = p.mark()
    r = send(p, to=PEER, body="", files=[attach(tmp_path, "x.png", b"png" * 10)])
    ev = p.wait_event("chat.failed", since=m)
    assert (ev["id"], ev["op"], ev["code"], ev["message"]) == (r["id"], "send", code, message)
    assert len(ops(provider, "slot")) == slots
    assert ops(provider, "send") == []
    assert messages(p, r["conversation"]) == []
    # the queue moves on
    send(p, to=PEER, body="after")
    wait_until(lambda: ops(provider, "send"), what="next op")


def test_file_replaced_after_send(provider, active_phone, tmp_path):
    p = chat_phone(provider, active_phone)
    provider.chat(hold={"slot": 500})
    f = attach(tmp_path, "doc.txt", b"0123456789")
    m = p.mark()
    r = send(p, to=PEER, body="doc", files=[f])
    with open(f["path"], "wb") as out:
        out.write(b"0123456789+")
    ev = p.wait_event("chat.failed", since=m)
    assert (ev["id"], ev["code"], ev["message"]) == (
        r["id"], "file_missing", "the file changed or is gone")
    assert provider.chat_state()["uploads"] == []


def test_expiring_links_are_refreshed_once_a_minute(provider, active_phone):
    p = chat_phone(provider, active_phone)
    now = int(time.time())
    att = lambda ident, exp: {"id": ident, "name": "f", "type": "text/plain", "size": 1,  # noqa
                              "url": f"https://f.example/{ident}?a=1&exp={exp}"}
    provider.chat(post=[{"from": PEER, "body": "far", "attachments": [att("a1", now + 600)]},
                        {"from": PEER, "body": "xexp", "attachments": [
                            {**att("a2", 0), "url": f"https://f.example/a2?xexp={now}"}]}])
    assert p.call("chat.sync")["ok"]
    cid = wait_until(lambda: listed(p)["conversations"], what="poll")[0]["id"]
    messages(p, cid)
    time.sleep(0.3)
    assert ops(provider, "page") == []

    provider.chat(post=[{"conversation": cid, "from": PEER, "body": "soon",
                         "attachments": [att("a3", now + 30)]}])
    assert p.call("chat.sync")["ok"]
    wait_until(lambda: len(messages(p, cid)) == 3, what="poll")
    wait_until(lambda: ops(provider, "page"), what="refresh")
    for _ in range(3):
        messages(p, cid, limit=20)
    time.sleep(0.3)
    pages = ops(provider, "page")
    assert len(pages) == 1 and pages[0][1].endswith(f"/{cid}/messages?before=4&limit=50")
    # the refreshed links replaced the old ones
    wait_until(lambda: f"exp={now + 30}" not in messages(p, cid)[-1]["attachments"][0]["url"],
               what="new link")
