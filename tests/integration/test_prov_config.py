"""The provisioned configuration's companions: settings upload, the company
directory, pairing resume and polling rules, stop and restart."""
import json
import os
import time

CONFIG = {"revision": "r1", "directory_revision": "d1",
          "accounts": [{"line_id": "l1", "username": "alice", "domain": "orkiv.test",
                        "password": "pw"}],
          "settings": {"ui.theme": {"v": "light", "edit": True}}}
DIRECTORY = {"name": "Acme", "revision": "d1",
             "entries": [{"name": "Front desk", "number": "+1 514 555 0100"}]}


def activate(provider, core, url=None):
    assert core.call("prov.start", url=url or provider.https_url)["ok"]
    provider.claim(core.wait_event("prov.pairing")["code"])
    core.wait_event("prov.state", lambda e: e["state"] == "active")


def wait_requests(provider, path, count, timeout=5):
    deadline = time.monotonic() + timeout
    while len(provider.requests(path)) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return provider.requests(path)


def test_directory_and_settings_upload(provider, core_factory):
    provider.configure(config=CONFIG, etag="r1", directory=DIRECTORY)
    core = core_factory(ca_file=provider.ca_file)
    assert core.call("directory.get")["error"] == "no_directory"
    activate(provider, core)

    ev = core.wait_event("directory.changed")
    assert ev == {"ev": "directory.changed", **DIRECTORY}
    assert core.call("directory.get")["data"] == DIRECTORY
    assert provider.requests("/v1/directory")[0]["headers"]["Authorization"].startswith("Bearer dev-")

    # A user change of an editable provisioned setting goes up to the service.
    assert core.call("settings.set", key="ui.theme", value="dark")["ok"]
    patch = wait_requests(provider, "/v1/settings", 1)[0]
    assert patch["method"] == "PATCH"
    body = json.loads(patch["body"])
    assert body["base_revision"] == "r1"
    assert [c["key"] for c in body["changes"]] == ["ui.theme"]
    assert body["changes"][0]["value"] == "dark" and body["changes"][0]["changed_at"] > 0

    # The directory goes away with its revision.
    provider.configure(config={k: v for k, v in CONFIG.items() if k != "directory_revision"}
                       | {"revision": "r2"}, etag="r2")
    mark = core.mark()
    assert core.call("prov.sync")["ok"]
    assert core.wait_event("directory.changed", since=mark) == {"ev": "directory.changed"}
    assert core.call("directory.get")["error"] == "no_directory"
    assert not os.path.exists(os.path.join(core.options["data_dir"], "prov/directory.json"))


def test_pairing_rules(provider, core_factory):
    provider.configure(pairing_poll_interval=0)
    core = core_factory(ca_file=provider.ca_file)
    assert core.call("prov.start", url=provider.https_url)["ok"]
    first = core.wait_event("prov.pairing")

    # poll_interval 0 gives 2 seconds between polls
    polls = []
    deadline = time.monotonic() + 9
    while time.monotonic() < deadline:
        polls = [r for r in provider.requests() if r["path"].startswith("/v1/pairing/")]
        if len(polls) >= 2:
            break
        time.sleep(0.05)
    assert len(polls) >= 2
    assert 1.7 < polls[1]["t"] - polls[0]["t"] < 4.5

    # A restart resumes the stored pairing without creating another.
    core.restart()
    assert core.call("prov.start", url=provider.https_url)["ok"]
    again = core.wait_event("prov.pairing")
    assert again["code"] == first["code"] and 590 <= again["expires_in"] <= 600
    assert len(provider.requests("/v1/pairing")) == 1

    # 60 seconds left is not enough: a new pairing.
    path = os.path.join(core.options["data_dir"], "prov/pairing.json")
    core.stop()
    with open(path) as f:
        p = json.load(f)
    p["expires_at"] = int(time.time()) + 60
    with open(path, "w") as f:
        json.dump(p, f)
    core.restart()
    assert core.call("prov.start", url=provider.https_url)["ok"]
    assert core.wait_event("prov.pairing")["code"] != first["code"]
    assert len(provider.requests("/v1/pairing")) == 2

    # A pairing the service forgot (410): a new code.
    provider.script("GET", path_re=r"/v1/pairing/.*", status=410, times=1)
    mark = core.mark()
    assert core.wait_event("prov.pairing", since=mark, timeout=6)["code"]
    assert len(provider.requests("/v1/pairing")) == 3


def test_claim_answered_409_keeps_polling_then_enrols(provider, core_factory):
    provider.configure(config=CONFIG)
    core = core_factory(ca_file=provider.ca_file)
    assert core.call("prov.start", url=provider.https_url)["ok"]
    code = core.wait_event("prov.pairing")["code"]
    provider.script("POST", "/v1/enroll", status=409, json_body={"error": {"code": "busy"}},
                    times=1)
    provider.claim(code)
    err = core.wait_event("prov.error")
    assert err == {"ev": "prov.error", "op": "enroll", "status": 409, "code": "busy"}
    active = core.wait_event("prov.state", lambda e: e["state"] == "active", timeout=8)
    assert active["device_id"]
    assert len(provider.requests("/v1/pairing")) == 1


def test_stop_keeps_identity_and_a_new_url_pairs_again(provider, core_factory):
    provider.configure(config=CONFIG)
    core = core_factory(ca_file=provider.ca_file)
    activate(provider, core)
    core.wait_event("prov.config")

    assert core.call("prov.stop")["ok"]
    assert core.call("prov.status")["data"]["state"] == "off"
    assert core.call("prov.sync")["error"] == "not_active"

    # Same URL: active at once, no pairing.
    mark = core.mark()
    assert core.call("prov.start", url=provider.https_url)["ok"]
    core.wait_event("prov.state", lambda e: e["state"] == "active", since=mark)
    assert len(provider.requests("/v1/pairing")) == 1

    # Another URL: the accounts go, the identity file stays but does not
    # match, so pairing starts.
    mark = core.mark()
    other = provider.https_url.replace("127.0.0.1", "localhost")
    assert core.call("prov.start", url=other)["ok"]
    core.wait_event("prov.pairing", since=mark)
    assert "orkiv: account prov:l1 removed" in core.logs(mark)
    assert "prov:l1" not in core.accounts()
    ident = os.path.join(core.options["data_dir"], "prov/identity.json")
    assert os.path.exists(ident)

    # Reset forgets it.
    mark = core.mark()
    assert core.call("prov.reset")["ok"]
    core.wait_event("prov.pairing", since=mark)
    assert not os.path.exists(ident)
