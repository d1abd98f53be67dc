"""Team chat commands of the real core (orkiv-core-cli) against the provider
fake's chat service: the checks of "chat.send", placeholder conversations,
attachment types and permission, edits of others' messages, read marks and
the paging of "chat.messages"."""
import time

from chat_helpers import (ME, ME2, PEER, PEER2, chat_file, chat_off, chat_phone, conv,
                          idle, listed, messages, ops, send, wait_until)


BAD_TO = [
    "200/acme",                 # no "ext:"
    "ext:200acme",              # no "/"
    "ext:/200acme",             # "/" right after "ext:"
    "ext:200acme/",             # "/" last
    "ext:200 /acme",            # a blank
    "ext:2/" + "a" * 122,       # 128 bytes
    "",
]


def test_send_checks_its_input(provider, active_phone, tmp_path):
    p = chat_phone(provider, active_phone)
    chat_off(p)
    for to in BAD_TO:
        r = p.call("chat.send", to=to, body="hi")
        assert (r["ok"], r.get("error")) == (False, "invalid"), (to, r)
    # 127 bytes is still an address
    assert p.call("chat.send", to="ext:2/" + "a" * 121, body="hi")["ok"]

    assert p.call("chat.send", to=PEER, body="x" * 4000)["ok"]
    for params in ({"body": "x" * 4001}, {"body": ""}, {},
                   {"body": "hi", "from": ""}, {"body": "hi", "from": PEER2}):
        r = p.call("chat.send", to=PEER, **params)
        assert r.get("error") == "invalid", (params, r)

    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    one = tmp_path / "one.txt"
    one.write_bytes(b"1")
    for files in ([{"path": str(empty)}], [{"path": str(one)}] * 11,
                  [{"path": str(tmp_path / "missing.txt")}], [{"name": "x"}], ["x"],
                  [{"path": str(tmp_path)}]):
        r = p.call("chat.send", to=PEER, body="hi", files=files)
        assert r.get("error") == "invalid", (files, r)
    assert p.call("chat.send", to=PEER, body="", files=[{"path": str(one)}] * 10)["ok"]

    r = p.call("chat.send", conversation="cv404", body="hi")
    assert (r.get("error"), r.get("message") is not None) == ("not_found", True), r


def test_placeholders_and_attachment_types(provider, active_phone, tmp_path):
    p = chat_phone(provider, active_phone)
    chat_off(p)
    (tmp_path / "report.XLSX").write_bytes(b"x" * 10)
    (tmp_path / "data.bin").write_bytes(b"y" * 20)

    a = send(p, to=PEER, body="one")
    assert a["conversation"] == "new:" + PEER
    b = send(p, to=PEER, body="two")
    assert b["conversation"] == a["conversation"] and b["id"] != a["id"]
    c = send(p, to=PEER, body="three", **{"from": ME2},
             files=[{"path": str(tmp_path / "report.XLSX")},
                    {"path": str(tmp_path / "data.bin"), "name": "renamed.dat"}])
    assert c["conversation"] == f"new:{PEER}|{ME2}"
    for m in (a, b, c):
        assert len(m["id"]) == 32 and m["id"].startswith("m_")
        assert all(ch in "0123456789abcdef" for ch in m["id"][2:])

    entry = conv(p, c["conversation"])
    assert (entry["peer"], entry["as"], entry["kind"]) == (PEER, ME2, "direct")
    msgs = messages(p, c["conversation"])
    assert [(m["pending"], m["mine"], m["from"]) for m in msgs] == [(True, True, ME2)]
    assert [(x["name"], x["type"], x["size"]) for x in msgs[0]["attachments"]] == [
        ("report.XLSX",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 10),
        ("renamed.dat", "application/octet-stream", 20)]
    assert entry["last"]["id"] == c["id"] and entry["last_at"] == msgs[0]["created_at"]

    # the queue as stored: send ops with "to", "from" only for the second
    # own address, attachments with their path and size
    q = chat_file(p)["ops"]
    assert [(o["op"], o.get("to"), o.get("from"), "conversation" in o) for o in q] == [
        ("send", PEER, None, False), ("send", PEER, None, False), ("send", PEER, ME2, False)]
    assert [f["size"] for f in q[2]["files"]] == [10, 20]
    # a given conversation must use its own address
    r = p.call("chat.send", conversation=a["conversation"], body="x", **{"from": ME2})
    assert r.get("error") == "invalid"


def test_attachments_queue_while_off_and_are_refused_while_not_allowed(
        provider, active_phone, tmp_path):
    f = tmp_path / "pic.png"
    f.write_bytes(b"\x89PNG" + b"0" * 100)
    p = chat_phone(provider, active_phone, files=False)
    r = p.call("chat.send", to=PEER, body="pic", files=[{"path": str(f)}])
    assert (r["ok"], r.get("error")) == (False, "attachments_off"), r
    assert ops(provider, "slot") == []
    # a text is fine
    send(p, to=PEER, body="text")

    chat_off(p)
    r = send(p, to=PEER, body="pic", files=[{"path": str(f)}])
    assert r["conversation"] != "" and messages(p, r["conversation"])[-1]["pending"]
    time.sleep(0.3)
    assert ops(provider, "slot") == []
    assert chat_file(p)["ops"][-1]["files"][0]["type"] == "image/png"


def test_edit_delete_and_read_marks(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(post=[{"from": PEER, "body": f"hello {i}"} for i in range(3)])
    assert p.call("chat.sync")["ok"]
    cid = wait_until(lambda: next((c["id"] for c in listed(p)["conversations"]
                                   if c.get("unread") == 3), None), what="3 unread")
    theirs = messages(p, cid)[0]
    assert theirs["mine"] is False and theirs["pending"] is False
    for cmd, extra in (("chat.edit", {"body": "mine now"}), ("chat.delete", {})):
        r = p.call(cmd, message=theirs["id"], **extra)
        assert r.get("error") == "not_found", r
        r = p.call(cmd, message="m_nope", **extra)
        assert r.get("error") == "not_found", r

    own = send(p, conversation=cid, body="original")
    wait_until(lambda: not messages(p, cid)[-1]["pending"], what="sent")
    for body in ("", "x" * 4001, None):
        r = p.call("chat.edit", message=own["id"], body=body)
        assert r.get("error") == "invalid", r
    assert p.call("chat.edit", message=own["id"], body="edited")["ok"]
    assert messages(p, cid)[-1]["body"] == "edited"
    wait_until(lambda: ops(provider, "edit"), what="edit sent")
    assert p.call("chat.delete", message=own["id"])["ok"]
    last = messages(p, cid)[-1]
    assert (last["body"], last["deleted"]) == ("", True)
    wait_until(lambda: ops(provider, "delete"), what="delete sent")
    edit, delete = ops(provider, "edit")[0], ops(provider, "delete")[0]
    assert edit[1] == f"/v1/chat/messages/{own['id']}" and edit[2] == {"body": "edited"}
    assert delete[1] == edit[1]

    # read up to seq 2, then the last; at or below read_seq queues nothing
    assert p.call("chat.read", conversation=cid, seq=2)["ok"]
    assert conv(p, cid)["unread"] == 1 and listed(p)["unread"] == 1
    wait_until(lambda: ops(provider, "read"), what="read sent")
    assert ops(provider, "read")[0][2] == {"seq": 2}
    idle(p, provider)
    for seq in (2, 1):
        assert p.call("chat.read", conversation=cid, seq=seq)["ok"]
        assert chat_file(p)["ops"] == []
    assert p.call("chat.read", conversation=cid)["ok"]
    wait_until(lambda: len(ops(provider, "read")) == 2, what="second read")
    assert ops(provider, "read")[1][2]["seq"] >= 3
    assert conv(p, cid)["unread"] == 0

    chat_off(p)
    ph = send(p, to=PEER2, body="new")["conversation"]
    assert p.call("chat.read", conversation=ph).get("error") == "not_found"
    assert p.call("chat.read", conversation="cv-none").get("error") == "not_found"


def test_messages_limit_and_paging(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(post=[{"from": PEER, "body": f"m{i}"} for i in range(120)])
    assert p.call("chat.sync")["ok"]
    cid = wait_until(lambda: next((c["id"] for c in listed(p)["conversations"]
                                   if c.get("last_seq") == 120), None), what="poll")
    for limit in (0, 500, -1, None):
        msgs = messages(p, cid, **({} if limit is None else {"limit": limit}))
        assert [m["seq"] for m in msgs] == list(range(71, 121)), limit
    r = p.call("chat.messages", conversation=cid, limit=200)["data"]
    assert len(r["messages"]) == 120 and r["more"] is False
    r = p.call("chat.messages", conversation=cid, before=60, limit=10)["data"]
    assert [m["seq"] for m in r["messages"]] == list(range(50, 60)) and r["more"] is True
    assert p.call("chat.messages", conversation="nope").get("error") == "not_found"
