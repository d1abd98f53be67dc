"""The first sync of an address book large enough that the book and its
queue of imports pass 16 MiB together: edits made while the imports go out
survive kill -9, and the import resumes after the restart from the first
change the server has not confirmed, not from the first change of all."""
import json
import os
import time

from test_contacts_sync import TIMER_DIV, listed, wait_fetched, wait_until

COUNT = 4000
NOTE = 2000         # bytes of each contact's note: some 2.2 KB per record


def book():
    return [{"first_name": f"Person{i:05d}", "last_name": "Large",
             "note": f"{i:05d}" + "n" * (NOTE - 5),
             "phones": [{"type": "work", "number": f"+4420{i:08d}"}]}
            for i in range(COUNT)]


def posts(provider):
    return provider.contacts_state()["posts"]


def test_edits_during_a_large_first_sync_survive_kill(provider, active_phone):
    provider.configure()
    p = active_phone("p", timer_div=TIMER_DIV)
    assert p.call("contacts.import", contacts=book(), timeout=60)["data"]["imported"] == COUNT
    # the server answers the posts the test lets through: the edits are made
    # while the second is out, the kill comes while the fourth is out
    provider.contacts(hold={"posts_answered": 1})

    p.sync(contacts_seq=provider.contacts_state()["seq"])
    wait_until(lambda: posts(provider) >= 2, timeout=30, what="the second post")
    old = next(c for c in listed(p)["contacts"] if c["first_name"] == "Person00007")
    assert p.call("contacts.save", contact={**old, "first_name": "Renamed"})["ok"]
    assert p.call("contacts.save", contact={"first_name": "Newcomer",
                                            "phones": [{"number": "+15145550199"}]})["ok"]
    provider.contacts(hold={"posts_answered": 3})
    # the fourth post is out: the replies to three were saved before it
    wait_until(lambda: posts(provider) >= 4, timeout=30, what="the fourth post")
    size = os.path.getsize(os.path.join(p.data_dir, "contacts.json"))
    errors = [e for e in p.named("store.error") if e["file"].startswith("contacts")]
    print(f"\ncontacts.json {size} bytes at the kill, store.error {errors}")
    p.kill()
    confirmed = sum(provider.contacts_state()["batches"])

    provider.contacts(hold={})
    p.restart()
    wait_fetched(p, 0, timeout=60)
    wait_until(lambda: listed(p)["pending"] == 0, timeout=30, what="the queue sent")
    st = provider.contacts_state()
    creates = [c for c in st["changes"] if c["op"] == "create"]
    firsts = [c["contact"]["first_name"] for c in creates]
    print(f"\ncreates sent {len(creates)} in {len(st['batches'])} posts "
          f"({confirmed} confirmed before the kill); "
          f"Renamed on the server: {any(c['first_name'] == 'Renamed' for c in st['contacts'])}; "
          f"Newcomer on the server: {'Newcomer' in firsts}")
    assert not errors

    # the edits survived: both on the server and in the book
    names = {c["first_name"] for c in st["contacts"]}
    assert {"Renamed", "Newcomer"} <= names and "Person00007" not in names
    mine = {c["first_name"] for c in listed(p)["contacts"]}
    assert {"Renamed", "Newcomer"} <= mine and len(mine) == COUNT + 1
    # the import resumed: what the server confirmed before the kill was not
    # sent again; only the post that was out at the kill may come twice
    assert confirmed == 1500
    assert len(creates) <= COUNT + 1 + 500
    assert firsts.count("Person00000") == 1
    assert len(st["contacts"]) == COUNT + 1
    # the book is written by the store's thread, after the last reply

    def book_queue_empty():
        with open(os.path.join(p.data_dir, "contacts.json")) as f:
            return json.load(f)["queue"] == []
    wait_until(book_queue_empty, timeout=30, what="the book written")
