"""Registration on a primary and a backup Kamailio at once: a silent
primary's REGISTER client fails within the REGISTER answer budget (well
before the 32 s transaction timer) while the backup's stays registered,
and the primary's registers again once it answers. (Which server new
requests use is decided by the core's failover module, tested with the
core.)"""
from harness.kamailio import DOMAIN
from sipua_tool import SipUa


def test_paused_primary_fails_fast_and_backup_stays(kamailio, record_property):
    primary, backup = kamailio
    with SipUa("--aor", f"<sip:alice@{DOMAIN}>", "--proxy", primary.uri, "--proxy2", backup.uri,
               "--password", "alice-secret", "--failwait", "1000") as ua:
        ua.event("register_ok", ix=0)
        ua.event("register_ok", ix=1)
        st = ua.status()
        assert st["clients"] == 2 and st["server"] == "primary"
        assert st["outbound"] == primary.uri

        primary.pause()
        try:
            sent = ua.send("refresh")["t"]
            fail = ua.event("register_fail", ix=0)
            took = fail["t"] - sent
            record_property("primary_failed_ms", took)
            assert fail["text"] == "Connection timed out"
            assert took < 5000
            st = ua.status()
            assert st["backup_registered"] and not st["primary_registered"]
        finally:
            primary.resume()

        # the primary's client registers again on its retry
        ua.event("register_ok", ix=0, timeout=8)
        st = ua.status()
        assert st["primary_registered"] and st["backup_registered"]
        # the backup never lost its registration
        assert not [e for e in ua.events if e["event"] == "register_fail" and e["ix"] == 1]
