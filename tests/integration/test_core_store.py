"""State files through the real core: damaged files and failing saves."""
import contextlib
import errno
import json
import os
import subprocess

import pytest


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


@contextlib.contextmanager
def small_tmpfs(path, size="128k"):
    """A tmpfs of a few pages at path; the test is skipped where mounting
    is not permitted."""
    path.mkdir()
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(path)],
                       capture_output=True, text=True)
    if r.returncode:
        pytest.skip("cannot mount a tmpfs here: " + r.stderr.strip())
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", str(path)], capture_output=True)


def fill_up(path):
    """Writes path until the file system is full."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while True:
            os.write(fd, b"\0" * 4096)
    except OSError as e:
        assert e.errno == errno.ENOSPC
    finally:
        os.close(fd)


def remount(path, mode):
    r = subprocess.run(["mount", "-o", f"remount,{mode}", str(path)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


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
