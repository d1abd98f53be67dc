"""The contact book and the chat history are read on a thread at start:
while a read is held (the file is a FIFO nobody writes yet, so the read
cannot end), the core is ready and answers other commands; a command of
that module waits for the read and answers with what it holds."""
import json
import os
import threading

import pytest

BOOK = {"version": 2, "seq": 0, "synced": False, "books": [], "queue": [], "overlays": [],
        "contacts": [{"id": "c_held", "book": "personal", "seq": 0, "first_name": "Held",
                      "last_name": "Reader", "phones": [], "emails": [], "addresses": []}]}
HISTORY = {"version": 1, "me": "ext:100/acme", "mine": ["ext:100/acme"], "cursor": 3,
           "synced": True, "ops": [], "conversations": [
               {"id": "cv1", "kind": "direct", "members": [{"address": "ext:100/acme"},
                                                            {"address": "ext:200/acme"}],
                "messages": [{"id": "m1", "seq": 1, "from": "ext:200/acme",
                              "body": "held in the pipe", "conversation": "cv1"}]}]}


def names(cmd, data):
    if cmd == "contacts.list":
        return [c["name"] for c in data["contacts"]]
    return [c["last"]["body"] for c in data["conversations"]]


@pytest.mark.parametrize("name,content,cmd,expect", [
    ("contacts.json", BOOK, "contacts.list", ["Held Reader"]),
    ("chat.json", HISTORY, "chat.list", ["held in the pipe"]),
])
def test_other_commands_are_answered_while_a_store_is_read(tmp_path, core_cli, name, content,
                                                           cmd, expect):
    data = tmp_path / "c"
    data.mkdir()
    fifo = data / name
    os.mkfifo(fifo, 0o600)

    cli = core_cli("c", wait_ready=False)
    fed = threading.Event()

    def feed():
        with open(fifo, "w") as f:
            json.dump(content, f)
        fed.set()

    writer = threading.Thread(target=feed, daemon=True)
    try:
        ready = cli.wait_event(lambda e: e["ev"] in ("core.ready", "core.failed"), timeout=15)
        assert ready["ev"] == "core.ready"
        assert cli.call("call.list", timeout=10)["ok"]
        # the module's own command waits for the read, then answers whole
        asked = cli.send(cmd)
        assert not fed.is_set()
        writer.start()
        r = cli.result(asked, timeout=15)
        assert r["ok"], r
        assert names(cmd, r["data"]) == expect
    finally:
        if writer.ident is None:
            # never fed: let nothing wait on it
            os.remove(fifo)
        else:
            writer.join(5)
    assert cli.close(15) == 0
