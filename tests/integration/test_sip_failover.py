"""Registration on a primary and a backup Kamailio at once: a silent
primary is noticed within the REGISTER answer budget (well before the 32 s
transaction timer), new requests move to the backup, and move back once
the primary is registered again."""
from harness.kamailio import DOMAIN
from sipua_tool import SipUa


def test_paused_primary_moves_to_backup_and_back(kamailio, record_property):
    primary, backup = kamailio
    with SipUa("--aor", f"<sip:alice@{DOMAIN}>", "--proxy", primary.uri, "--proxy2", backup.uri,
               "--password", "alice-secret", "--failwait", "1000",
               "--primary-check", "2000") as ua:
        ua.event("register_ok", ix=0)
        ua.event("register_ok", ix=1)
        st = ua.status()
        assert st["clients"] == 2 and st["server"] == "primary"
        assert st["outbound"] == primary.uri

        primary.pause()
        try:
            sent = ua.send("refresh")["t"]
            fail = ua.event("register_fail", ix=0)
            moved = ua.event("server", server="backup")
            took = moved["t"] - sent
            record_property("failover_ms", took)
            print(f"failover after {took} ms")
            assert fail["text"] == "Connection timed out"
            assert took < 5000
            st = ua.status()
            assert st["outbound"] == backup.uri and st["backup_registered"]
        finally:
            primary.resume()

        # the primary registers again on its retry; the check moves back
        ua.event("register_ok", ix=0, timeout=8)
        back = ua.event("server", server="primary", timeout=8)
        assert back["reason"] == "the primary is back"
        st = ua.status()
        assert st["outbound"] == primary.uri
        assert st["primary_registered"] and st["backup_registered"]
        # the backup never lost its registration
        assert not [e for e in ua.events if e["event"] == "register_fail" and e["ix"] == 1]
