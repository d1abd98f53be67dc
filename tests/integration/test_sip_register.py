"""The SIP layer's user agent registers with Kamailio: password and stored
HA1, MD5 and SHA-256 challenges, UDP and TCP, a preset Call-ID, and no
burst of REGISTERs for a wrong password."""
import hashlib
import re

import pytest

from harness.kamailio import DOMAIN, Kamailio
from sipua_tool import SipUa


def ha1(alg, user="alice", password="alice-secret"):
    h = hashlib.sha256 if alg == "sha-256" else hashlib.md5
    return f"ha1:{alg}:" + h(f"{user}:{DOMAIN}:{password}".encode()).hexdigest()


@pytest.fixture
def sha256_kamailio(tmp_path):
    k = Kamailio(tmp_path, "sha256", algorithm="SHA-256")
    try:
        yield k
    finally:
        k.stop()


def register_ok(server, password, transport="udp", user="alice"):
    aor = f"<sip:{user}@{DOMAIN}" + (f";transport={transport}>" if transport != "udp" else ">")
    with SipUa("--aor", aor, "--proxy", server.uri, "--password", password) as ua:
        ev = ua.wait(lambda e: e["event"] in ("register_ok", "register_fail"))
        return ev


@pytest.mark.parametrize("transport", ["udp", "tcp"])
def test_password_and_ha1_register_with_md5(kamailio, transport):
    primary, _ = kamailio
    for password in ("alice-secret", ha1("md5")):
        ev = register_ok(primary, password, transport)
        assert ev["event"] == "register_ok", (password, ev, primary.log_text()[-1500:])
        assert ev["text"] == "200 OK"


def test_password_and_ha1_register_with_sha256(sha256_kamailio):
    for password in ("alice-secret", ha1("sha-256")):
        ev = register_ok(sha256_kamailio, password)
        assert ev["event"] == "register_ok", (password, ev, sha256_kamailio.log_text()[-1500:])
    # an MD5 HA1 cannot answer a SHA-256 challenge: refused, nothing sent
    ev = register_ok(sha256_kamailio, ha1("md5"))
    assert ev["event"] == "register_fail"


def test_wrong_password_fails_once_and_waits(kamailio):
    primary, _ = kamailio
    with SipUa("--aor", f"<sip:alice@{DOMAIN}>", "--proxy", primary.uri,
               "--password", "wrong", "--failwait", "60000") as ua:
        ev = ua.event("register_fail")
        assert ev["text"].startswith("401")
        with pytest.raises(TimeoutError):
            ua.event("register_fail", timeout=2)
    sent = [line for line in primary.log_text().splitlines()
            if "request REGISTER" in line]
    assert len(sent) == 2, sent


def test_preset_callid_continues_its_cseq(kamailio):
    primary, _ = kamailio
    callid = "0123456789abcdef0123456789abcdef-00c0ffee"
    firsts = []
    for _ in range(2):
        with SipUa("--aor", f"<sip:alice@{DOMAIN}>", "--proxy", primary.uri,
                   "--password", "alice-secret", "--callid", callid) as ua:
            ua.event("register_ok")
            st = ua.status()
            assert st["callid"] == callid
            first = st["cseq"]
            firsts.append(first)
            ua.send("refresh")
            ua.event("register_ok")
            assert ua.status()["cseq"] == first + 1  # cached nonce: one REGISTER
    # the second run starts at or above the first run's start
    assert firsts[1] >= firsts[0]


def bindings(server):
    """Contacts Kamailio holds for alice, other than the probe's own."""
    from harness.sip import SipClient
    with SipClient() as c:
        resp = c.register(server.address, "alice", "alice-secret", DOMAIN)
        assert resp is not None and resp.status == 200
        contacts = [one for v in resp.all("contact") for one in re.split(r",\s*(?=<)", v)]
        return [v for v in contacts if "transport=udp" not in v]


@pytest.mark.parametrize("keep", [False, True])
def test_release_unregisters_unless_kept(kamailio, keep):
    primary, _ = kamailio
    args = ["--aor", f"<sip:alice@{DOMAIN}>", "--proxy", primary.uri, "--password", "alice-secret"]
    with SipUa(*args, *(["--keep"] if keep else [])) as ua:
        ua.event("register_ok")
        assert len(bindings(primary)) == 1
    assert ua.proc.returncode == 0
    assert len(bindings(primary)) == (1 if keep else 0)


def test_push_parameters_in_contact(kamailio):
    primary, _ = kamailio
    params = "pn-provider=fcm;pn-prid=tok-1:abc;pn-param=proj.x;pn-silent=1"
    with SipUa("--aor", f"<sip:alice@{DOMAIN}>", "--proxy", primary.uri,
               "--password", "alice-secret", "--contact-params", params) as ua:
        ua.event("register_ok")
        contacts = bindings(primary)
        assert len(contacts) == 1
        assert f";{params}>" in contacts[0], contacts
