"""State files through the real core: damaged files and failing saves."""
import os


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
        assert r["ok"], r  # the command itself succeeds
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
