"""Saving works again after it failed (the disk was full): what could not
be written is written then, by the store itself, not only the settings. A
chat send made while nothing could be written is answered "not_saved",
stays in the conversation, and is still there after a quit right after
the space came back."""
import os

from chat_helpers import PEER, chat_phone, listed, messages, wait_until


def test_a_send_answered_while_the_disk_was_full_survives_a_quit(provider, active_phone):
    p = chat_phone(provider, active_phone)
    provider.chat(post=[{"from": PEER, "body": "hello"}])
    assert p.call("chat.sync")["ok"]
    conv = wait_until(lambda: [c for c in listed(p)["conversations"]
                               if c.get("last_seq") == 1], what="the history")[0]["id"]
    provider.chat(down=True)

    # nothing of the chat can be written: its temporary files cannot be
    # made (a full disk fails the same writes)
    blocked = [os.path.join(p.data_dir, n + ".tmp") for n in ("chat-ops.json", "chat.json")]
    for path in blocked:
        os.mkdir(path)
    m = p.mark()
    r = p.call("chat.send", conversation=conv, body="written later")
    assert (r["ok"], r["error"], r["message"]) == (False, "not_saved", "Is a directory"), r
    p.wait_event("store.error", lambda e: e["file"].startswith("chat"), since=m)
    sent = [m for m in messages(p, conv, limit=10) if m["body"] == "written later"]
    assert len(sent) == 1 and sent[0]["pending"], sent

    # the space comes back, and the user quits at once
    for path in blocked:
        os.rmdir(path)
    assert p.stop() == 0

    p.restart()
    shown = [m for m in messages(p, conv, limit=10) if m["body"] == "written later"]
    print(f"\nthe send after the quit: {shown}")
    assert [m["id"] for m in shown] == [sent[0]["id"]]
    assert shown[0]["pending"]
