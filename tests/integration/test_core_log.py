"""The core log file through the real core: rotation and secrets."""
import os

SECRETS = ["S3cretPass1", "HA1deadbeef2", "DevSecret3", "Tok3nValue4", "PridValue5"]


def test_rotation_keeps_the_asked_file_count(core_cli, tmp_path):
    cli = core_cli("c")
    path = str(tmp_path / "logs-core.log")
    assert cli.call("log.level", level="debug")["ok"]
    assert cli.call("log.file", path=path, max_kb=1, keep=2)["ok"]
    for i in range(120):
        cli.send("settings.list")
    cli.call("settings.list")
    assert cli.close() == 0

    for name in (path, path + ".1", path + ".2"):
        assert os.path.exists(name), name
    assert not os.path.exists(path + ".3")
    for name in (path + ".1", path + ".2"):
        size = os.path.getsize(name)
        assert 1024 < size < 1024 + 200, (name, size)


def test_bad_log_file_requests(core_cli, tmp_path):
    cli = core_cli("c")
    r = cli.call("log.file", path=str(tmp_path / "no" / "such" / "dir.log"))
    assert (r["ok"], r["error"]) == (False, "cannot_open")
    for params in ({"path": 5}, {"path": str(tmp_path / "x.log"), "keep": -1},
                   {"path": str(tmp_path / "x.log"), "max_kb": "big"}):
        assert cli.call("log.file", **params)["error"] == "invalid", params
    # without a path the log closes; later lines are only events
    assert cli.call("log.file", path=str(tmp_path / "y.log"))["ok"]
    assert cli.call("log.file")["ok"]
    size = os.path.getsize(tmp_path / "y.log")
    cli.call("log.level", level="debug")
    cli.call("settings.list")
    assert os.path.getsize(tmp_path / "y.log") == size
    assert cli.close() == 0


def test_secrets_never_reach_the_log_file(core_cli, tmp_path):
    options = {
        "log_level": "debug",
        "platform_settings": {"sip.password": SECRETS[0]},
        "callrec": {"key": SECRETS[1]},
        "user_agent": "Orvane Kiv/0.1.92",
    }
    cli = core_cli("c", options)
    path = str(tmp_path / "core.log")
    assert cli.call("log.file", path=path)["ok"]

    cli.call("settings.set", key="account.password", value=SECRETS[0])
    cli.call("account.add", password=SECRETS[0], ha1=SECRETS[1],
             device_secret=SECRETS[2], token=SECRETS[3])
    cli.call("push.set", **{"pn-prid": SECRETS[4]})
    cli.send_raw('{"cmd":"x","password":"%s"' % SECRETS[0])  # broken JSON
    cli.call("settings.list")
    assert cli.close() == 0

    with open(path) as f:
        text = f.read()
    assert "core: command settings.set" in text  # the lines were written
    for secret in SECRETS:
        assert secret not in text, secret
    for ev in cli.named("log"):
        for secret in SECRETS:
            assert secret not in ev["msg"]
