"""Visual voicemail against the provider fake: the REST requests of the
mailbox commands (paths, methods, exact bodies), their events with the
command's tag, and the reply errors (404 and 500 with and without a code,
a broken transport, a mark answered 204, members "ev" and "tag" in a
reply)."""
import errno
import os

from voicemail_helpers import b64, message, wav_bytes, ramp


def vm_requests(provider):
    return [r for r in provider.requests() if r["path"].startswith("/v1/voicemail/")]


def ok(phone, cmd, **params):
    r = phone.call(cmd, **params)
    assert r["ok"], r
    return r


def event(phone, name, m, **match):
    return phone.wait_event(name, lambda e: all(e.get(k) == v for k, v in match.items()),
                            since=m, timeout=5)


def test_messages_and_greetings_requests(provider, active_phone):
    p = active_phone("p")
    rows = [message("a1", line=1), message("b2", line=2, read=True),
            message("c3", line=2)]
    provider.voicemail(messages=rows,
                       greetings={"": {"slots": {"1": b64(wav_bytes(ramp(1.0))),
                                                 "2": b64(wav_bytes(ramp(2.0)))},
                                       "active": 2},
                                  "2": {"slots": {"name": b64(wav_bytes(ramp(0.5)))}}})
    provider.clear_requests()

    m = p.mark()
    ok(p, "voicemail.list")
    ev = event(p, "voicemail.messages", m)
    assert ev["messages"] == rows and "tag" not in ev
    m = p.mark()
    ok(p, "voicemail.list", status="new", line=2, tag="t1")
    ev = event(p, "voicemail.messages", m)
    assert [r["id"] for r in ev["messages"]] == ["c3"] and ev["tag"] == "t1"
    m = p.mark()
    ok(p, "voicemail.list", status="", line="")
    event(p, "voicemail.messages", m)
    lists = vm_requests(provider)
    assert [(r["method"], r["path"], r["query"]) for r in lists] == [
        ("GET", "/v1/voicemail/messages", "status=all"),
        ("GET", "/v1/voicemail/messages", "status=new&line=2"),
        ("GET", "/v1/voicemail/messages", "status=")]
    auth = lists[0]["headers"]["Authorization"]
    assert auth.startswith(f"Bearer {p.device_id}.")

    # mark: only the members given, in order
    provider.clear_requests()
    m = p.mark()
    ok(p, "voicemail.mark", message="a1", saved=False, tag="m")
    ev = event(p, "voicemail.updated", m)
    assert ev["id"] == "a1" and ev["saved"] is False and ev["tag"] == "m"
    m = p.mark()
    ok(p, "voicemail.mark", message="a1", read=True, saved=True)
    event(p, "voicemail.updated", m, saved=True)
    patches = vm_requests(provider)
    assert [(r["method"], r["path"], r["body"], r["headers"]["Content-Type"])
            for r in patches] == [
        ("PATCH", "/v1/voicemail/messages/a1", '{"saved":false}', "application/json"),
        ("PATCH", "/v1/voicemail/messages/a1", '{"read":true,"saved":true}',
         "application/json")]

    m = p.mark()
    ok(p, "voicemail.delete", message="b2", tag="d")
    ev = event(p, "voicemail.deleted", m)
    assert ev == {**ev, "id": "b2", "tag": "d"} and set(ev) == {"ev", "id", "tag", "_t"}
    assert [x["id"] for x in provider.voicemail_state()["messages"]] == ["a1", "c3"]

    # greetings of the default mailbox and of line 2
    provider.clear_requests()
    m = p.mark()
    ok(p, "voicemail.greetings")
    ev = event(p, "voicemail.greetings", m)
    assert [s["slot"] for s in ev["slots"]] == [1, 2] and ev["active_slot"] == 2
    assert ev["max_seconds"] == 120 and "name" not in ev
    m = p.mark()
    ok(p, "voicemail.greetings", line="2", tag="g2")
    ev = event(p, "voicemail.greetings", m, tag="g2")
    assert ev["slots"] == [] and ev["name"]["slot"] == "name"

    # the active slot: exactly these bodies; the PUT's reply is the event
    m = p.mark()
    ok(p, "voicemail.greeting_active", slot=None, tag="a0")
    assert event(p, "voicemail.greetings", m, tag="a0")["active_slot"] is None
    m = p.mark()
    ok(p, "voicemail.greeting_active", slot=1, tag="a1")
    assert event(p, "voicemail.greetings", m, tag="a1")["active_slot"] == 1

    # delete: the greetings are fetched again with the same tag
    m = p.mark()
    ok(p, "voicemail.greeting_delete", slot="2", tag="x")
    assert [s["slot"] for s in event(p, "voicemail.greetings", m, tag="x")["slots"]] == [1]
    got = [(r["method"], r["path"], r["query"], r.get("body")) for r in vm_requests(provider)]
    assert got == [
        ("GET", "/v1/voicemail/greetings", "", ""),
        ("GET", "/v1/voicemail/greetings", "line=2", ""),
        ("PUT", "/v1/voicemail/greetings/active", "", '{"slot":null}'),
        ("PUT", "/v1/voicemail/greetings/active", "", '{"slot":1}'),
        ("DELETE", "/v1/voicemail/greetings/2", "", ""),
        ("GET", "/v1/voicemail/greetings", "", "")]

    # the slot as a number or as text: the same path
    provider.clear_requests()
    for slot in (7, "7"):
        m = p.mark()
        ok(p, "voicemail.greeting_play", slot=slot, line=2)
        ev = event(p, "voicemail.error", m)
        assert (ev["op"], ev["code"], ev["status"]) == ("greeting_play", "not_found", 404)
    assert [(r["path"], r["query"]) for r in vm_requests(provider)] == \
        [("/v1/voicemail/greetings/7/audio", "line=2")] * 2


def test_reply_errors(provider, active_phone):
    p = active_phone("p")
    provider.voicemail(messages=[message("a1")])
    base = "/v1/voicemail/messages"
    cases = [
        # scripted answer, expected (code, status)
        (dict(status=404, json_body={"error": {"code": "gone"}}), ("not_found", 404)),
        (dict(status=500, json_body={"error": {"code": "mailbox_locked"}}),
         ("mailbox_locked", 500)),
        (dict(status=500, body=""), ("failed", 500)),
        (dict(status=503, json_body={"error": "flat text"}), ("failed", 503)),
        (dict(raw="HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"mess"),
         ("unreachable", None)),
    ]
    for answer, (code, status) in cases:
        provider.script("GET", base, times=1, **answer)
        m = p.mark()
        ok(p, "voicemail.list", tag="e")
        ev = event(p, "voicemail.error", m)
        assert (ev["op"], ev["code"], ev.get("status"), ev["tag"]) == \
            ("list", code, status, "e"), answer
        assert not p.named("voicemail.messages", since=m)

    # a mark answered 204 has no member to report: a failure
    provider.script("PATCH", base + "/a1", status=204, times=1)
    m = p.mark()
    ok(p, "voicemail.mark", message="a1", read=True)
    ev = event(p, "voicemail.error", m)
    assert (ev["op"], ev["code"], ev["status"]) == ("mark", "failed", 204)

    # members "ev" and "tag" of a reply make no second keys: a copied
    # "ev" would rename the event, a copied "tag" would stand before
    # "messages" (a repeated key keeps its first place)
    provider.script("GET", base, times=1, json_body={"ev": "x", "tag": "y", "messages": []})
    m = p.mark()
    ok(p, "voicemail.list", tag="mine")
    ev = event(p, "voicemail.messages", m)
    assert [k for k in ev if k != "_t"] == ["ev", "messages", "tag"] and ev["tag"] == "mine"


def test_refused_before_provisioning(core_cli):
    c = core_cli()
    r = c.call("voicemail.list")
    assert (r["ok"], r["error"], r["message"]) == (False, "not_active",
                                                   os.strerror(errno.ENOKEY))
    r = c.call("voicemail.list", status="ALL")
    assert r["error"] == "invalid"
    assert c.call("voicemail.greeting_save", slot=1)["error"] == "no_draft"
