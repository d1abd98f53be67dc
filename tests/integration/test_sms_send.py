"""Text messages, sending: checks of "sms.send", plain texts on the
socket and picture messages as a multipart form, against the provider
fake."""
import hashlib
import os
import time

from sms_phone import BOX_A, BOX_B, frames, mailbox, signed_phone, wait_for


def sent(provider):
    return frames(provider, "send")


def reconnected(phone, provider, did):
    """Cuts the mailbox's socket and waits until the phone is back on it;
    returns the event mark from before the cut."""
    mark = phone.mark()
    provider.sms(drop=did)
    phone.wait(lambda e: e["ev"] == "sms.state" and not e["mailboxes"][0]["connected"],
               start=mark)
    phone.connected(did, start=mark)
    return mark


def test_plain_texts(tmp_path, provider):
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A, send=False),
                                                        mailbox(BOX_B)])
    phone.connected(BOX_A, BOX_B)

    bad = [({"to": "555-123", "body": "hi"}, "invalid"),            # 6 digits
           ({"to": "5551234", "body": ""}, "invalid"),
           ({"to": "5551234", "body": "é" * 800 + "x"}, "invalid"),  # 1601 bytes
           ({"to": "5551234", "body": "hi", "from": "999"}, "not_found"),
           ({"to": "5551234", "body": "hi", "from": BOX_A}, "not_allowed")]
    for params, code in bad:
        r = phone.call("sms.send", **params)
        assert not r["ok"] and r["error"] == code, (params, r)
    assert sent(provider) == [] and phone.ok("sms.list")["conversations"] == []

    # 7 digits; 1600 bytes of two-byte text; a first mailbox that cannot
    # send is passed over
    r = phone.ok("sms.send", to="555-1234", body="é" * 800)
    assert r["conversation"] == f"sms:{BOX_B}/5551234" and len(r["id"]) == 36
    # ten digits go out with a leading 1
    mark = phone.mark()
    r = phone.ok("sms.send", to="(514) 555-0199", body="see you")
    conv = f"sms:{BOX_B}/15145550199"
    assert r["conversation"] == conv
    wait_for(lambda: len(sent(provider)) == 2)
    assert sent(provider)[1] == {"action": "send", "dst": "15145550199", "body": "see you",
                                 "client_uuid": r["id"]}
    assert sent(provider)[0]["body"] == "é" * 800

    # pending at first, then replaced in place by the server's copy
    assert phone.wait(lambda e: e["ev"] == "sms.changed", start=mark)
    wait_for(lambda: phone.ok("sms.messages", conversation=conv)["messages"][-1]["status"]
             == "sent")
    msgs = phone.ok("sms.messages", conversation=conv)["messages"]
    assert len(msgs) == 1 and msgs[0]["id"].startswith("m") and "pending" not in msgs[0]
    assert not phone.named("sms.message", mark)

    # a refused send fails the message
    provider.sms(send="refuse")
    mark = phone.mark()
    r = phone.ok("sms.send", to="5145550199", body="again")
    failed = phone.wait(lambda e: e["ev"] == "sms.failed", start=mark)
    assert failed == {"ev": "sms.failed", "id": r["id"], "code": "refused",
                      "_t": failed["_t"]}
    msgs = phone.ok("sms.messages", conversation=conv)["messages"]
    assert msgs[-1]["id"] == r["id"] and msgs[-1]["status"] == "failed"
    assert "pending" not in msgs[-1]

    # no socket: "not_connected", and nothing is left behind
    mark = phone.mark()
    provider.sms(ticket_status={BOX_B: 500}, drop=BOX_B)
    phone.wait(lambda e: e["ev"] == "sms.state" and not e["mailboxes"][1]["connected"],
               start=mark)
    r = phone.call("sms.send", to="5145550199", body="lost")
    assert not r["ok"] and r["error"] == "not_connected"
    assert len(phone.ok("sms.messages", conversation=conv)["messages"]) == 2
    assert phone.call("sms.more", conversation=conv)["error"] == "not_connected"
    # the other mailbox still answers searches; this conversation's does not
    assert phone.call("sms.search", q="lost")["ok"]
    assert phone.call("sms.search", q="lost", conversation=conv)["error"] == "not_connected"
    phone.stop()


def test_pending_texts_settle_after_a_reconnect(tmp_path, provider):
    """The socket drops before the server confirms two texts: one the
    server holds, one it never got. After the reconnect the conversation
    is asked for again: the first is sent, the second failed (and can be
    sent again)."""
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_B)])
    phone.connected(BOX_B)
    conv = f"sms:{BOX_B}/15145550199"

    provider.sms(send="store")
    kept = phone.ok("sms.send", to="5145550199", body="kept")["id"]
    wait_for(lambda: len(sent(provider)) == 1)
    provider.sms(send="lose")
    lost = phone.ok("sms.send", to="5145550199", body="lost")["id"]
    wait_for(lambda: len(sent(provider)) == 2)
    time.sleep(0.3)
    msgs = phone.ok("sms.messages", conversation=conv)["messages"]
    assert [m.get("status") for m in msgs] == ["pending", "pending"], msgs

    provider.sms(send="accept")
    asked = len(frames(provider, "request_msgs"))
    mark = reconnected(phone, provider, BOX_B)
    wait_for(lambda: len(frames(provider, "request_msgs")) > asked)
    failed = phone.wait(lambda e: e["ev"] == "sms.failed", start=mark)
    assert (failed["id"], failed["code"]) == (lost, "not_connected")
    wait_for(lambda: [m.get("status") for m in
                      phone.ok("sms.messages", conversation=conv)["messages"]]
             == ["sent", "failed"])
    msgs = phone.ok("sms.messages", conversation=conv)["messages"]
    assert msgs[0]["id"].startswith("m") and "pending" not in msgs[0]
    assert msgs[1]["id"] == lost and "pending" not in msgs[1]
    assert len(phone.named("sms.failed", mark)) == 1

    # sent again, it goes
    again = phone.ok("sms.send", to="5145550199", body="lost")["id"]
    wait_for(lambda: phone.ok("sms.messages", conversation=conv)["messages"][-1]["status"]
             == "sent")
    assert again != lost and kept != lost
    phone.stop()


def test_pending_text_settles_behind_a_page_of_replies(tmp_path, provider):
    """The server holds the text, but 60 replies came after it while the
    socket was down: the newest page (50) does not hold the text, so the
    settling asks for the pages before it instead of failing a text the
    provider delivered."""
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_B)])
    phone.connected(BOX_B)
    remote = "15145550199"
    conv = f"sms:{BOX_B}/{remote}"

    provider.sms(send="store")
    kept = phone.ok("sms.send", to=remote, body="kept")["id"]
    wait_for(lambda: len(sent(provider)) == 1)
    now = time.time()
    replies = [{"msg_id": f"r{i}", "remote": remote, "direction": "in",
                "body": f"reply {i}", "status": "received", "created": now + 1 + i}
               for i in range(60)]
    provider.sms(send="accept", append={f"{BOX_B}/{remote}": replies})

    asked = len(frames(provider, "request_msgs"))
    mark = reconnected(phone, provider, BOX_B)
    wait_for(lambda: [m.get("status") for m in
                      phone.ok("sms.messages", conversation=conv)["messages"]
                      if m["body"] == "kept"] == ["sent"])
    msgs = phone.ok("sms.messages", conversation=conv)["messages"]
    mine = [m for m in msgs if m["body"] == "kept"]
    assert len(mine) == 1 and mine[0]["id"].startswith("m") and "pending" not in mine[0]
    assert mine[0]["id"] != kept
    requests = frames(provider, "request_msgs")[asked:]
    assert len(requests) == 2 and "before_msg_id" not in requests[0], requests
    assert requests[1]["before_msg_id"] == "r10", requests
    time.sleep(0.3)
    assert not phone.named("sms.failed", mark)
    assert len([m for m in msgs if m["body"].startswith("reply")]) == 60
    phone.stop()


def make(path, size, fill=b"\xff"):
    with open(path, "wb") as f:
        f.write(fill * size)
    return str(path)


def test_picture_messages(tmp_path, provider):
    phone = signed_phone(str(tmp_path / "p"), provider, [mailbox(BOX_A)],
                         options={"sms_mms_url":
                                  f"http://127.0.0.1:{provider.http_port}/client/chat-mms-send.php"})
    phone.connected(BOX_A)
    photo = make(tmp_path / "IMG 1.JPG", 1000, b"\x01")

    # the form as the fake parsed it: parts in order, escaped names, types
    r = phone.ok("sms.send", to="5145550199", body="look",
                 files=[{"path": photo}, {"path": photo, "name": 'a"b\\c\r\n.png'}])
    mms = wait_for(lambda: provider.sms()["mms"])[0]
    assert [p["name"] for p in mms["parts"]] == [
        "ticket", "dst", "body", "client_uuid", "media_file[]", "media_file[]"]
    values = {p["name"]: p.get("value") for p in mms["parts"][:4]}
    assert values["dst"] == "15145550199" and values["body"] == "look"
    assert values["client_uuid"] == r["id"] and mms["ticket_ok"]
    assert mms["parts"][4]["filename"] == "IMG 1.JPG"
    assert mms["parts"][4]["content_type"] == "image/jpeg"
    assert mms["parts"][4]["sha256"] == hashlib.sha256(b"\x01" * 1000).hexdigest()
    assert mms["parts"][5]["filename"] == "a_b_c__.png"
    assert mms["parts"][5]["content_type"] == "image/png"
    assert mms["authorization"] is None and mms["user_agent"] == "Orvane Kiv/0.1.92"
    assert mms["boundary"].startswith("orkiv") and len(mms["boundary"]) == 21
    assert int(mms["content_length"]) == mms["size"]
    tickets = provider.requests(f"/api/v1/sms/mailboxes/{BOX_A}/ws-ticket")
    assert tickets[-1]["headers"]["Authorization"].startswith("Bearer ")
    msgs = phone.ok("sms.messages", conversation=f"sms:{BOX_A}/15145550199")["messages"]
    assert msgs[-1]["pending"] is True and msgs[-1]["attachments"][0] == {
        "path": photo, "name": "IMG 1.JPG", "type": "image/jpeg", "size": 1000}

    # five files of 2 MiB are fine, a sixth is too large; a .docx is refused
    big = [make(tmp_path / f"b{i}.jpg", 2 * 1024 * 1024) for i in range(6)]
    r = phone.call("sms.send", to="5145550199", files=[{"path": p} for p in big])
    assert r["error"] == "too_large"
    doc = make(tmp_path / "x.docx", 10)
    assert phone.call("sms.send", to="5145550199", files=[{"path": doc}])["error"] == \
        "unsupported_type"
    assert phone.call("sms.send", to="5145550199", files=[{"path": str(tmp_path / "none.jpg")}]
                      )["error"] == "invalid"
    mark = phone.mark()
    phone.ok("sms.send", to="5145550199", files=[{"path": p} for p in big[:5]])
    wait_for(lambda: len(provider.sms()["mms"]) == 2, timeout=15)
    form = provider.sms()["mms"][1]
    assert [p["size"] for p in form["parts"][4:]] == [2 * 1024 * 1024] * 5
    assert not phone.named("sms.failed", mark)

    # the service answers 413: "too_large"; its error text otherwise
    for status, error, code in ((413, None, "too_large"), (400, "bad_number", "bad_number"),
                                (500, None, "refused")):
        provider.sms(mms_status=status, mms_error=error)
        mark = phone.mark()
        r = phone.ok("sms.send", to="5145550199", files=[{"path": photo}])
        failed = phone.wait(lambda e: e["ev"] == "sms.failed", start=mark)
        assert (failed["id"], failed["code"]) == (r["id"], code)
    provider.sms(mms_status=200, mms_error=None)

    # a file replaced by a larger one after "sms.send": "file_missing"
    provider.sms(tickets={BOX_A: [200]})
    slow = {"method": "POST", "path": f"/api/v1/sms/mailboxes/{BOX_A}/ws-ticket",
            "status": 200, "json": {"slug": "tk-slow"}, "delay_ms": 500, "times": 1}
    provider._control("POST", "/_fake/script", slow)
    mark = phone.mark()
    r = phone.ok("sms.send", to="5145550199", files=[{"path": photo}])
    make(tmp_path / "IMG 1.JPG", 2000)
    failed = phone.wait(lambda e: e["ev"] == "sms.failed", start=mark)
    assert (failed["id"], failed["code"]) == (r["id"], "file_missing")
    phone.stop()
