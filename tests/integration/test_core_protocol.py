"""The command protocol through the real core: ready, results, quit."""
import errno
import json
import os

from harness.corecli import CoreCli


def test_ready_names_versions_and_driver(core_cli):
    cli = core_cli()
    ready = cli.ready
    assert ready["version"] == "0.1.92"
    assert ready["api"] == 0 and type(ready["api"]) is int
    assert isinstance(ready["baresip"], str) and ready["baresip"]
    assert ready["audio_driver"] == "null"
    assert list(ready)[0] == "ev"
    assert [e["ev"] for e in cli.events if e["ev"] != "log"][0] == "core.ready"
    assert cli.close() == 0


def test_default_driver_and_codecs_load_without_a_sound_server(core_cli, tmp_path):
    # "pulse" is the default; it loads (and the core starts) even where no
    # sound server runs, since a device is opened only for a call
    raw = json.dumps({"data_dir": str(tmp_path / "c"), "sip_listen": "127.0.0.1:0",
                      "log_level": "debug"})
    cli = core_cli("c", raw_options=raw)
    assert cli.ready["audio_driver"] == "pulse"
    msgs = [e["msg"] for e in cli.named("log")]
    for name in ("pulse", "opus", "g711", "aufile", "ausine"):
        assert f"module: {name} is not built in" not in msgs
    assert any(m.startswith("opus: fmtp=") for m in msgs)
    assert cli.close() == 0


def test_every_command_gets_one_result_after_its_events(core_cli):
    cli = core_cli()
    nosys = os.strerror(errno.ENOSYS)
    cli.send("settings.set", id=1, key="ui.theme", value="dark")
    cli.send_raw("{not json")
    cli.send_raw(json.dumps({"id": 7}))
    cli.send("no.such", id=8)
    cli.send_raw(json.dumps({"cmd": "settings.list"}))
    cli.send("settings.set", id=9, key="ui.theme", value=3)
    cli.send("log.level", id=10, level="loud")
    cli.send("settings.list", id=11)
    cli.result(11)

    results = cli.named("result")
    assert [r["id"] for r in results] == [1, 0, 7, 8, 0, 9, 10, 11]
    by_order = results
    assert by_order[0] == {"ev": "result", "id": 1, "ok": True}
    assert by_order[1]["error"] == "bad_json" and by_order[1]["ok"] is False
    assert by_order[2] == {"ev": "result", "id": 7, "ok": False,
                           "error": "unknown_command", "message": nosys}
    assert by_order[3]["error"] == "unknown_command"
    assert by_order[4]["ok"] is True and "settings" in by_order[4]["data"]
    assert by_order[5]["error"] == "invalid_value"
    assert by_order[5]["message"] == os.strerror(errno.EINVAL)
    assert by_order[6]["error"] == "failed"
    assert "data" not in by_order[5]

    # the change is announced before its command's result
    names = [e["ev"] for e in cli.events if e["ev"] != "log"]
    changed = names.index("settings.changed")
    assert names[changed + 1] == "result"
    first = [e for e in cli.events if e["ev"] == "result"][0]
    assert cli.events.index(first) > cli.events.index(cli.named("settings.changed")[0])
    assert cli.close() == 0


def test_commands_after_the_quit_get_no_answer(core_cli):
    cli = core_cli()
    cli.send("settings.list", id=1)
    cli.send("core.quit", id=2)
    for i in range(3, 8):
        cli.send("settings.list", id=i)
    cli.result(2)
    assert cli.close() == 0
    ids = [r["id"] for r in cli.named("result")]
    assert ids == [1, 2]


def test_large_numbers_and_texts_travel_unchanged(core_cli):
    cli = core_cli()
    values = [9007199254740993, -9223372036854775808, 0.1, 1e300, 2.5,
              "é😀\u0001\"\\", True, None]
    for i, value in enumerate(values):
        r = cli.call("settings.set", key="test.v%d" % i, value=value)
        assert r["ok"], r
    settings = cli.call("settings.list")["data"]["settings"]
    for i, value in enumerate(values):
        got = settings["test.v%d" % i]["v"]
        assert got == value and type(got) is type(value)
    assert cli.close() == 0


def test_a_bad_start_exits_with_its_error(tmp_path):
    cases = [
        ({"dns_servers": ["1.1.1.1", "1.1.1.2", "1.1.1.3", "1.1.1.4", "1.1.1.5"]}, errno.E2BIG),
        ({"dns_servers": ["not-an-address"]}, errno.EINVAL),
        ({"user_agent": "a\nb"}, errno.EINVAL),
        ({"audio": {"driver": "null", "player": "p" * 128}}, errno.EINVAL),
    ]
    for i, (options, err) in enumerate(cases):
        cli = CoreCli(tmp_path / ("c%d" % i), options, wait_ready=False)
        assert cli.close() == 2, options
        assert "start failed: %d " % err in cli.stderr, (options, cli.stderr)


def test_two_cores_run_side_by_side(core_cli):
    a = core_cli("a")
    b = core_cli("b")
    assert a.call("settings.set", key="ui.theme", value="dark")["ok"]
    assert b.call("settings.list")["data"]["settings"]["ui.theme"]["v"] == "system"
    assert a.close() == 0 and b.close() == 0


def test_unspecified_listen_address_starts_on_the_default_address(core_cli, tmp_path):
    # the program starts its core with "0.0.0.0:0": every transport still
    # needs a real address, so the default one is taken with that port
    raw = json.dumps({"data_dir": str(tmp_path / "any"), "sip_listen": "0.0.0.0:0",
                      "audio": {"driver": "null"}})
    cli = core_cli("any", raw_options=raw)
    assert cli.ready["audio_driver"] == "null"
    assert cli.close() == 0
