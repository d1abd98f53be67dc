"""Provisioning against the provider fake over HTTPS: pairing, enrolment,
activation, restart, conditional configuration fetches, account changes and
revocation."""
import json
import os
import re

import pytest

DEVICE = {"hostname": "pc-12", "os": "Debian 12", "os_user": "ana", "app_version": "0.1.92",
          "platform": "linux"}


def account(line, user, **extra):
    a = {"line_id": line, "username": user, "domain": "orkiv.test", "ha1": "0" * 32,
         "proxy": "sip:127.0.0.1:5060;lr", "transport": "udp"}
    a.update(extra)
    return a


CONFIG1 = {"revision": "r1", "accounts": [account("l1", "alice")], "poll_interval": 900,
           "calls_seq": 7, "contacts_seq": 3, "chat_seq": 1, "notices_seq": 2,
           "settings": {"ui.theme": {"v": "dark", "lock": True}}}


def registry_changes(core, since):
    """What the account registry logged of adding and removing accounts."""
    return [m for m in core.logs(since)
            if re.match(r"orkiv: account \S+ (added|removed)|prov: account .*binding kept", m)]


def data_file(core, name):
    return os.path.join(core.options["data_dir"], name)


def read_json(core, name):
    with open(data_file(core, name)) as f:
        return json.load(f)


def pair_and_activate(provider, core):
    assert core.call("prov.start", url=provider.https_url + "///", device=DEVICE)["ok"]
    pairing = core.wait_event("prov.pairing")
    provider.claim(pairing["code"])
    core.wait_event("prov.state", lambda e: e["state"] == "active", timeout=10)
    return pairing


def test_new_phone_pairs_enrols_activates_and_resumes(provider, core_factory):
    provider.configure(config=CONFIG1, etag="r1")
    core = core_factory(ca_file=provider.ca_file)

    assert core.call("prov.start", url=provider.https_url + "///", device=DEVICE)["ok"]
    pairing = core.wait_event("prov.pairing")
    assert pairing["expires_in"] == 600 and pairing["signin"] is True
    assert read_json(core, "prov/pairing.json")["code"] == pairing["code"]
    assert core.call("prov.status")["data"]["code"] == pairing["code"]

    provider.claim(pairing["code"])
    core.wait_event("prov.state", lambda e: e["state"] == "enrolling")
    active = core.wait_event("prov.state", lambda e: e["state"] == "active")
    cfg = core.wait_event("prov.config")
    assert cfg == {"ev": "prov.config", "revision": "r1", "accounts": 1}

    ident = read_json(core, "prov/identity.json")
    assert ident["base_url"] == provider.https_url
    assert ident["device_id"] == active["device_id"] and ident["device_secret"]
    assert ident["endpoint_id"] == "ep-1"
    assert not os.path.exists(data_file(core, "prov/pairing.json"))
    assert read_json(core, "prov/config.json") == CONFIG1

    # What went over the wire: the device object, no authorization before
    # enrolment, the device's bearer after it, one slash between base and path.
    pair_req = provider.requests("/v1/pairing")[0]
    assert json.loads(pair_req["body"]) == {"device": DEVICE}
    assert "Authorization" not in pair_req["headers"]
    enrol = provider.requests("/v1/enroll")[0]
    assert json.loads(enrol["body"]) == {"pairing_id": provider.state()["last_pairing"],
                                         "device": DEVICE}
    conf = provider.requests("/v1/config")[0]
    assert conf["headers"]["Authorization"] == \
        f'Bearer {ident["device_id"]}.{ident["device_secret"]}'
    assert conf["headers"]["User-Agent"] == "Orvane Kiv/0.1.92"
    assert conf["headers"]["Accept"] == "application/json"
    assert conf["headers"]["Content-Length"] == "0"
    assert "Content-Type" not in conf["headers"] and "If-None-Match" not in conf["headers"]

    # The configuration reached the cloud modules' hand-over with its counters.
    logs = "\n".join(core.logs())
    assert "prov: cloud calls_seq 7" in logs and "prov: cloud notices_seq 2" in logs
    assert "orkiv: account prov:l1 added (sip:alice@orkiv.test)" in logs
    assert list(core.accounts()) == ["prov:l1"]
    settings = core.named("settings.changed")[-1]["settings"]
    assert settings["ui.theme"]["v"] == "dark" and settings["ui.theme"]["src"] == "provisioned"

    # A restart resumes active without pairing again and fetches by revision:
    # the 304 re-applies the stored configuration.
    provider.clear_requests()
    core.restart()
    assert core.call("prov.start", url=provider.https_url, device=DEVICE)["ok"]
    again = core.wait_event("prov.state", lambda e: e["state"] == "active")
    assert again["device_id"] == active["device_id"]
    # the stored configuration, then the 304 applies it once more
    assert [e["revision"] for e in core.wait_count("prov.config", 2)] == ["r1", "r1"]
    conf = provider.requests("/v1/config")
    assert conf and conf[0]["headers"]["If-None-Match"] == '"r1"'
    assert provider.requests("/v1/pairing") == []


def test_second_fetch_304_and_changed_config(provider, core_factory):
    provider.configure(config=CONFIG1, etag="r1")
    core = core_factory(ca_file=provider.ca_file)
    pair_and_activate(provider, core)
    core.wait_event("prov.config")

    # Unchanged: 304, applied again, nothing added or removed.
    mark = core.mark()
    assert core.call("prov.sync")["ok"]
    assert core.wait_event("prov.config", since=mark) == {
        "ev": "prov.config", "revision": "r1", "accounts": 1}
    assert provider.requests("/v1/config")[-1]["headers"]["If-None-Match"] == '"r1"'
    assert registry_changes(core, mark) == []

    # Changed: l1 leaves, l2 and l3 come; the counters move.
    config2 = dict(CONFIG1, revision="r2", calls_seq=8,
                   accounts=[account("l2", "bob"), account("l3", "carol", transport="TLS",
                                                            proxy="sip:10.0.0.1;lr")])
    provider.configure(config=config2, etag="r2")
    mark = core.mark()
    assert core.call("prov.sync")["ok"]
    ev = core.wait_event("prov.config", since=mark)
    assert ev == {"ev": "prov.config", "revision": "r2", "accounts": 2}
    logs = "\n".join(core.logs(mark))
    assert "orkiv: account prov:l1 removed" in logs
    assert "orkiv: account prov:l2 added" in logs and "orkiv: account prov:l3 added" in logs
    assert sorted(core.accounts()) == ["prov:l2", "prov:l3"]
    assert "prov: cloud calls_seq 8" in logs
    assert core.call("prov.status")["data"]["accounts"] == 2
    assert core.call("prov.status")["data"]["revision"] == "r2"

    # Only a display name changes: that account is removed and added again,
    # keeping its binding (same proxy); the other one is left alone.
    config3 = dict(config2, revision="r3",
                   accounts=[account("l2", "bob", display_name="Bob B."), config2["accounts"][1]])
    provider.configure(config=config3, etag="r3")
    mark = core.mark()
    assert core.call("prov.sync")["ok"]
    assert core.wait_event("prov.config", since=mark)["accounts"] == 2
    assert registry_changes(core, mark) == ["prov: account prov:l2: binding kept",
                                            "orkiv: account prov:l2 removed",
                                            "orkiv: account prov:l2 added (sip:bob@orkiv.test)"]
    assert core.accounts()["prov:l2"]["display_name"] == "Bob B."


def test_device_replaced_revokes_and_pairs_again(provider, core_factory):
    provider.configure(config=CONFIG1, etag="r1",
                       directory={"name": "Acme", "revision": "d1",
                                  "entries": [{"name": "Desk", "number": "100"}]})
    core = core_factory(ca_file=provider.ca_file)
    pair_and_activate(provider, core)
    core.wait_event("prov.config")

    mark = core.mark()
    provider.revoke_all("device_replaced")
    r = core.call("prov.sync")
    # the call history's first fetch may meet the revocation before the sync
    assert r["ok"] or r.get("error") == "not_active", r
    assert core.wait_event("prov.revoked", since=mark) == {
        "ev": "prov.revoked", "reason": "device_replaced"}
    core.wait_event("prov.state", lambda e: e["state"] == "pairing", since=mark)
    new_code = core.wait_event("prov.pairing", since=mark)["code"]
    assert new_code

    for name in ("prov/identity.json", "prov/config.json", "prov/directory.json"):
        assert not os.path.exists(data_file(core, name)), name
    status = core.call("prov.status")["data"]
    assert status["state"] == "pairing" and "device_id" not in status
    assert status["accounts"] == 0
    # nothing after the revocation claims the old identity still works
    revoked_at = core.events.index(core.named("prov.revoked", mark)[0])
    assert not core.named("prov.config", revoked_at)
    assert not core.named("directory.changed", revoked_at)


def test_activation_key_errors_and_success(provider, core_factory):
    provider.configure(config=CONFIG1)
    core = core_factory(ca_file=provider.ca_file)
    assert core.call("prov.enroll", token="KEY-1234")["error"] == "not_started"
    assert core.call("prov.start", url=provider.https_url)["ok"]
    core.wait_event("prov.pairing")

    for bad in ("", "x" * 33, 'a"b', "a\\b", None):
        r = core.call("prov.enroll", **({} if bad is None else {"token": bad}))
        assert r["error"] == "invalid", bad

    mark = core.mark()
    assert core.call("prov.enroll", token="WRONG")["ok"]
    err = core.wait_event("prov.error", since=mark)
    assert err == {"ev": "prov.error", "op": "enroll", "status": 403, "code": "invalid_token"}
    # back to pairing, resuming the code from the file
    core.wait_event("prov.state", lambda e: e["state"] == "pairing", since=mark)

    mark = core.mark()
    assert core.call("prov.enroll", token="KEY-1234")["ok"]
    core.wait_event("prov.state", lambda e: e["state"] == "active", since=mark)
    r = core.call("prov.enroll", token="KEY-1234")
    assert r["error"] == "already_enrolled"


@pytest.mark.parametrize("url", ["ftp://127.0.0.1/x", "http://127.0.0.2/x", "http://example.com/",
                                 "https://a b/", "", "https://h/" + "x" * 250])
def test_start_refuses_bad_urls(core_factory, url):
    core = core_factory()
    assert core.call("prov.start", url=url)["error"] == "invalid_url"


def test_language_header(provider, core_factory):
    provider.configure(config=CONFIG1)
    core = core_factory(ca_file=provider.ca_file)
    assert core.call("prov.language", language="f")["error"] == "invalid"
    assert core.call("prov.language", language="fr-CA")["ok"]
    assert core.call("prov.start", url=provider.https_url)["ok"]
    core.wait_event("prov.pairing")
    assert provider.requests("/v1/pairing")[0]["headers"]["Accept-Language"] == "fr-CA"
