"""A data folder on a full disk (a small tmpfs filled to its last byte, no
backup left whose removal would free room), the provider offline: two
"chat.send", a new contact and a rename. None is answered "ok" while the
journal that would hold it cannot be written: each is answered
"not_saved", is in effect at once (listed, queued for the server), and is
written as soon as the disk has room again, by the core itself or by its
quit. Then the program ends one of four ways, and the restarted core, the
provider back, shows what was kept on the phone and on the server:

- quit while the disk is still full: the quit says which changes are not
  saved;
- the space freed, the quit 0.3 s later: all four kept;
- kill -9 while the disk is still full: what was answered "not_saved" may
  be gone, as the answer said;
- the space freed, the core's own save told ("store.saved"), then kill -9:
  all four kept.

Small and large stores (a contact book the store's thread writes). Run
with -s to see the table."""
import os
import time

import pytest

from chat_helpers import ME, PEER, listed as chat_listed, messages, wait_until
from store_helpers import drop_backups, fill_up, settled_file, small_tmpfs
from test_contacts_sync import listed as contacts_listed, server_contact, wait_fetched

NOTE = 2000         # contacts' notes: 150 contacts are some 330 kB
BODIES = ("full-1", "full-2")
ENDINGS = ("quit while full", "free, quit 0.3 s later", "kill -9 while full",
           "free, saved, kill -9")


def full_phone(provider, active_phone, size):
    count = 150 if size == "large" else 3
    note = "n" * NOTE if size == "large" else ""
    provider.configure()
    provider.chat(me=ME, mine=[ME])
    seq = provider.contacts(contacts=[
        server_contact(f"c{i:05d}", f"C{i} Base", f"+1514555{i:04d}", note=note)
        for i in range(count)])["seq"]
    # the modules' own timers as a user has them: their retries against the
    # offline provider save nothing meanwhile
    p = active_phone("p", config={"contacts_seq": seq, "chat_seq": 0, "chat_files": True})
    wait_fetched(p, 0)
    wait_until(lambda: chat_listed(p)["synced"], what="first chat poll")
    provider.chat(post=[{"from": PEER, "body": "hello"}])
    assert p.call("chat.sync")["ok"]
    conv = wait_until(lambda: [c for c in chat_listed(p)["conversations"]
                               if c.get("last_seq") == 1], what="the conversation")[0]["id"]
    settled_file(p, "contacts.json", f"c{count - 1:05d}")
    settled_file(p, "chat.json", "hello")
    return p, conv


def kept(p, conv):
    """Which of the four changes the phone shows."""
    bodies = [m["body"] for m in messages(p, conv, limit=20)]
    book = {c["id"]: c for c in contacts_listed(p)["contacts"]}
    return {"send 1": BODIES[0] in bodies, "send 2": BODIES[1] in bodies,
            "add": any(c.get("first_name") == "Added" for c in book.values()),
            "rename": book["c00001"]["first_name"] == "Renamed"}


def on_server(provider):
    bodies = [m["body"] for m in provider.chat_state()["messages"]]
    book = provider.contacts_state()["contacts"]
    return {"send 1": bodies.count(BODIES[0]), "send 2": bodies.count(BODIES[1]),
            "add": sum(c.get("first_name") == "Added" for c in book),
            "rename": sum(c["id"] == "c00001" and c["first_name"] == "Renamed" for c in book)}


def run(provider, active_phone, tmp_path, size, ending):
    """One row of the table: the answers, what the phone and the server
    kept, and what the quit said."""
    mnt = tmp_path / "p"
    told = True
    with small_tmpfs(mnt, "8m"):
        p, conv = full_phone(provider, active_phone, size)
        provider.chat(down=True)
        provider.contacts(down=True)
        old = next(c for c in contacts_listed(p)["contacts"] if c["id"] == "c00001")
        old.pop("name")

        drop_backups(mnt)
        fill_up(mnt / "filler")
        answers = {
            "send 1": p.call("chat.send", conversation=conv, body=BODIES[0]),
            "send 2": p.call("chat.send", conversation=conv, body=BODIES[1]),
            "add": p.call("contacts.save", contact={
                "first_name": "Added", "phones": [{"number": "+15145559999"}]}),
            "rename": p.call("contacts.save", contact={**old, "first_name": "Renamed"}),
        }
        in_effect = kept(p, conv)

        if ending == "quit while full":
            assert p.close() == 0
            os.remove(mnt / "filler")
        elif ending == "free, quit 0.3 s later":
            os.remove(mnt / "filler")
            time.sleep(0.3)
            assert p.close() == 0
        elif ending == "kill -9 while full":
            p.kill()
            os.remove(mnt / "filler")
        else:
            m = p.mark()
            os.remove(mnt / "filler")
            try:
                for name in ("chat-ops.json", "contacts-queue.json"):
                    p.wait_event("store.saved", lambda e, n=name: e["file"] == n, since=m,
                                 timeout=10)
            except TimeoutError:
                told = False
            p.kill()
        said = [e["msg"] for e in p.named("log") if "not saved at quit" in e["msg"]]

        provider.chat(down=False)
        provider.contacts(down=False)
        p.restart()
        phone = kept(p, conv)
        assert p.call("chat.sync")["ok"]
        assert p.call("contacts.sync")["ok"]
        wait_until(lambda: contacts_listed(p)["pending"] == 0, timeout=20, what="contacts sent")
        wait_until(lambda: not [m for m in messages(p, conv, limit=20) if m["pending"]],
                   timeout=20, what="chat sent")
        server = on_server(provider)
        p.stop()

    row = {"answers": {k: "ok" if r["ok"] else r["error"] for k, r in answers.items()},
           "in effect": in_effect, "phone": phone, "server": server, "said": said,
           "saved told": told}
    print(f"\nFULL-DISK | {size} | {ending} | answered "
          f"{', '.join(f'{k} {v}' for k, v in row['answers'].items())} | kept on the phone "
          f"{sum(phone.values())} of 4 | on the server {sum(1 for v in server.values() if v)} of 4"
          f" | said at quit: {'; '.join(said) or '-'}")
    return row


@pytest.mark.parametrize("size", ["small", "large"])
@pytest.mark.parametrize("ending", ENDINGS)
def test_changes_on_a_full_disk(provider, active_phone, tmp_path, size, ending):
    row = run(provider, active_phone, tmp_path, size, ending)

    # never "ok" for a change its journal does not hold; in effect anyway
    assert set(row["answers"].values()) == {"not_saved"}, row
    assert all(row["in effect"].values()), row
    # whatever the phone kept reached the server exactly once
    assert all(row["server"][k] == (1 if row["phone"][k] else 0) for k in row["phone"]), row

    if ending in ("free, quit 0.3 s later", "free, saved, kill -9"):
        assert all(row["phone"].values()), row
    assert row["saved told"], row
    if ending == "quit while full":
        # the quit names the changes it could not save
        assert any(m.startswith("contacts: 2 changes not saved at quit") for m in row["said"]), row
        assert any(m.startswith("chat: 2 changes not saved at quit") for m in row["said"]), row
