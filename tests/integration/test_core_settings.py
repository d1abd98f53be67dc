"""Settings layers through the real core: platform and user layers,
refusals, reset, persistence."""
import json


def entry(cli, key):
    return cli.call("settings.list")["data"]["settings"].get(key)


def test_layers_refusals_reset_and_restart(core_cli):
    platform = {"platform_settings": {"ui.theme": "dark", "x.platform_only": 5}}
    cli = core_cli("c", platform)

    assert entry(cli, "ui.theme") == {"v": "dark", "lock": False, "hide": False,
                                      "edit": True, "src": "platform"}
    assert entry(cli, "x.platform_only")["v"] == 5
    assert entry(cli, "dnd.mode")["src"] == "default"

    refused = [
        ({"key": "ui.theme", "value": 1}, "invalid_value"),
        ({"key": "ui.theme", "value": {"a": 1}}, "invalid_value"),
        ({"key": "ui.theme"}, "invalid"),
        ({"key": "ui.theme", "value": "x", "reset": True}, "invalid"),
        ({"key": "k" * 65, "value": 1}, "invalid"),
    ]
    for params, code in refused:
        r = cli.call("settings.set", **params)
        assert (r["ok"], r["error"]) == (False, code), params
    assert not cli.named("settings.changed")

    r = cli.call("settings.set", key="ui.theme", value="light")
    assert r == {"ev": "result", "id": r["id"], "ok": True}
    changed = cli.named("settings.changed")[-1]["settings"]
    assert changed["ui.theme"] == {"v": "light", "lock": False, "hide": False,
                                   "edit": True, "src": "user"}
    assert len(changed) == 45  # 44 defaults and one key of the platform only

    assert cli.call("settings.set", key="sip.register_expires", value=900.5)["ok"]
    assert cli.call("core.dnd", enable=True)["ok"]
    assert entry(cli, "dnd.mode")["v"] == "on"
    assert cli.close() == 0

    # the user layer survives a restart; a reset returns to the platform
    cli = core_cli("c", platform)
    assert entry(cli, "ui.theme")["v"] == "light"
    assert entry(cli, "sip.register_expires")["v"] == 900.5
    assert entry(cli, "dnd.mode")["v"] == "on"
    assert cli.call("settings.set", key="ui.theme", reset=True)["ok"]
    assert entry(cli, "ui.theme")["src"] == "platform"
    assert cli.close() == 0

    with open(cli.data_dir + "/settings-user.json") as f:
        user = json.load(f)
    assert "ui.theme" not in user
    assert user["dnd.mode"]["value"] == "on"
    assert user["dnd.mode"]["pending"] is False
    assert isinstance(user["dnd.mode"]["changed_at"], int)


def test_jitter_buffer_setting_applies_to_the_next_call(core_cli):
    cli = core_cli("c", {"audio": {"jitter_buffer": {"ms": "60-200"}}})
    line = "core: jitter buffer %d ms from the next call"

    def lines():
        return [e["msg"] for e in cli.named("log") if "jitter buffer" in e["msg"]]

    assert cli.call("settings.set", key="audio.jitter_buffer_ms", value="120")["ok"]
    assert lines() == [line % 120]
    # above the range's upper end, or no number: the start option's 60
    assert cli.call("settings.set", key="audio.jitter_buffer_ms", value="900")["ok"]
    assert cli.call("settings.set", key="audio.jitter_buffer_ms", value="12x")["ok"]
    assert cli.call("settings.set", key="audio.jitter_buffer_ms", value="auto")["ok"]
    assert lines() == [line % 120, line % 60]
    assert cli.close() == 0
