"""A kill -9 at every file event of every store operation: each write of
the journal ("<store>-ops.json", "contacts-queue.json") and of the large
file is held (the test tool's $ORKIV_STORE_HOLD holds the thread that
reaches it, before the temporary file is written or before it is renamed
into place, until the test removes "<file>.held") and the core is killed
while it is held. After the restart
every change the core had answered is listed, and once the server is
reached it is there exactly once; a change that was not answered is
either wholly done or not done at all.

Run with -s to see the table: operation, store size, kill point, what was
answered and how it settled."""
import json
import os
import time

import pytest

from chat_helpers import ME, PEER, listed as chat_listed, messages, wait_until
from store_helpers import settled_file
from test_contacts_sync import TIMER_DIV, listed as contacts_listed, server_contact, wait_fetched

HOLD = "ORKIV_STORE_HOLD"
NOTE = 2000          # contacts' notes: 150 contacts are some 330 kB
LONG = 3900          # chat bodies: 120 messages are some 500 kB


def restart_held(p, monkeypatch, spec):
    """Restarts p with the hold spec; the path of the file whose presence
    says the hold is reached (removing it lets the thread go on)."""
    monkeypatch.setenv(HOLD, spec)
    p.restart()
    monkeypatch.delenv(HOLD)
    return os.path.join(p.data_dir, spec.split(":")[0] + ".held")


def hold_and_kill(p, monkeypatch, spec, act, writer):
    """Restarts p with the hold spec, runs act(p) (which sends the command
    and returns its id), kills p once the hold is reached; the result of
    the command when it came before the kill, else None. On the writer's
    thread (writer true) the core thread goes on: the answer comes."""
    held = restart_held(p, monkeypatch, spec)
    ident = act(p)
    wait_until(lambda: os.path.exists(held), timeout=30, what=f"the hold {spec}")
    res = p.result(ident, timeout=15) if writer else None
    p.kill()
    p._reader.join(10)
    os.remove(held)
    if res is None:
        res = next((e for e in p.events if e.get("ev") == "result" and e.get("id") == ident),
                   None)
    return res is not None and res["ok"], res


# --- chat ---------------------------------------------------------------

def chat_setup(provider, active_phone, size):
    provider.configure()
    provider.chat(me=ME, mine=[ME])
    p = active_phone("p", timer_div=50, config={"chat_seq": 0, "chat_files": True})
    wait_until(lambda: chat_listed(p)["synced"], what="first poll")
    count = 120 if size == "large" else 3
    provider.chat(post=[{"from": PEER, "body": f"{n:04d}" + "x" * (LONG - 4)}
                        for n in range(count)])
    assert p.call("chat.sync")["ok"]
    conv = wait_until(lambda: [c for c in chat_listed(p)["conversations"]
                               if c.get("last_seq") == count], timeout=30,
                      what="the history")[0]["id"]
    settled_file(p, "chat.json", f"{count - 1:04d}x")
    return p, conv


def chat_send(provider, active_phone, monkeypatch, size, spec, writer):
    p, conv = chat_setup(provider, active_phone, size)
    provider.chat(down=True)
    answered, res = hold_and_kill(
        p, monkeypatch, spec,
        lambda p: p.send("chat.send", conversation=conv, body="sweep-send"), writer)

    provider.chat(down=False)
    p.restart()
    shown = [m for m in messages(p, conv, limit=10) if m["body"] == "sweep-send"]
    if answered:
        assert [m["id"] for m in shown] == [res["data"]["id"]], shown
    assert p.call("chat.sync")["ok"]
    if answered or shown:
        wait_until(lambda: any(m["body"] == "sweep-send"
                               for m in provider.chat_state()["messages"]),
                   timeout=20, what="the send on the server")
        wait_until(lambda: not [m for m in messages(p, conv, limit=10)
                                if m["body"] == "sweep-send" and m["pending"]],
                   timeout=20, what="the send confirmed")
    on_server = [m for m in provider.chat_state()["messages"] if m["body"] == "sweep-send"]
    listed = [m for m in messages(p, conv, limit=10) if m["body"] == "sweep-send"]
    assert len(on_server) == len(listed) <= 1, (on_server, listed)
    return answered, f"listed {len(listed)}, on the server {len(on_server)}"


def chat_poll(provider, active_phone, monkeypatch, size, spec, writer):
    p, conv = chat_setup(provider, active_phone, size)

    def act(p):
        provider.chat(post=[{"from": PEER, "body": f"sweep-poll {i}"} for i in range(5)])
        return p.send("chat.sync")
    answered, _ = hold_and_kill(p, monkeypatch, spec, act, writer)

    p.restart()
    assert p.call("chat.sync")["ok"]
    wait_until(lambda: len([m for m in messages(p, conv, limit=20)
                            if m["body"].startswith("sweep-poll")]) == 5,
               timeout=20, what="the poll's messages listed")
    return answered, "listed 5 of 5"


# --- contacts -------------------------------------------------------------

def contacts_setup(provider, active_phone, size):
    count = 150 if size == "large" else 20
    note = "n" * NOTE if size == "large" else ""
    provider.configure()
    seq = provider.contacts(contacts=[
        server_contact(f"c{i:05d}", f"C{i} Base", f"+1514555{i:04d}", note=note)
        for i in range(count)])["seq"]
    p = active_phone("p", config={"contacts_seq": seq}, timer_div=TIMER_DIV)
    wait_fetched(p, 0)
    settled_file(p, "contacts.json", f"c{count - 1:05d}")
    return p


def contact_of(p, ident):
    return next((c for c in contacts_listed(p)["contacts"] if c["id"] == ident), None)


def contact_save(provider, active_phone, monkeypatch, size, spec, writer):
    p = contacts_setup(provider, active_phone, size)
    provider.contacts(down=True)
    old = contact_of(p, "c00011")
    old.pop("name")
    answered, _ = hold_and_kill(
        p, monkeypatch, spec,
        lambda p: p.send("contacts.save", contact={**old, "first_name": "Renamed"}), writer)

    # the user adds a number to what is shown, then the server comes back
    p.restart()
    shown = contact_of(p, "c00011")
    if answered:
        assert shown["first_name"] == "Renamed", shown
    rec = {k: v for k, v in shown.items() if k != "name"}
    rec["phones"] = rec["phones"] + [{"type": "home", "number": "+15145559911"}]
    assert p.call("contacts.save", contact=rec)["ok"]
    provider.contacts(down=False)
    assert p.call("contacts.sync")["ok"]
    wait_until(lambda: contacts_listed(p)["pending"] == 0, timeout=20, what="the queue sent")
    server = next(c for c in provider.contacts_state()["contacts"] if c["id"] == "c00011")
    numbers = [ph["number"] for ph in server["phones"]]
    assert "+15145559911" in numbers, server
    if answered:
        assert server["first_name"] == "Renamed", server
    mine = contact_of(p, "c00011")
    assert mine["first_name"] == server["first_name"]
    return answered, f"server {server['first_name']!r} with {len(numbers)} numbers"


def contact_delete(provider, active_phone, monkeypatch, size, spec, writer):
    p = contacts_setup(provider, active_phone, size)
    provider.contacts(down=True)
    answered, _ = hold_and_kill(
        p, monkeypatch, spec, lambda p: p.send("contacts.delete", contact_id="c00012"), writer)

    p.restart()
    shown = contact_of(p, "c00012") is not None
    if answered:
        assert not shown
    provider.contacts(down=False)
    assert p.call("contacts.sync")["ok"]
    wait_until(lambda: contacts_listed(p)["pending"] == 0, timeout=20, what="the queue sent")
    on_server = any(c["id"] == "c00012" for c in provider.contacts_state()["contacts"])
    deletes = [c for c in provider.contacts_state()["changes"]
               if c["op"] == "delete" and c.get("id") == "c00012"]
    assert on_server == (contact_of(p, "c00012") is not None)
    assert len(deletes) == (0 if on_server else 1), deletes
    return answered, f"deleted on the server {not on_server}, DELETEs {len(deletes)}"


def contact_fetch(provider, active_phone, monkeypatch, size, spec, writer):
    p = contacts_setup(provider, active_phone, size)
    server = next(c for c in provider.contacts_state()["contacts"] if c["id"] == "c00013")

    def act(p):
        provider.contacts(add=[{**server, "first_name": "Fetched"}])
        return p.send("contacts.sync")
    answered, _ = hold_and_kill(p, monkeypatch, spec, act, writer)

    p.restart()
    assert p.call("contacts.sync")["ok"]
    wait_until(lambda: contact_of(p, "c00013")["first_name"] == "Fetched", timeout=20,
               what="the fetched edit listed")
    return answered, "fetched edit listed"


def local_setup(provider, active_phone, size):
    """A book never synced (no contact service configured): its changes go
    to no server, and the journal alone keeps an answered one."""
    count = 150 if size == "large" else 20
    note = "n" * NOTE if size == "large" else ""
    provider.configure()
    p = active_phone("p", timer_div=TIMER_DIV)
    r = p.call("contacts.import", contacts=[
        {"first_name": f"L{i:05d}", "last_name": "Base", "note": note,
         "phones": [{"type": "work", "number": f"+1514666{i:04d}"}]} for i in range(count)])
    assert r["ok"] and r["data"]["imported"] == count, r
    settled_file(p, "contacts.json", f"L{count - 1:05d}")
    return p


def local_of(p, first):
    return next((c for c in contacts_listed(p)["contacts"] if c["first_name"] == first), None)


def local_save(provider, active_phone, monkeypatch, size, spec, writer):
    p = local_setup(provider, active_phone, size)
    old = local_of(p, "L00011")
    old.pop("name")
    answered, _ = hold_and_kill(
        p, monkeypatch, spec,
        lambda p: p.send("contacts.save", contact={**old, "last_name": "Renamed"}), writer)

    # the user adds a number to what is shown
    p.restart()
    shown = local_of(p, "L00011")
    if answered:
        assert shown["last_name"] == "Renamed", shown
    rec = {k: v for k, v in shown.items() if k != "name"}
    rec["phones"] = rec["phones"] + [{"type": "home", "number": "+15145559911"}]
    assert p.call("contacts.save", contact=rec)["ok"]
    p.restart()
    mine = local_of(p, "L00011")
    assert mine["last_name"] == shown["last_name"], mine
    assert "+15145559911" in [ph["number"] for ph in mine["phones"]], mine
    return answered, f"listed {mine['last_name']!r} with {len(mine['phones'])} numbers"


def local_delete(provider, active_phone, monkeypatch, size, spec, writer):
    p = local_setup(provider, active_phone, size)
    ident = local_of(p, "L00012")["id"]
    answered, _ = hold_and_kill(
        p, monkeypatch, spec, lambda p: p.send("contacts.delete", contact_id=ident), writer)

    p.restart()
    shown = local_of(p, "L00012") is not None
    if answered:
        assert not shown
    count = len(contacts_listed(p)["contacts"])
    assert count == (150 if size == "large" else 20) - (0 if shown else 1), count
    return answered, f"deleted {not shown}, {count} listed"


# --- call log -------------------------------------------------------------

def calls_setup(provider, active_phone):
    provider.configure()
    provider.calls(entries=[{"id": f"ce{i}", "at": 1000 * (i + 1), "dir": "out",
                             "number": "200", "outcome": "busy"} for i in range(4)])
    p = active_phone("p", timer_div=TIMER_DIV,
                     config={"calls_seq": provider.calls_state()["seq"]})
    wait_until(lambda: len(p.call("calllog.list")["data"]["entries"]) == 4, what="calls")
    settled_file(p, "calllog.json", "ce3")
    return p


def call_ids(p):
    return [e["id"] for e in p.call("calllog.list")["data"]["entries"]]


def calllog_delete(provider, active_phone, monkeypatch, size, spec, writer):
    p = calls_setup(provider, active_phone)
    before = len(provider.requests())
    answered, _ = hold_and_kill(
        p, monkeypatch, spec, lambda p: p.send("calllog.delete", entry="ce1"), writer)

    p.restart()
    shown = "ce1" in call_ids(p)
    if answered:
        assert not shown
    if not shown:
        wait_until(lambda: "ce1" in provider.calls_state()["deleted"], timeout=20,
                   what="the DELETE on the server")
    assert p.call("calllog.sync")["ok"]
    wait_until(lambda: ("ce1" in call_ids(p)) == ("ce1" not in provider.calls_state()["deleted"])
               and len(call_ids(p)) in (3, 4), timeout=20, what="the lists settled")
    deletes = [r for r in provider.requests()[before:]
               if r["method"] == "DELETE" and r["path"] == "/v1/calls/ce1"]
    gone = "ce1" in provider.calls_state()["deleted"]
    assert len(deletes) == (1 if gone else 0), deletes
    assert ("ce1" in call_ids(p)) == (not gone)
    return answered, f"deleted on the server {gone}, DELETEs {len(deletes)}"


def calllog_fetch(provider, active_phone, monkeypatch, size, spec, writer):
    p = calls_setup(provider, active_phone)

    def act(p):
        provider.calls(add=[{"id": "sweep-ce9", "at": 9000, "dir": "out", "number": "200",
                             "outcome": "busy"}])
        return p.send("calllog.sync")
    answered, _ = hold_and_kill(p, monkeypatch, spec, act, writer)

    p.restart()
    assert p.call("calllog.sync")["ok"]
    wait_until(lambda: "sweep-ce9" in call_ids(p), timeout=20, what="the fetched entry")
    return answered, "fetched entry listed"


# operation, size, its files (journal, large file), the text its write holds
# (one for all, or by file)
OPERATIONS = [
    ("chat send", "large", chat_send, ["chat-ops.json", "chat.json"], "sweep-send"),
    ("chat send", "small", chat_send, ["chat-ops.json", "chat.json"], "sweep-send"),
    ("chat poll", "large", chat_poll, ["chat.json"], "sweep-poll"),
    ("contact save", "large", contact_save, ["contacts-queue.json", "contacts.json"], "Renamed"),
    ("contact save", "small", contact_save, ["contacts-queue.json", "contacts.json"], "Renamed"),
    ("contact delete", "large", contact_delete, ["contacts-queue.json", "contacts.json"],
     '"op":"delete"'),
    ("contact fetch", "large", contact_fetch, ["contacts.json"], "Fetched"),
    ("contact save, sync off", "large", local_save, ["contacts-queue.json", "contacts.json"],
     "Renamed"),
    ("contact save, sync off", "small", local_save, ["contacts-queue.json", "contacts.json"],
     "Renamed"),
    ("contact delete, sync off", "large", local_delete,
     ["contacts-queue.json", "contacts.json"],
     {"contacts-queue.json": '"op":"delete"', "contacts.json": "L00011"}),
    ("calllog delete", "small", calllog_delete, ["calllog-ops.json", "calllog.json"],
     '"entry":"ce1"'),
    ("calllog fetch", "small", calllog_fetch, ["calllog.json"], "sweep-ce9"),
]

# the large files a thread of the store writes when they are large
WRITER = {"chat.json", "contacts.json"}

CASES = [pytest.param(run, size,
                      f"{name}:{event}:1:{marker[name] if isinstance(marker, dict) else marker}",
                      size == "large" and name in WRITER,
                      id=f"{op}-{size}-{name}-{event}".replace(" ", "_"))
         for op, size, run, files, marker in OPERATIONS
         for name in files for event in ("write", "rename")]


@pytest.mark.parametrize("run,size,spec,writer", CASES)
def test_kill_at_every_file_event(provider, active_phone, monkeypatch, run, size, spec,
                                  writer):
    answered, settled = run(provider, active_phone, monkeypatch, size, spec, writer)
    if writer:
        # the core thread did not wait for the large file: it answered
        assert answered
    point = ":".join(spec.split(":")[:2])
    print(f"\nKILL-SWEEP | {run.__name__} | {size} | {point} | "
          f"answered {answered} | {settled}")


def test_core_goes_on_while_the_journal_is_written(provider, active_phone, monkeypatch):
    """A contact change is answered once the journal that holds it is on
    disk, but the core thread does not wait for that disk: with the
    journal's write held, other commands are answered and the change's is
    not."""
    p = contacts_setup(provider, active_phone, "small")
    provider.contacts(down=True)
    old = contact_of(p, "c00011")
    old.pop("name")
    held = restart_held(p, monkeypatch, "contacts-queue.json:write:1:Renamed")
    ident = p.send("contacts.save", contact={**old, "first_name": "Renamed"})
    wait_until(lambda: os.path.exists(held), timeout=30, what="the journal's write held")
    assert p.call("call.list", timeout=10)["ok"]
    assert p.call("contacts.list", timeout=10)["ok"]
    assert not [e for e in p.events if e.get("ev") == "result" and e.get("id") == ident]
    p.kill()
    p._reader.join(10)
    os.remove(held)


def test_core_goes_on_while_a_large_book_is_written_and_a_small_one_follows(
        provider, active_phone, monkeypatch):
    """A save that brings the book back under the size the store's thread
    writes, while that thread still writes the large book, does not wait
    for that write: a "call.list" sent after the fetch that shrank the book
    is answered while the large write is held, and once it is let go the
    small book, the latest, is the one on disk. The rename whose book is
    held was answered: its journal was written before."""
    p = contacts_setup(provider, active_phone, "large")
    old = contact_of(p, "c00011")
    old.pop("name")
    held = restart_held(p, monkeypatch, "contacts.json:write:1:Renamed")
    r = p.call("contacts.save", contact={**old, "first_name": "Renamed"}, timeout=10)
    assert r["ok"], r
    wait_until(lambda: os.path.exists(held), timeout=30, what="the large book's write held")

    keep = [f"c{i:05d}" for i in range(10)] + ["c00011"]
    provider.contacts(remove=[c["id"] for c in provider.contacts_state()["contacts"]
                              if c["id"] not in keep])
    m = p.mark()
    assert p.call("contacts.sync", timeout=10)["ok"]
    p.wait_event("contacts.changed", lambda e: len(e["contacts"]) == len(keep), since=m,
                 timeout=10)
    t0 = time.monotonic()
    assert p.call("call.list", timeout=10)["ok"]
    print(f"\n\"call.list\" behind the small save: {time.monotonic() - t0:.3f} s")

    os.remove(held)
    settled_file(p, "contacts.json")
    wait_until(lambda: len(json.load(open(os.path.join(p.data_dir, "contacts.json")))
                           ["contacts"]) == len(keep), timeout=10, what="the small book on disk")
    p.stop()
