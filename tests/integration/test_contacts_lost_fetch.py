"""The server's changes of a fetch whose book was not written come back at
the next fetch: after kill -9 while the fetch's book is being written (its
temporary file is a FIFO the test reads, so the write cannot end before
the kill), and after a full disk, a quit and space freed again. The change
counter the core fetches from is the one of the book on disk, never one
ahead of it."""
import json
import os
import select
import subprocess

import pytest

from test_contacts_sync import TIMER_DIV, listed, server_contact, wait_fetched, wait_until

NEW = 40
EDITS = 40


def note(i, size):
    return f"{i:05d}" + "n" * (size - 5)


def server_book(count, size):
    return [server_contact(f"c_base{i:05d}", f"Person{i:05d}", f"+4420{i:08d}",
                           note=note(i, size)) for i in range(count)]


def server_changes(provider, count, size):
    """NEW contacts added and EDITS renamed on the server; the new counter."""
    added = [server_contact(f"c_new{i:05d}", f"Newcomer{i:05d}", f"+4430{i:08d}",
                            note=note(i, size)) for i in range(NEW)]
    edited = [server_contact(f"c_base{i:05d}", f"Edited{i:05d}", f"+4420{i:08d}",
                             note=note(i, size)) for i in range(0, count, count // EDITS)][:EDITS]
    return provider.contacts(add=added + edited)["seq"]


def changes_back(p):
    """(new contacts held, edits held) of the server's changes."""
    held = {c["id"]: c for c in listed(p)["contacts"]}
    new = sum(1 for i in range(NEW) if f"c_new{i:05d}" in held)
    edits = sum(1 for c in held.values() if c.get("first_name", "").startswith("Edited"))
    return new, edits


def book_seq(p):
    with open(os.path.join(p.data_dir, "contacts.json")) as f:
        return json.load(f)["seq"]


def book_written(p, seq):
    """Waits until the book on disk is the one of counter seq (a large
    book is written by the store's thread, after the fetch's log line)."""
    wait_until(lambda: book_seq(p) == seq and
               not os.path.exists(os.path.join(p.data_dir, "contacts.json.tmp")),
               timeout=30, what=f"the book of seq {seq} written")


def sync_once(p):
    m = p.mark()
    assert p.call("contacts.sync")["ok"]
    wait_fetched(p, m, timeout=60)


def test_changes_of_a_fetch_killed_between_its_saves_come_back(provider, active_phone):
    count, size = 3000, 4096
    provider.configure()
    seq = provider.contacts(contacts=server_book(count, size))["seq"]
    p = active_phone("p", config={"contacts_seq": seq}, timer_div=TIMER_DIV)
    wait_fetched(p, 0, timeout=60)
    book_written(p, seq)

    new_seq = server_changes(provider, count, size)
    # the book of the fetch is written into a FIFO: the kill comes once its
    # first bytes are there, and the pipe holds far less than the book, so
    # the write is under way and cannot have ended
    fifo = os.path.join(p.data_dir, "contacts.json.tmp")
    os.mkfifo(fifo, 0o600)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        p.sync(contacts_seq=new_seq)
        readable, _, _ = select.select([reader], [], [], 60)
        assert readable, "the book of the fetch was never written"
        p.kill()
        first = os.read(reader, 4096)
    finally:
        os.close(reader)
        os.remove(fifo)
    assert first.startswith(b"{"), first[:64]
    # the kill came before the book of the fetch was in place
    assert book_seq(p) == seq

    p.restart()
    sync_once(p)
    new, edits = changes_back(p)
    print(f"\nafter the kill: {new}/{NEW} new, {edits}/{EDITS} edits")
    assert (new, edits) == (NEW, EDITS)
    assert len(listed(p)["contacts"]) == count + NEW


@pytest.fixture
def small_disk(tmp_path):
    """The phone's data folder on a 40 MB tmpfs of its own; a filler file
    there takes the space a test gives it."""
    folder = tmp_path / "p"
    folder.mkdir()
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40m,mode=0700", "tmpfs",
                        str(folder)], capture_output=True, text=True)
    if r.returncode:
        pytest.skip(f"no tmpfs can be mounted here: {r.stderr.strip()}")
    yield folder
    subprocess.run(["umount", "-l", str(folder)], check=False)


def fill(folder, free):
    """Fills the folder's file system up to free bytes left."""
    st = os.statvfs(folder)
    size = st.f_bavail * st.f_frsize - free
    with open(os.path.join(folder, "filler"), "wb") as f:
        f.write(b"\0" * max(size, 0))


def test_changes_of_a_fetch_on_a_full_disk_come_back_after_a_quit(provider, active_phone,
                                                                    small_disk):
    count, size = 4000, 2048
    provider.configure()
    seq = provider.contacts(contacts=server_book(count, size))["seq"]
    p = active_phone("p", config={"contacts_seq": seq}, timer_div=TIMER_DIV)
    try:
        wait_fetched(p, 0, timeout=60)
        book_written(p, seq)
        fill(small_disk, 600 * 1024)

        new_seq = server_changes(provider, count, size)
        m = p.sync(contacts_seq=new_seq)
        wait_fetched(p, m, timeout=60)
        err = p.wait_event("store.error", lambda e: e["file"] == "contacts.json", since=m)
        assert "space" in err["message"], err
        # the phone shows the changes while it runs
        assert changes_back(p) == (NEW, EDITS)
        assert book_seq(p) == seq
        assert p.stop() == 0

        os.remove(os.path.join(small_disk, "filler"))
        p.restart()
        sync_once(p)
        sync_once(p)
        new, edits = changes_back(p)
        print(f"\nafter the full disk: {new}/{NEW} new, {edits}/{EDITS} edits")
        assert (new, edits) == (NEW, EDITS)
        book_written(p, new_seq)
    finally:
        p.stop()
