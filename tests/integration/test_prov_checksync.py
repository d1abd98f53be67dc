"""check-sync NOTIFYs from the account's server: fetch at once, then at most
once in ten seconds; NOTIFYs from elsewhere are refused."""
import secrets
import socket
import time

from harness.procs import free_port
from harness.sip import Response


def notify(core_port, src_ip, event, user="alice", timeout=2.0):
    """Sends one NOTIFY from src_ip and returns the final response."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((src_ip, 0))
        port = s.getsockname()[1]
        lines = [
            f"NOTIFY sip:{user}@127.0.0.1:{core_port} SIP/2.0",
            f"Via: SIP/2.0/UDP {src_ip}:{port};branch=z9hG4bK{secrets.token_hex(8)};rport",
            "Max-Forwards: 70",
            f"From: <sip:orkiv.test>;tag={secrets.token_hex(4)}",
            f"To: <sip:{user}@orkiv.test>",
            f"Call-ID: {secrets.token_hex(8)}",
            "CSeq: 1 NOTIFY",
            f"Event: {event}",
            "Content-Length: 0", "", ""]
        s.sendto("\r\n".join(lines).encode(), ("127.0.0.1", core_port))
        s.settimeout(timeout)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                data, _ = s.recvfrom(65535)
            except socket.timeout:
                return None
            resp = Response(data)
            if resp.status >= 200:
                return resp
    return None


def test_check_sync_fetch_delayed_coalesced_and_foreign(provider, core_factory):
    config = {"revision": "r1", "accounts": [
        {"line_id": "l1", "username": "alice", "domain": "orkiv.test", "password": "pw",
         "proxy": "sip:127.0.0.1:5099;lr"}]}
    provider.configure(config=config, etag="r1")
    sip_port = free_port()
    core = core_factory(ca_file=provider.ca_file, sip_listen=f"127.0.0.1:{sip_port}",
                        transports="udp")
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
