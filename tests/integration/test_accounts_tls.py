"""An account of the core registers over TLS with a Kamailio TLS listener:
the server is verified against the core's CA file and the server's name;
another CA or a certificate for another host is refused in the handshake."""
import pytest

from core_phone import CorePhone, account
from harness.certs import CertAuthority
from harness.kamailio import Kamailio


@pytest.fixture
def tls_setup(tmp_path):
    ca = CertAuthority(tmp_path)
    other_ca = CertAuthority(tmp_path, name="Other Test CA")
    wrong_key, wrong_cert = ca.issue("wronghost", ("other.example",))
    started = []
    try:
        started.append(Kamailio(tmp_path, "tls", tls_cert=ca.server_cert, tls_key=ca.server_key))
        started.append(Kamailio(tmp_path, "tlswrong", tls_cert=wrong_cert, tls_key=wrong_key))
        yield ca, other_ca, started[0], started[1]
    finally:
        for k in started:
            k.stop()


def register(tmp_path, name, server, cafile):
    with CorePhone(tmp_path / name, options={"ca_file": cafile}) as ph:
        r = ph.call("account.add", account=account(
            server=f"sip:127.0.0.1:{server.tls_port}", transport="tls"))
        assert r["ok"], r
        ev = ph.wait(lambda e: e["ev"] == "account.state" and e["state"] in ("registered",
                                                                             "failed"))
        return ev, ph.accounts()["alice"]


def test_tls_registration_verifies_ca_and_host(tls_setup, tmp_path):
    ca, other_ca, good, wrong_host = tls_setup
    ev, rec = register(tmp_path, "good", good, ca.ca_cert)
    assert ev["state"] == "registered", (ev, good.log_text()[-2000:])
    assert rec["registered"]
    assert "request REGISTER" in good.log_text()

    for name, server, cafile in (("otherca", good, other_ca.ca_cert),
                                 ("wronghost", wrong_host, ca.ca_cert)):
        before = server.log_text().count("request REGISTER")
        ev, rec = register(tmp_path, name, server, cafile)
        assert ev["state"] == "failed", (name, ev)
        assert not rec["registered"]
        # refused in the handshake: no REGISTER reached the server
        assert server.log_text().count("request REGISTER") == before
