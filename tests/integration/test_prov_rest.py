"""The provider REST client as the core uses it: TLS verification, and a
table of bad answers to the configuration fetch that must each end in one
clear "prov.error" with nothing saved half-written."""
import json
import os

import pytest

from harness.certs import CertAuthority
from harness.provider import ProviderFake

CONFIG = {"revision": "r1", "accounts": [{"line_id": "l1", "username": "alice",
                                          "domain": "orkiv.test", "password": "pw"}]}


def test_tls_refuses_wrong_host_and_wrong_ca_accepts_right_one(tmp_path, provider, core_factory):
    provider.configure(config=CONFIG)

    # A certificate for another host, from the CA the core trusts.
    elsewhere = ProviderFake(tmp_path, hosts=("other.invalid",), name="elsewhere")
    try:
        elsewhere.configure(config=CONFIG)
        core = core_factory("wrong-host", ca_file=elsewhere.ca_file)
        assert core.call("prov.start", url=elsewhere.https_url)["ok"]
        err = core.wait_event("prov.error")
        assert err["op"] == "pairing" and "message" in err and "status" not in err
        assert elsewhere.requests() == []
    finally:
        elsewhere.stop()

    # The right host, but the core trusts another CA.
    other = CertAuthority(tmp_path, name="Other CA")
    core = core_factory("wrong-ca", ca_file=other.ca_cert)
    assert core.call("prov.start", url=provider.https_url)["ok"]
    err = core.wait_event("prov.error")
    assert err["op"] == "pairing" and "message" in err
    assert provider.requests() == []

    # No CA at all: said once in the log, and https fails.
    core = core_factory("no-ca")
    assert any("no CA file set" in m for m in core.logs())
    assert core.call("prov.start", url=provider.https_url)["ok"]
    assert core.wait_event("prov.error")["op"] == "pairing"
    assert provider.requests() == []

    # The right CA and host: the pairing is created.
    core = core_factory("right", ca_file=provider.ca_file)
    assert core.call("prov.start", url=provider.https_url)["ok"]
    assert core.wait_event("prov.pairing")["code"]
    assert len(provider.requests("/v1/pairing")) == 1


BIG_HEADERS = "HTTP/1.1 200 OK\r\nX-Filler: " + "a" * 70000 + "\r\n\r\n{}"

# (name, script arguments, expected members of "prov.error")
BAD_ANSWERS = [
    ("non-JSON body", dict(status=200, body="<html>oops</html>"), {"status": 200}),
    ("wrong types", dict(status=200, json_body={"revision": "r9", "accounts": "alice"}),
     {"status": 200, "code": "invalid_config"}),
    ("account not an object", dict(status=200, json_body={"revision": "r9", "accounts": [1]}),
     {"status": 200, "code": "invalid_config"}),
    ("top-level array", dict(status=200, body="[1,2]"), {"status": 200}),
    ("empty 200", dict(status=200, body=""), {"status": 200}),
    ("redirect", dict(status=302, body="", headers={"Location": "https://evil.invalid/"}),
     {"status": 302}),
    ("rate limited", dict(status=429, json_body={"error": {"code": "slow_down"}}),
     {"status": 429, "code": "slow_down"}),
    ("server error", dict(status=503, body=""), {"status": 503}),
    ("non-revoking 401", dict(status=401, json_body={"error": {"code": "expired"}}),
     {"status": 401, "code": "expired"}),
    ("truncated body", dict(raw="HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Content-Length: 500\r\n\r\n{\"revision\": \"r9\", \"acc"),
     {"message": "Bad message"}),
    ("huge headers", dict(raw=BIG_HEADERS), {"message": "Value too large for defined data type"}),
    ("body over the cap", dict(raw="HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\n{"),
     {"message": "File too large"}),
    ("slow server", dict(status=200, json_body={"revision": "r9"}, delay_ms=2500),
     {"message": "Connection timed out"}),
]


def test_bad_answers_give_one_clear_error_and_keep_the_stored_config(provider, core_factory):
    provider.configure(config=CONFIG, etag="r1")
    core = core_factory(ca_file=provider.ca_file, http_timeout_ms=1000)
    assert core.call("prov.start", url=provider.https_url)["ok"]
    code = core.wait_event("prov.pairing")["code"]
    provider.claim(code)
    core.wait_event("prov.config")
    path = os.path.join(core.options["data_dir"], "prov", "config.json")
    with open(path, "rb") as f:
        stored = f.read()

    for name, script, expected in BAD_ANSWERS:
        provider.script("GET", "/v1/config", times=1, **script)
        mark = core.mark()
        assert core.call("prov.sync")["ok"], name
        err = core.wait_event("prov.error", since=mark, timeout=10)
        assert err == {"ev": "prov.error", "op": "config", **expected}, name
        assert not core.named("prov.config", mark), name
        with open(path, "rb") as f:
            assert f.read() == stored, name
        assert not [p for p in os.listdir(os.path.dirname(path)) if p.endswith(".tmp")], name
        assert core.call("prov.status")["data"]["state"] == "active", name

    # still healthy: the next good answer applies
    mark = core.mark()
    assert core.call("prov.sync")["ok"]
    assert core.wait_event("prov.config", since=mark)["revision"] == "r1"


def test_pairing_id_from_the_service_stays_one_path_segment(provider, core_factory):
    provider.configure()
    provider.script("POST", "/v1/pairing", status=201, times=1,
                    json_body={"pairing_id": "../config?x=1#f", "code": "123456"})
    core = core_factory(ca_file=provider.ca_file)
    assert core.call("prov.start", url=provider.https_url)["ok"]
    core.wait_event("prov.pairing")
    provider.script("GET", path_re=r"/v1/pairing/.*", status=200,
                    json_body={"status": "pending", "poll_interval": 1})
    polls = []
    import time
    deadline = time.monotonic() + 5
    while not polls and time.monotonic() < deadline:
        polls = [r for r in provider.requests() if r["path"].startswith("/v1/pairing/")]
        time.sleep(0.1)
    assert polls
    assert polls[0]["raw_path"] == "/v1/pairing/..%2Fconfig%3Fx%3D1%23f"
    assert polls[0]["query"] == ""
    assert provider.requests("/v1/config") == []
