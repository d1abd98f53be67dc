"""Kamailio primary and backup really register users with digest auth."""
from harness.kamailio import DOMAIN
from harness.sip import SipClient


def test_register_with_digest_on_primary_and_backup(kamailio):
    for server in kamailio:
        with SipClient() as c:
            resp = c.register(server.address, "alice", "alice-secret", DOMAIN)
            assert resp is not None and resp.status == 200, server.log_text()[-2000:]
            assert f"127.0.0.1:{c.port}" in resp.header("contact")


def test_wrong_password_and_unknown_user_are_challenged_again(kamailio):
    primary, _ = kamailio
    for user, password in (("alice", "wrong"), ("mallory", "x")):
        with SipClient() as c:
            resp = c.register(primary.address, user, password, DOMAIN)
            assert resp is not None and resp.status == 401


def test_paused_server_is_silent_until_resumed(kamailio):
    primary, backup = kamailio
    primary.pause()
    try:
        with SipClient() as c:
            assert c.options(primary.address, timeout=0.7) is None
            assert c.options(backup.address, timeout=2) is not None
    finally:
        primary.resume()
    with SipClient() as c:
        assert c.options(primary.address, timeout=2) is not None


def test_a_port_taken_before_kamailio_binds_it_is_replaced(tmp_path, monkeypatch):
    """Another process binding the chosen port between the check and
    Kamailio's own bind must not fail the test that wanted the server."""
    import socket
    from harness import kamailio as kam
    from harness.procs import free_port

    squatter = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken = free_port()
    squatter.bind(("127.0.0.1", taken))
    picks = iter([taken])
    monkeypatch.setattr(kam, "free_port", lambda kind="both": next(picks, None) or free_port(kind))
    try:
        k = kam.Kamailio(tmp_path, "squatted")
        try:
            assert k.port != taken
            assert "Address already in use" in open(
                tmp_path / "kamailio-squatted" / "kamailio.log.0").read()
            with SipClient() as c:
                assert c.options(k.address, timeout=2) is not None
        finally:
            k.stop()
    finally:
        squatter.close()


def test_a_port_checked_free_is_handed_out_once(monkeypatch):
    """A port checked free is not bound until its service starts: asked again
    before that, the check alone would give the same port to a second
    service of the same test."""
    from harness import procs

    first = procs.free_port()

    class Again:
        """Draws the port already handed out, then a fresh one."""
        def __init__(self):
            self.draws = iter([first, first])

        def randint(self, low, high):
            return next(self.draws, None) or procs.random.randint(low, high)

    monkeypatch.setattr(procs, "_rng", Again())
    second = procs.free_port()
    assert second != first
