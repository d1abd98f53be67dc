"""Answers below 400 that are not the chat service's (a captive portal's
page, a redirect, an empty answer): the operation is not taken as done but
goes again with the same id, so the message is sent once and settles; the
same for an edit."""
from chat_helpers import PEER, chat_phone, idle, listed, messages, send, wait_until

PORTAL = "<html><body>Welcome to the hotel Wi-Fi. Please sign in.</body></html>"

# (status, body, headers) of the one answer a middle box gives
ANSWERS = [
    (200, PORTAL, {"Content-Type": "text/html"}),
    (302, "", {"Location": "http://portal.example.com/login"}),
    (204, None, None),
    (200, '{"ok":true}', {"Content-Type": "application/json"}),  # no message
]


def posts(provider, path, method):
    return [r for r in provider.requests(path) if r["method"] == method]


def test_send_answered_by_a_portal_goes_again(provider, active_phone):
    p = chat_phone(provider, active_phone)
    first = send(p, to=PEER, body="first")
    cid = wait_until(lambda: [c["id"] for c in listed(p)["conversations"]
                              if not c["id"].startswith("new:")], what="conversation")[0]
    wait_until(lambda: not messages(p, cid)[-1]["pending"], what="first message sent")
    m = p.mark()

    for status, body, headers in ANSWERS:
        case = f"answer {status} {body!r}"
        provider.script("POST", "/v1/chat/messages", status=status, body=body,
                        headers=headers, times=1)
        before = len(posts(provider, "/v1/chat/messages", "POST"))
        sent = send(p, conversation=cid, body=case)
        # the middle box's answer, then the service's after the back-off
        wait_until(lambda: not next(x for x in messages(p, cid)
                                    if x["id"] == sent["id"])["pending"],
                   what=case + " settled")
        again = [r for r in posts(provider, "/v1/chat/messages", "POST")[before:]]
        assert len(again) == 2, (case, again)
        assert all(f'"id":"{sent["id"]}"' in r["body"].replace(" ", "") for r in again), case
        held = [x for x in provider.chat_state()["messages"] if x["id"] == sent["id"]]
        assert len(held) == 1 and held[0]["body"] == case, (case, held)

    idle(p, provider)
    assert not p.named("chat.failed", m)
    assert not any(x["pending"] for x in messages(p, cid))
    assert listed(p)["conversations"][0]["id"] != "new:" + PEER
    assert first["id"] in [x["id"] for x in provider.chat_state()["messages"]]


def test_edit_answered_by_a_portal_goes_again(provider, active_phone):
    p = chat_phone(provider, active_phone)
    sent = send(p, to=PEER, body="draft")
    wait_until(lambda: [x for x in provider.chat_state()["messages"] if x["id"] == sent["id"]],
               what="message on the server")
    idle(p, provider)
    provider.script("PATCH", "/v1/chat/messages/" + sent["id"], status=200, body=PORTAL,
                    headers={"Content-Type": "text/html"}, times=1)
    assert p.call("chat.edit", message=sent["id"], body="final")["ok"]
    wait_until(lambda: len(posts(provider, "/v1/chat/messages/" + sent["id"], "PATCH")) == 2,
               what="the edit again")
    held = wait_until(lambda: [x for x in provider.chat_state()["messages"]
                               if x["id"] == sent["id"] and x["body"] == "final"],
                      what="the edit on the server")
    assert len(held) == 1
