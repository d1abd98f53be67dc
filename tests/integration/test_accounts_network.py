"""A network change resets the SIP transports and registers every account
again; its name-server list is checked like the start option's."""
import time

from core_phone import CorePhone, SipTap, account


def test_net_changed_registers_again(kamailio, tmp_path):
    primary, _ = kamailio
    with SipTap(primary) as tap, CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account(server=tap.uri))["ok"]
        ph.state("alice", "registered")
        callid = tap.requests()[0].header("Call-ID")

        bad = [["x y"], "127.0.0.1", [53], ["127.0.0.1"] * 5]
        for servers in bad:
            r = ph.call("net.changed", dns_servers=servers)
            assert (r["ok"], r["error"]) == (False, "invalid"), servers
        # a change with name servers is a network change too: it registers
        # again, and that registration ends before the next change is judged,
        # or its late answer would pass for the next one's
        mark = ph.mark()
        assert ph.call("net.changed", dns_servers=["127.0.0.1", "[::1]:5353"])["ok"]
        ph.state("alice", "registered", start=mark)

        before = len(tap.requests())
        mark = ph.mark()
        r = ph.call("net.changed")
        assert r["ok"], r
        ph.state("alice", "registered", start=mark)
        again = tap.requests()[before:]
        assert again and {m.header("Call-ID") for m in again} == {callid}
        assert ph.accounts()["alice"]["registered"]

        assert ph.call("accounts.retry")["ok"]
        r = ph.call("account.remove", account="alice")
        assert r["ok"]
        time.sleep(0.2)
    assert "MEMORY LEAK" not in ph.stderr
