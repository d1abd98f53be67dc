"""Saving works again after it failed (the disk was full): every module
with a change it could not write saves it then, not only the settings. A
chat send answered while nothing could be written is still there after a
quit right after the space came back."""
import os

from chat_helpers import PEER, chat_phone, listed, messages, send, wait_until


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
    sent = send(p, conversation=conv, body="written later")
    p.wait_event("store.error", lambda e: e["file"].startswith("chat"), since=m)

    # the space comes back; the next save of any file succeeds, and the
    # user quits at once
    for path in blocked:
        os.rmdir(path)
    assert p.call("settings.set", key="calls.caller_id_mode", value="ASK")["ok"]
    assert p.stop() == 0

    p.restart()
    shown = [m for m in messages(p, conv, limit=10) if m["body"] == "written later"]
    print(f"\nthe send after the quit: {shown}")
    assert [m["id"] for m in shown] == [sent["id"]]
    assert shown[0]["pending"]
