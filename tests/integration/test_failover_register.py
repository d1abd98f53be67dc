"""Failover of registrations between a primary and a backup Kamailio: a
silent primary moves new requests to the backup within the REGISTER answer
budget, and the account moves back once the primary is registered again;
the backup keeps its registration throughout."""

from core_phone import CorePhone, SipTap, account

CHECK_MS = 1500


def test_paused_primary_moves_to_backup_and_back(kamailio, tmp_path, record_property,
                                                 monkeypatch):
    primary, backup = kamailio
    monkeypatch.setenv("ORKIV_TEST_FAILOVER_CHECK_MS", str(CHECK_MS))
    with SipTap(primary) as tap, CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account(server=tap.uri, proxy2=backup.uri))["ok"]
        ph.wait(lambda e: e["ev"] == "account.state" and e.get("backup_registered") and
                e.get("primary_registered"))
        assert ph.accounts()["alice"]["server"] == "primary"
        assert not ph.named("account.server")

        primary.pause()
        try:
            sent = len(tap.requests())
            mark = ph.mark()
            assert ph.call("account.register", account="alice")["ok"]
            moved = ph.wait(lambda e: e["ev"] == "account.server", 8, start=mark)
            first_unanswered = tap.requests()[sent].t
            took_ms = (moved["_t"] - first_unanswered) * 1000
            record_property("failover_ms", round(took_ms))
            print(f"failover to the backup {took_ms:.0f} ms after the first unanswered REGISTER")
            assert moved == {"ev": "account.server", "account": "alice", "server": "backup",
                             "_t": moved["_t"]}
            assert took_ms < 5000
            # the line follows the primary's client, which failed
            st = ph.state("alice", "failed", start=mark)
            assert st["backup_registered"] and not st["primary_registered"]
            a = ph.accounts()["alice"]
            assert a["server"] == "backup" and a["registered"]
            assert a["backup_registered"] and not a["primary_registered"]
            assert "the primary's registration failed" in ph.logs()
        finally:
            primary.resume()

        # the primary registers again; the next check moves back to it
        mark = ph.mark()
        assert ph.call("account.register", account="alice")["ok"]
        ph.state("alice", "registered", start=mark, primary_registered=True)
        back = ph.wait(lambda e: e["ev"] == "account.server", CHECK_MS / 1000 + 5, start=mark)
        assert back["server"] == "primary"
        assert "(the primary is back)" in ph.logs()
        a = ph.accounts()["alice"]
        assert a["server"] == "primary"
        assert a["primary_registered"] and a["backup_registered"]
        # no registration was lost on the backup once it had one
        states = ph.named("account.state")
        first = next(i for i, e in enumerate(states) if e.get("backup_registered"))
        assert all(e["backup_registered"] for e in states[first:])
        assert not [e for e in states if e.get("failed_server")]


def test_silent_backup_is_reported_and_the_line_stays(kamailio, tmp_path):
    primary, backup = kamailio
    with CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account(server=primary, proxy2=backup.uri))["ok"]
        ph.wait(lambda e: e["ev"] == "account.state" and e.get("backup_registered") and
                e.get("primary_registered"))
        backup.pause()
        try:
            mark = ph.mark()
            assert ph.call("account.register", account="alice")["ok"]
            ev = ph.wait(lambda e: e["ev"] == "account.state" and "failed_server" in e, 8,
                         start=mark)
        finally:
            backup.resume()
        assert ev["state"] == "registered" and ev["failed_server"] == "backup"
        assert ev["failed_reason"] == "Connection timed out"
        assert ev["primary_registered"] and not ev["backup_registered"]
        # the backup's registering was not shown: the line stayed registered
        states = [e["state"] for e in ph.events[mark:] if e["ev"] == "account.state"]
        assert states and set(states) == {"registered"}
        assert not ph.named("account.server")
        assert ph.accounts()["alice"]["server"] == "primary"
