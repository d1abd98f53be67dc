"""check-sync NOTIFYs from the account's server: fetch at once, then at most
once in ten seconds; NOTIFYs from elsewhere are refused."""
import time

from harness.procs import on_free_port
from harness.sip import notify


def test_check_sync_fetch_delayed_coalesced_and_foreign(provider, core_factory):
    config = {"revision": "r1", "accounts": [
        {"line_id": "l1", "username": "alice", "domain": "orkiv.test", "password": "pw",
         "proxy": "sip:127.0.0.1:5099;lr"}]}
    provider.configure(config=config, etag="r1")
    core, sip_port = on_free_port(lambda port, attempt: core_factory(
        f"core{attempt}", ca_file=provider.ca_file, sip_listen=f"127.0.0.1:{port}", transports="udp"))
    assert core.call("prov.start", url=provider.https_url)["ok"]
    provider.claim(core.wait_event("prov.pairing")["code"])
    core.wait_event("prov.config")
    fetches = len(provider.requests("/v1/config"))

    # A stranger's NOTIFY: 403, nothing else happens.
    mark = core.mark()
    resp = notify(sip_port, "127.0.0.2", "check-sync")
    assert resp is not None and resp.status == 403 and resp.reason == "Forbidden"

    resp = notify(sip_port, "127.0.0.1", "check-sync;reboot=false")
    assert resp is not None and resp.status == 200
    ev = core.wait_event("prov.check_sync", since=mark)
    assert ev == {"ev": "prov.check_sync", "account": "prov:l1", "action": "fetch"}
    deadline = time.monotonic() + 5
    while len(provider.requests("/v1/config")) == fetches and time.monotonic() < deadline:
        time.sleep(0.05)
    assert len(provider.requests("/v1/config")) == fetches + 1

    mark = core.mark()
    assert notify(sip_port, "127.0.0.1", "check-sync").status == 200
    assert core.wait_event("prov.check_sync", since=mark)["action"] == "delayed"

    mark = core.mark()
    assert notify(sip_port, "127.0.0.1", "CHECK-SYNC").status == 200
    assert core.wait_event("prov.check_sync", since=mark)["action"] == "coalesced"

    # Not ours: another event package, and a NOTIFY for an unknown user.
    mark = core.mark()
    notify(sip_port, "127.0.0.1", "check-syncs", timeout=0.5)
    notify(sip_port, "127.0.0.1", "check-sync", user="mallory", timeout=0.5)
    time.sleep(0.2)
    assert core.named("prov.check_sync", mark) == []
    assert len(core.named("prov.check_sync")) == 3
    assert len(provider.requests("/v1/config")) == fetches + 1
