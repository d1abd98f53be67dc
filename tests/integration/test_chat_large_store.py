"""A team chat history far larger than any single provider answer: 24
conversations of 200 messages of 3,900 bytes (some 19 MB of "chat.json").
The history is saved whole, and a message sent while the provider fails
reaches the server after kill -9 or a normal quit, without the whole history
being polled again."""
import os

import pytest

from chat_helpers import listed, messages, ops, send, wait_until

CONVERSATIONS = 24
PER_CONVERSATION = 200
LONG = 3900


def peer(i):
    return f"ext:{500 + i}/acme"


def fill(provider, p):
    """Every conversation full of long messages from its own sender."""
    provider.chat(post=[{"from": peer(c), "body": f"{c:02d}{n:03d}" + "x" * (LONG - 5)}
                        for c in range(CONVERSATIONS) for n in range(PER_CONVERSATION)])
    assert p.call("chat.sync")["ok"]

    def full():
        convs = listed(p)["conversations"]
        return len(convs) == CONVERSATIONS and \
            all(c.get("last_seq") == PER_CONVERSATION for c in convs) and convs

    return wait_until(full, timeout=60, what="the long history")


def chat_json_size(p):
    return os.path.getsize(os.path.join(p.data_dir, "chat.json"))


def store_errors(p):
    return [e for e in p.named("store.error") if e["file"].startswith("chat")]


@pytest.mark.parametrize("end", ["kill", "quit"])
def test_queued_send_survives_a_history_over_16_mib(provider, active_phone, end):
    from chat_helpers import chat_phone
    p = chat_phone(provider, active_phone)
    convs = fill(provider, p)
    cid = convs[0]["id"]
    wait_until(lambda: store_errors(p) or chat_json_size(p) > 16 * 1024 * 1024, timeout=30,
               what="chat.json saved or refused")
    print(f"\nchat.json {chat_json_size(p)} bytes, store.error {store_errors(p)}")
    cursor = provider.chat_state()["cursor"]

    provider.chat(down=True)
    m = send(p, conversation=cid, body="typed while the provider is down")
    wait_until(lambda: any(o[2].get("id") == m["id"] for o in ops(provider, "send")),
               what="the refused send")
    if end == "kill":
        p.kill()
    else:
        assert p.stop() == 0
    sent = len(ops(provider))
    errors = store_errors(p)

    provider.chat(down=False)
    p.restart()
    posted = wait_until(lambda: [o for o in ops(provider)[sent:]
                                 if o[0] == "send" and o[2].get("id") == m["id"]],
                        timeout=15, what="the queued send posted after the restart")
    wait_until(lambda: not messages(p, cid, limit=1)[-1]["pending"], what="its answer")
    print(f"\nqueued send posted after the restart: {len(posted)}")
    after = ops(provider)[sent:]
    # the queued send went out before anything else, once
    assert after[0][0] == "send" and after[0][2]["id"] == m["id"]
    assert [o[2]["id"] for o in after if o[0] == "send"] == [m["id"]]
    # the history was kept: the poll continues from the stored cursor
    # the poll that follows the send's answer (it may reach the server
    # after the answer is seen here)
    polls = wait_until(lambda: [o[1] for o in ops(provider)[sent:] if o[0] == "poll"],
                       timeout=15, what="a poll after the send")
    assert all(not q.endswith("since=0") for q in polls), polls
    assert int(polls[0].rsplit("=", 1)[1]) >= cursor
    server = [x for x in provider.chat_state()["messages"] if x["id"] == m["id"]]
    assert [x["body"] for x in server] == ["typed while the provider is down"]
    assert len(messages(p, convs[-1]["id"], limit=200)) == PER_CONVERSATION
    assert not errors and not store_errors(p), errors
