"""State files through the real core: damaged files and failing saves."""
import json
import os

import pytest

from store_helpers import fill_up, remount, small_tmpfs


def test_truncated_file_is_read_from_its_backup(core_cli):
    cli = core_cli("c")
    assert cli.call("settings.set", key="ui.theme", value="dark")["ok"]
    assert cli.call("settings.set", key="ui.theme", value="light")["ok"]
    assert cli.close() == 0

    path = os.path.join(cli.data_dir, "settings-user.json")
    with open(path + ".bak") as f:
        assert '"dark"' in f.read()
    open(path, "w").close()  # truncated to zero bytes

    cli = core_cli("c", {"log_level": "info"})
    theme = cli.call("settings.list")["data"]["settings"]["ui.theme"]
    assert theme["v"] == "dark" and theme["src"] == "user"
    warnings = [e["msg"] for e in cli.named("log") if e["level"] == "warn"]
    assert any(m.startswith("store: settings-user.json unreadable (") and
               m.endswith("its previous copy is used") for m in warnings), warnings
    with open(path) as f:
        assert '"dark"' in f.read()
    assert cli.close() == 0


def test_unwritable_folder_is_reported_once_and_the_core_goes_on(core_cli, tmp_path):
    # A folder in place of the temporary file makes every save fail, as a
    # read-only folder would (also when the tests run as root).
    data = tmp_path / "ro"
    (data / "settings-user.json.tmp").mkdir(parents=True)
    cli = core_cli("ro")

    for i, theme in enumerate(["dark", "light", "dark", "light"]):
        r = cli.call("settings.set", key="ui.theme", value=theme)
        assert (r["ok"], r["error"]) == (False, "not_saved"), r
        assert r["message"] == "Is a directory"
    errors = cli.named("store.error")
    assert len(errors) == 1
    assert errors[0]["file"] == "settings-user.json"
    assert errors[0]["message"]
    warnings = [e["msg"] for e in cli.named("log")
                if e["msg"].startswith("store: settings-user.json not written (")]
    assert len(warnings) == 4

    # the core keeps working, in memory
    s = cli.call("settings.list")["data"]["settings"]
    assert s["ui.theme"]["v"] == "light"
    assert cli.close() == 0
    assert not os.path.exists(data / "settings-user.json")


def user_file(data):
    with open(data / "settings-user.json") as f:
        return {k: v.get("value") for k, v in json.load(f).items()}


def test_full_disk_and_read_only_folder_keep_changes_until_saved(core_cli, tmp_path):
    mnt = tmp_path / "small"
    with small_tmpfs(mnt):
        data = mnt / "data"
        opts = {"data_dir": str(data)}
        cli = core_cli("c", opts)
        assert cli.call("settings.set", key="ui.theme", value="dark")["ok"]

        # Full: not acknowledged, reported, in effect, nothing saved lost.
        fill_up(mnt / "filler")
        r = cli.call("settings.set", key="ui.theme", value="light")
        assert (r["ok"], r["error"], r["message"]) == (False, "not_saved", "No space left on device")
        r = cli.call("settings.set", key="audio.ring", value=False)
        assert (r["ok"], r["error"]) == (False, "not_saved")
        errors = cli.named("store.error")
        assert [e["file"] for e in errors] == ["settings-user.json"]
        assert errors[0]["message"] == "No space left on device"
        assert cli.call("settings.list")["data"]["settings"]["ui.theme"]["v"] == "light"
        assert user_file(data) == {"ui.theme": "dark"}

        # Space returns: the next change saves all three; a restart reads them.
        os.remove(mnt / "filler")
        assert cli.call("settings.set", key="dnd.mode", value="on")["ok"]
        assert user_file(data) == {"ui.theme": "light", "audio.ring": False, "dnd.mode": "on"}
        assert cli.close() == 0
        cli = core_cli("c", opts)
        s = cli.call("settings.list")["data"]["settings"]
        assert (s["ui.theme"]["v"], s["audio.ring"]["v"], s["dnd.mode"]["v"]) == ("light", False, "on")

        # A read-only folder (also for root): the same.
        remount(mnt, "ro")
        try:
            r = cli.call("settings.set", key="ui.theme", value="dark")
            assert (r["ok"], r["error"], r["message"]) == (False, "not_saved", "Read-only file system")
            assert cli.named("store.error")[0]["file"] == "settings-user.json"
            assert user_file(data)["ui.theme"] == "light"
        finally:
            remount(mnt, "rw")
        assert cli.call("settings.set", key="ui.vibrate", value=False)["ok"]
        assert cli.close() == 0
        cli = core_cli("c", opts)
        s = cli.call("settings.list")["data"]["settings"]
        assert (s["ui.theme"]["v"], s["ui.vibrate"]["v"], s["dnd.mode"]["v"]) == ("dark", False, "on")
        assert cli.close() == 0


def test_oversized_state_files_are_set_aside_unread_at_start(core_cli):
    cli = core_cli("c")
    assert cli.close() == 0

    # Files well past any list the modules keep: valid JSON, so only their
    # size can keep them from being parsed on the start path. The contact
    # book and the chat history have no count limit: theirs are read.
    names = ["calllog.json", "notices.json", "spam.json"]
    unbounded = ["contacts.json", "chat.json"]
    filler = "x" * (20 * 1024 * 1024)
    for name in names + unbounded:
        with open(os.path.join(cli.data_dir, name), "w") as f:
            f.write('{"version": 1, "junk": "' + filler + '"}')

    cli = core_cli("c", {"log_level": "info"})
    assert cli.call("call.list")["ok"]
    errors = {e["file"]: e["message"] for e in cli.named("store.error")}
    assert errors == {name: "File too large" for name in names}, errors
    warnings = "\n".join(e["msg"] for e in cli.named("log") if e["level"] == "warn")
    for name in names:
        path = os.path.join(cli.data_dir, name)
        # gone, or a fresh save of the module's empty state
        assert not os.path.exists(path) or os.path.getsize(path) < 1024 * 1024
        assert os.path.getsize(path + ".oversize") > 20 * 1024 * 1024
        assert f"store: {name} is larger than 16777216 bytes; not read, kept as {name}.oversize" \
            in warnings
    for name in unbounded:
        assert not os.path.exists(os.path.join(cli.data_dir, name + ".oversize"))
        assert f"store: {name} is larger" not in warnings
    assert cli.close() == 0


@pytest.mark.parametrize("backup", [True, False], ids=["with its backup", "without a backup"])
def test_a_journal_found_damaged_at_start_is_told_after_ready(core_cli, backup):
    """The contacts' journal cut short (a crash of the disk, a full disk
    at a bad moment): its latest changes may be lost, so the application
    hears of it, once, after "core.ready", with the data it belongs to;
    the first journal written again is told too."""
    cli = core_cli("c")
    for name in ("Ann", "Bob"):
        assert cli.call("contacts.save", contact={"first_name": name})["ok"]
    assert cli.close() == 0

    path = os.path.join(cli.data_dir, "contacts-queue.json")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text[:len(text) // 2])
    if not backup:
        os.remove(path + ".bak")

    cli = core_cli("c", {"log_level": "info"})
    ready = next(i for i, e in enumerate(cli.events) if e["ev"] == "core.ready")
    assert cli.call("contacts.list")["ok"]
    told = [(i, e) for i, e in enumerate(cli.events) if e["ev"] == "store.error"]
    assert [e for _, e in told] == [{**told[0][1], "file": "contacts-queue.json",
                                     "op": "load", "what": "contacts"}], told
    assert told[0][0] > ready
    assert told[0][1]["message"]

    m = cli.mark()
    assert cli.call("contacts.save", contact={"first_name": "Cy"})["ok"]
    saved = cli.wait_event("store.saved", since=m)
    assert (saved["file"], saved["what"]) == ("contacts-queue.json", "contacts")
    assert not cli.named("store.error", told[0][0] + 1)
    assert cli.close() == 0


@pytest.mark.parametrize("cmd,params,file,shown", [
    ("memo.note", {"number": "5145550123", "text": "call back"}, "memo/index.json",
     lambda cli: any(n.get("text") == "call back"
                     for n in cli.call("memo.list")["data"].get("notes", []))),
    ("spam.mark", {"number": "5145550123"}, "spam.json",
     lambda cli: any(m["number"].endswith("5145550123")
                     for m in cli.call("spam.list")["data"]["mine"])),
], ids=["memo note", "spam mark"])
def test_a_change_its_file_cannot_take_is_answered_not_saved(core_cli, cmd, params, file, shown):
    """A change saved in its module's file at once: not "ok" while the file
    cannot be written, in effect anyway, written by the store once the
    folder takes it again, and there after a restart."""
    cli = core_cli("c")
    blocker = os.path.join(cli.data_dir, file + ".tmp")
    os.makedirs(blocker)
    r = cli.call(cmd, **params)
    assert (r["ok"], r["error"], r["message"]) == (False, "not_saved", "Is a directory"), r
    assert shown(cli)

    m = cli.mark()
    os.rmdir(blocker)
    cli.wait_event("store.saved", lambda e: e["file"] == file, since=m)
    assert cli.close() == 0
    cli = core_cli("c")
    assert shown(cli)
    assert cli.close() == 0
