"""Back to the previous version and forward again: the previous version
keeps its queues in the large files only ("calllog.json", "contacts.json",
"chat.json", without a revision) and never touches the small queue files
this version left. What it queued must go out after the upgrade: a large
file without a revision is newer than this version's small files, and its
copy wins."""
import json
import os
import shutil

from chat_helpers import ME, PEER, listed as chat_listed, wait_until
from test_calllog_queue import entry
from test_contacts_sync import listed as contacts_listed, server_contact, wait_fetched

TIMER_DIV = 30

# large file → the member that tells its queue's revision
LARGE = {"calllog.json": "ops_rev", "contacts.json": "queue_rev", "chat.json": "ops_rev"}
SMALL = ["calllog-ops.json", "contacts-queue.json", "chat-ops.json"]


def counters(provider):
    return {"calls_seq": provider.calls_state()["seq"],
            "contacts_seq": provider.contacts_state()["seq"],
            "chat_seq": 0}


def as_previous_version(data_dir, kept):
    """The state folder the previous version leaves: this version's small
    files as they were (kept), the large files rewritten later without a
    revision."""
    for name in SMALL:
        shutil.copy2(os.path.join(kept, name), os.path.join(data_dir, name))
    for name, rev in LARGE.items():
        path = os.path.join(data_dir, name)
        with open(path) as f:
            o = json.load(f)
        assert rev in o, (name, o.keys())
        del o[rev]
        with open(path + ".tmp", "w") as f:
            json.dump(o, f)
        os.replace(path + ".tmp", path)


def test_queues_of_the_previous_version_go_out_after_an_upgrade(provider, active_phone,
                                                                   tmp_path):
    provider.configure()
    provider.calls(entries=[entry(f"e{i}", 1000 * (i + 1)) for i in range(4)])
    provider.contacts(contacts=[server_contact("c_ann", "Ann", "+15145550100"),
                                server_contact("c_bob", "Bob", "+15145550101")])
    provider.chat(me=ME, mine=[ME])
    p = active_phone("p", timer_div=TIMER_DIV, config=counters(provider))
    wait_fetched(p, 0)
    wait_until(lambda: chat_listed(p)["synced"], what="first poll")
    wait_until(lambda: len(p.call("calllog.list")["data"]["entries"]) == 4, what="calls")
    first = p.call("chat.send", to=PEER, body="before")
    assert first["ok"], first
    wait_until(lambda: chat_listed(p)["conversations"][0]["id"].startswith("new:") is False,
               what="the first message on the server")
    assert p.stop() == 0

    # this version's small files, as the previous version will find them
    kept = tmp_path / "kept"
    kept.mkdir()
    for name in SMALL:
        shutil.copy2(os.path.join(p.data_dir, name), kept / name)

    # the previous version's session, played by this one with every
    # service off so that nothing goes out: its queues
    p.restart()
    p.sync(calls_seq=None, contacts_seq=None, chat_seq=None)
    wait_until(lambda: not chat_listed(p)["enabled"], what="chat off")
    conv = chat_listed(p)["conversations"][0]["id"]
    for i in range(3):
        assert p.call("chat.send", conversation=conv, body=f"queued {i}")["ok"]
    assert p.call("chat.edit", message=first["data"]["id"], body="edited")["ok"]
    ann = next(c for c in contacts_listed(p)["contacts"] if c["id"] == "c_ann")
    assert p.call("contacts.save", contact={**ann, "first_name": "Anne"})["ok"]
    assert p.call("contacts.save", contact={"first_name": "Cleo",
                                            "phones": [{"number": "+15145550102"}]})["ok"]
    assert p.call("contacts.delete", contact_id="c_bob")["ok"]
    for i in range(3):
        assert p.call("calllog.delete", entry=f"e{i}")["ok"]
    assert p.stop() == 0
    as_previous_version(p.data_dir, kept)

    # this version again, every service on
    chat_before = len(provider.chat_state()["ops"])
    p.restart()
    p.sync(**counters(provider))
    wait_until(lambda: sorted(provider.calls_state()["deleted"]) == ["e0", "e1", "e2"],
               timeout=15, what="the call deletes")
    wait_until(lambda: contacts_listed(p)["pending"] == 0 and
               {c["first_name"] for c in provider.contacts_state()["contacts"]} ==
               {"Anne", "Cleo"}, timeout=15, what="the contact changes")
    chat_ops = lambda: [o for o in provider.chat_state()["ops"][chat_before:]  # noqa: E731
                        if o[0] in ("send", "edit")]
    wait_until(lambda: len(chat_ops()) >= 4, timeout=15, what="the chat sends and edit")
    bodies = sorted(o[2].get("body") for o in chat_ops())
    print(f"\nafter the upgrade: chat {bodies}, "
          f"calls deleted {sorted(provider.calls_state()['deleted'])}")
    assert bodies == ["edited", "queued 0", "queued 1", "queued 2"]
