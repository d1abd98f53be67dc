"""SIP over TLS to Kamailio: the server is verified against the CA file and
its name; another CA or a certificate for another host is refused."""
import pytest

from harness.certs import CertAuthority
from harness.kamailio import DOMAIN, Kamailio
from sipua_tool import SipUa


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


def register(server, cafile, *extra):
    with SipUa("--aor", f"<sip:alice@{DOMAIN};transport=tls>",
               "--proxy", f"sip:127.0.0.1:{server.tls_port}",
               "--password", "alice-secret", "--cafile", cafile, *extra) as ua:
        return ua.wait(lambda e: e["event"] in ("register_ok", "register_fail"))


def test_tls_registration_verifies_ca_and_host(tls_setup):
    ca, other_ca, good, wrong_host = tls_setup
    ev = register(good, ca.ca_cert)
    assert ev["event"] == "register_ok", (ev, good.log_text()[-2000:])

    for server, cafile in ((good, other_ca.ca_cert), (wrong_host, ca.ca_cert)):
        before = server.log_text().count("request REGISTER")
        ev = register(server, cafile)
        assert ev["event"] == "register_fail", ev
        # refused in the handshake: no REGISTER reached the server
        assert server.log_text().count("request REGISTER") == before
        # without verification the same server is accepted: the refusal
        # above came from the certificate check
        ev = register(server, cafile, "--no-verify")
        assert ev["event"] == "register_ok", ev
