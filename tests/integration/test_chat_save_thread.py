"""A large chat history is written off the core thread: while its write
is held (the history's temporary file is a FIFO nobody reads yet, so the
write cannot end), the core answers commands and takes further chat
changes; the latest history lands once the write goes on. A kill while
the history is being written does not announce the poll's messages
again after the restart."""
import json
import os
import threading

from chat_helpers import chat_phone, listed, messages, send, wait_until

LONG = 3900
COUNT = 120          # some 500 kB of history: written by the store's thread


def peer(i):
    return f"ext:{500 + i}/acme"


def fill(provider, p, count=COUNT, first=0):
    provider.chat(post=[{"from": peer(0), "body": f"{n:04d}" + "x" * (LONG - 4)}
                        for n in range(first, first + count)])
    assert p.call("chat.sync")["ok"]
    return wait_until(lambda: [c for c in listed(p)["conversations"]
                               if c.get("last_seq") == first + count],
                      timeout=30, what="the history")[0]


def written(p, marker):
    """Waits until "chat.json" holds marker and no write of it is under way."""
    path = os.path.join(p.data_dir, "chat.json")

    def done():
        try:
            with open(path) as f:
                return marker in f.read() and not os.path.exists(path + ".tmp")
        except OSError:
            return False
    wait_until(done, timeout=30, what="the history written")


def hold_history(p):
    """The next write of "chat.json" waits in its open() until release()."""
    fifo = os.path.join(p.data_dir, "chat.json.tmp")
    os.mkfifo(fifo, 0o600)
    got = []

    def release():
        # a reader lets the writer on; what it wrote is read here
        with open(fifo, "rb") as f:
            got.append(f.read())

    return fifo, release, got


def test_commands_are_answered_while_the_history_is_written(provider, active_phone):
    p = chat_phone(provider, active_phone)
    c = fill(provider, p)
    written(p, f"{COUNT - 1:04d}x")
    assert os.path.getsize(os.path.join(p.data_dir, "chat.json")) > 400 * 1024
    fifo, release, got = hold_history(p)

    try:
        sent = send(p, conversation=c["id"], body="while the history is held")
        # the core thread is free: other commands, and chat itself
        assert p.call("call.list", timeout=10)["ok"]
        assert messages(p, c["id"], limit=1)[-1]["id"] == sent["id"]
        later = send(p, conversation=c["id"], body="a second one")
        assert p.call("call.list", timeout=10)["ok"]
        # each send is safe in the ops file already, or on the server
        with open(os.path.join(p.data_dir, "chat-ops.json")) as f:
            queued = {o["id"] for o in json.load(f)["ops"] if o["op"] == "send"}
        held = {m["id"]: m for m in messages(p, c["id"], limit=5)}
        for m in (sent, later):
            assert m["id"] in queued or not held[m["id"]]["pending"], m
    finally:
        t = threading.Thread(target=release, daemon=True)
        t.start()
        t.join(30)
    assert not t.is_alive()
    # the held write was the history of that moment
    assert b"while the history is held" in got[0]

    # the write that was held could not be synced (a FIFO): reported, its
    # temporary file taken away by the writer (removing it here would race
    # with the next write's own temporary file), and the latest history is
    # written after it
    p.wait_event("store.error", lambda e: e["file"] == "chat.json")
    send(p, conversation=c["id"], body="after the release")

    def on_disk():
        try:
            with open(os.path.join(p.data_dir, "chat.json")) as f:
                text = f.read()
        except (OSError, ValueError):
            return False
        return "after the release" in text and "a second one" in text
    wait_until(on_disk, timeout=20, what="the latest history written")
    assert p.stop() == 0
    with open(os.path.join(p.data_dir, "chat.json")) as f:
        assert "after the release" in f.read()


def test_no_message_is_announced_twice_after_a_kill_during_the_history_write(
        provider, active_phone):
    p = chat_phone(provider, active_phone)
    fill(provider, p)
    written(p, f"{COUNT - 1:04d}x")
    fifo, release, _ = hold_history(p)

    # new messages of others: announced by the poll whose history is held
    m = p.mark()
    provider.chat(post=[{"from": peer(1), "body": f"news {i}"} for i in range(5)])
    assert p.call("chat.sync")["ok"]
    p.wait_count("chat.message", 5, since=m, timeout=20)
    before = [e["message"]["id"] for e in p.named("chat.message", m)]
    p.kill()
    os.remove(fifo)

    p.restart()
    assert p.call("chat.sync")["ok"]
    wait_until(lambda: any(c.get("last_seq") == 5 and c.get("peer") == peer(1)
                           for c in listed(p)["conversations"]),
               timeout=20, what="the news back in the history")
    provider.chat(post=[{"from": peer(1), "body": "one more"}])
    assert p.call("chat.sync")["ok"]
    last = p.wait_event("chat.message", timeout=20)
    after = [e["message"]["id"] for e in p.named("chat.message")]
    print(f"\nannounced before the kill {len(before)}, after the restart {len(after)}")
    assert last["message"]["body"] == "one more"
    assert not set(before) & set(after), after
    assert len(after) == 1
