"""Provisioned accounts in the real account registry: a new phone pairs,
enrols and registers its configured account on Kamailio with the HA1; a
changed configuration re-adds the account keeping its binding when the
proxy stays, and un-REGISTERs an account that leaves; failed
registrations are retried on the fast schedule, which "accounts.retry",
"net.changed" and "push.wake" restart or prod."""
import hashlib
import time

from core_phone import SipTap
from harness.kamailio import DOMAIN
from harness.procs import on_free_port
from harness.sip import notify


def md5_ha1(user, password):
    return hashlib.md5(f"{user}:{DOMAIN}:{password}".encode()).hexdigest()


def prov_account(line_id, user, proxy, **extra):
    acc = {"line_id": line_id, "username": user, "domain": DOMAIN,
           "ha1": md5_ha1(user, f"{user}-secret"), "transport": "udp", "proxy": proxy}
    acc.update(extra)
    return acc


def activate(provider, core):
    assert core.call("prov.start", url=provider.https_url)["ok"]
    ev = core.wait_event("prov.pairing")
    provider.claim(ev["code"])
    core.wait_event("prov.state", lambda e: e["state"] == "enrolling")
    core.wait_event("prov.state", lambda e: e["state"] == "active")


def registered(core, account, since=0):
    return core.state(account, "registered", start=since)


def unregisters(tap):
    return [m for m in tap.requests("REGISTER") if m.expires == 0]


def wait_for(cond, timeout=5):
    deadline = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def test_new_phone_registers_its_account_and_follows_changes(kamailio, provider, core_factory):
    primary, _ = kamailio
    with SipTap(primary) as tap:
        alice = prov_account("a1", "alice", tap.uri, display_name="Alice")
        provider.configure(config={"revision": "r1", "accounts": [alice]}, etag="r1")
        core, sip_port = on_free_port(lambda port, attempt: core_factory(
            f"core{attempt}", ca_file=provider.ca_file, sip_listen=f"127.0.0.1:{port}", transports="udp"))
        activate(provider, core)

        # The HA1 authenticates: no password ever reached the core.
        registered(core, "prov:a1")
        a = core.accounts()["prov:a1"]
        assert a["aor"] == f"sip:alice@{DOMAIN}" and a["registered"] is True
        assert a["display_name"] == "Alice"
        auth = [m.header("Authorization") for m in tap.requests("REGISTER")]
        assert any(h and 'username="alice"' in h for h in auth)
        assert core.call("prov.status")["data"]["accounts"] == 1

        # check-sync from the account's server is taken, from elsewhere refused
        mark = core.mark()
        assert notify(sip_port, "127.0.0.2", "check-sync").status == 403
        assert notify(sip_port, "127.0.0.1", "check-sync").status == 200
        assert core.wait_event("prov.check_sync", since=mark)["account"] == "prov:a1"

        # Same proxy, new display name: re-added, the binding stays.
        provider.configure(config={"revision": "r2", "accounts": [
            dict(alice, display_name="Alice B")]}, etag="r2")
        mark = core.mark()
        assert core.call("prov.sync")["ok"]
        registered(core, "prov:a1", since=mark)
        assert core.accounts()["prov:a1"]["display_name"] == "Alice B"
        assert unregisters(tap) == []

        # A configuration without the account removes it with an un-REGISTER.
        provider.configure(config={"revision": "r3", "accounts": []}, etag="r3")
        mark = core.mark()
        assert core.call("prov.sync")["ok"]
        core.wait_event("prov.config", lambda e: e["accounts"] == 0, since=mark)
        assert "prov:a1" not in core.accounts()
        assert wait_for(lambda: unregisters(tap))


def test_a_new_proxy_or_address_unregisters_the_old_binding(kamailio, provider, core_factory):
    primary, _ = kamailio
    with SipTap(primary) as tap1, SipTap(primary) as tap2:
        alice = prov_account("a1", "alice", tap1.uri)
        provider.configure(config={"revision": "r1", "accounts": [alice]}, etag="r1")
        core = core_factory(ca_file=provider.ca_file, transports="udp")
        activate(provider, core)
        registered(core, "prov:a1")

        provider.configure(config={"revision": "r2", "accounts": [
            dict(alice, proxy=tap2.uri)]}, etag="r2")
        mark = core.mark()
        assert core.call("prov.sync")["ok"]
        registered(core, "prov:a1", since=mark)
        assert wait_for(lambda: unregisters(tap1))
        assert tap2.requests("REGISTER") and unregisters(tap2) == []

        # Same line and proxy, another user: alice's binding must not stay.
        provider.configure(config={"revision": "r3", "accounts": [
            prov_account("a1", "carol", tap2.uri)]}, etag="r3")
        mark = core.mark()
        assert core.call("prov.sync")["ok"]
        registered(core, "prov:a1", since=mark)
        assert core.accounts()["prov:a1"]["aor"] == f"sip:carol@{DOMAIN}"
        assert wait_for(lambda: [m for m in unregisters(tap2)
                                 if "sip:alice@" in (m.header("To") or "")])


def test_failed_registration_is_retried_and_restarted(kamailio, provider, core_factory):
    primary, _ = kamailio
    bad = prov_account("b1", "bob", primary.uri, ha1=md5_ha1("bob", "wrong"))
    provider.configure(config={"revision": "r1", "accounts": [bad]}, etag="r1")
    core = core_factory(ca_file=provider.ca_file, transports="udp")
    activate(provider, core)

    def retries(since):
        return [e["in"] for e in core.named("account.retry", since)
                if e["account"] == "prov:b1"]

    first = core.wait_event("account.retry", timeout=10)
    assert first == {"ev": "account.retry", "account": "prov:b1", "in": 2}

    # Each restart starts the schedule over and retries at once: the next
    # failure is again two seconds away (without the restart it is five).
    for cmd in ("accounts.retry", "net.changed"):
        mark = core.mark()
        assert core.call(cmd)["ok"]
        core.wait_event("account.retry", lambda e: e["account"] == "prov:b1", since=mark)
        assert retries(mark)[0] == 2, (cmd, retries(mark))

    # A registered account is left alone by "accounts.retry".
    good = prov_account("a1", "alice", primary.uri)
    provider.configure(config={"revision": "r2", "accounts": [good]}, etag="r2")
    mark = core.mark()
    assert core.call("prov.sync")["ok"]
    registered(core, "prov:a1", since=mark)
    mark = core.mark()
    assert core.call("accounts.retry")["ok"]
    time.sleep(0.5)
    assert core.named("account.state", mark) == [] and core.named("account.retry", mark) == []


def test_push_wake_looks_for_a_new_configuration(provider, core_factory):
    provider.configure(config={"revision": "r1", "accounts": []}, etag="r1")
    core = core_factory(ca_file=provider.ca_file)

    # Not active yet: a wake changes nothing in provisioning.
    assert core.call("push.wake")["error"] == "not_active"
    activate(provider, core)
    core.wait_event("prov.config")
    fetches = len(provider.requests("/v1/config"))

    mark = core.mark()
    assert core.call("push.wake")["error"] == "not_active"
    assert wait_for(lambda: len(provider.requests("/v1/config")) == fetches + 1)
    assert any("prov: woken by a push: fetch" in m for m in core.logs(mark))
