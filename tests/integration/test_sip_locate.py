"""Lines on a domain published in DNS (RFC 3263), with a DNS fake as the
core's name server: NAPTR and SRV choose the transport and servers, an
account's transport limits the records asked, a server that does not answer
hands the REGISTER (and a call's INVITE) to the next SRV target, a dead TLS
target falls back to
the next published transport, and TLS servers are checked against the
names of the account that connects to them."""
import os
import re
import socket
import threading
import time

import pytest

from core_phone import CorePhone
from harness.certs import CertAuthority
from harness.dnsfake import DnsFake
from harness.kamailio import DOMAIN, Kamailio
from harness.procs import free_port
from harness.udpserver import UdpServer
from test_calls_sipp import HERE, SIPP, sipp_on_free_port


class SilentServer(UdpServer):
    """A bound UDP socket that answers nothing and keeps what arrives (no
    ICMP either: the port is open)."""

    def __init__(self):
        self.datagrams = []
        super().__init__()

    def on_datagram(self, data, addr):
        self.datagrams.append(data)


@pytest.fixture
def dns():
    d = DnsFake()
    yield d
    d.close()


def two_udp_targets(dns, first_port, second_port):
    """The domain's UDP SRV records: a.<domain> on first_port tried first,
    b.<domain> on second_port after it, both on 127.0.0.1."""
    dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, first_port, f"a.{DOMAIN}")
    dns.srv(f"_sip._udp.{DOMAIN}", 20, 10, second_port, f"b.{DOMAIN}")
    dns.a(f"a.{DOMAIN}", "127.0.0.1")
    dns.a(f"b.{DOMAIN}", "127.0.0.1")


def core(tmp_path, name, dns, **opts):
    return CorePhone(tmp_path / name, {"dns_servers": [dns.address_text], **opts})


def add(ph, **acc):
    a = {"id": "alice", "uri": f"sip:alice@{DOMAIN}", "password": "alice-secret"}
    a.update(acc)
    r = ph.call("account.add", account=a)
    assert r["ok"], r


def registered(ph, account="alice", timeout=12, start=0):
    return ph.wait(lambda e: e["ev"] == "account.state" and e["account"] == account and
                   e["state"] in ("registered", "failed"), timeout, start)


def registers(k):
    return k.log_text().count("request REGISTER")


def test_naptr_chooses_tls_checked_against_the_domain(tmp_path, dns):
    ca = CertAuthority(tmp_path)
    key, cert = ca.issue("domain", (DOMAIN,))
    tls = Kamailio(tmp_path, "tls", tls_cert=cert, tls_key=key)
    udp = Kamailio(tmp_path, "udp")
    try:
        dns.naptr(DOMAIN, 10, 10, "s", "SIPS+D2T", f"_sips._tcp.{DOMAIN}")
        dns.naptr(DOMAIN, 20, 10, "s", "SIP+D2U", f"_sip._udp.{DOMAIN}")
        dns.srv(f"_sips._tcp.{DOMAIN}", 10, 10, tls.tls_port, f"sip1.{DOMAIN}")
        dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, udp.port, f"sip2.{DOMAIN}")
        dns.a(f"sip1.{DOMAIN}", "127.0.0.1")
        dns.a(f"sip2.{DOMAIN}", "127.0.0.1")
        with core(tmp_path, "c", dns, ca_file=ca.ca_cert) as ph:
            add(ph)
            ev = registered(ph)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            assert registers(tls) >= 1 and registers(udp) == 0
            assert dns.asked("NAPTR") == [DOMAIN]
    finally:
        tls.stop()
        udp.stop()


def test_account_transport_asks_only_its_srv(tmp_path, dns):
    k = Kamailio(tmp_path, "udp")
    try:
        dns.naptr(DOMAIN, 10, 10, "s", "SIPS+D2T", f"_sips._tcp.{DOMAIN}")
        dns.srv(f"_sips._tcp.{DOMAIN}", 10, 10, free_port("tcp"), f"sip1.{DOMAIN}")
        dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, k.port, f"sip1.{DOMAIN}")
        dns.a(f"sip1.{DOMAIN}", "127.0.0.1")
        with core(tmp_path, "c", dns) as ph:
            add(ph, transport="udp")
            ev = registered(ph)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            assert dns.asked("NAPTR") == []
            assert dns.asked("SRV") == [f"_sip._udp.{DOMAIN}"]
    finally:
        k.stop()


def test_dead_first_srv_target_hands_over_and_stays(tmp_path, dns):
    dead = Kamailio(tmp_path, "dead")
    live = Kamailio(tmp_path, "live")
    try:
        two_udp_targets(dns, dead.port, live.port)
        dead.pause()
        with core(tmp_path, "c", dns) as ph:
            m = ph.mark()
            add(ph, transport="udp")
            ev = registered(ph, timeout=8, start=m)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            # the 3 s budget of the first target, then the second at once
            assert ev["_t"] - ph.events[m]["_t"] < 6
            n = registers(live)
            # the refresh goes straight to the target that answered
            m = ph.mark()
            assert ph.call("account.register", account="alice")["ok"]
            ev = registered(ph, timeout=2.5, start=m)
            assert ev["state"] == "registered"
            assert registers(live) > n
    finally:
        dead.resume()
        dead.stop()
        live.stop()


def test_dead_tls_target_falls_back_to_next_transport(tmp_path, dns):
    ca = CertAuthority(tmp_path)
    k = Kamailio(tmp_path, "udp")
    try:
        dns.naptr(DOMAIN, 10, 10, "s", "SIPS+D2T", f"_sips._tcp.{DOMAIN}")
        dns.naptr(DOMAIN, 20, 10, "s", "SIP+D2U", f"_sip._udp.{DOMAIN}")
        dns.srv(f"_sips._tcp.{DOMAIN}", 10, 10, free_port("tcp"), f"sip1.{DOMAIN}")
        dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, k.port, f"sip1.{DOMAIN}")
        dns.a(f"sip1.{DOMAIN}", "127.0.0.1")
        with core(tmp_path, "c", dns, ca_file=ca.ca_cert) as ph:
            add(ph)
            ev = registered(ph)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            assert registers(k) >= 1
    finally:
        k.stop()


def test_refreshes_stay_on_the_target_that_answered(tmp_path, dns):
    dead = Kamailio(tmp_path, "dead")
    live = Kamailio(tmp_path, "live")
    try:
        two_udp_targets(dns, dead.port, live.port)
        dead.pause()
        with core(tmp_path, "c", dns) as ph:
            m = ph.mark()
            add(ph, expires=10)
            ev = registered(ph, timeout=8, start=m)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            n = registers(live)
            m = ph.mark()
            # the timer's refreshes (every 9 s) go to the live target, and
            # the line stays registered
            deadline = time.monotonic() + 14
            while registers(live) < n + 1 and time.monotonic() < deadline:
                time.sleep(0.2)
            assert registers(live) > n, ph.logs()[-3000:]
            assert "trying the next server" not in "".join(
                e.get("msg", "") for e in ph.events[m:] if e["ev"] == "log")
            assert not [e for e in ph.events[m:] if e["ev"] == "account.state" and
                        e["state"] != "registered"]
    finally:
        dead.resume()
        dead.stop()
        live.stop()


def test_refused_tls_target_without_naptr_falls_back_to_udp(tmp_path, dns):
    ca = CertAuthority(tmp_path)
    k = Kamailio(tmp_path, "udp")
    try:
        # no NAPTR: the SRV records of every transport, TLS first
        dns.srv(f"_sips._tcp.{DOMAIN}", 10, 10, free_port("tcp"), f"sip1.{DOMAIN}")
        dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, k.port, f"sip1.{DOMAIN}")
        dns.a(f"sip1.{DOMAIN}", "127.0.0.1")
        with core(tmp_path, "c", dns, ca_file=ca.ca_cert) as ph:
            m = ph.mark()
            add(ph)
            ev = registered(ph, timeout=8, start=m)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            assert registers(k) >= 1
    finally:
        k.stop()


def test_tls_names_are_per_account(tmp_path, dns):
    ca = CertAuthority(tmp_path)
    ka, ca_cert_a = ca.issue("a", ("a.test",))
    kb, ca_cert_b = ca.issue("b", ("b.test",))
    sa = Kamailio(tmp_path, "a", tls_cert=ca_cert_a, tls_key=ka)
    sb = Kamailio(tmp_path, "b", tls_cert=ca_cert_b, tls_key=kb)
    try:
        dns.a("a.test", "127.0.0.1")
        dns.a("b.test", "127.0.0.1")
        with core(tmp_path, "two", dns, ca_file=ca.ca_cert) as ph:
            add(ph, id="alice", proxy=f"sip:a.test:{sa.tls_port};transport=tls")
            add(ph, id="bob", uri=f"sip:bob@{DOMAIN}", password="bob-secret",
                proxy=f"sip:b.test:{sb.tls_port};transport=tls")
            assert registered(ph, "alice")["state"] == "registered"
            assert registered(ph, "bob")["state"] == "registered"

        # a server presenting the other account's certificate
        before = registers(sb)
        with core(tmp_path, "wrong", dns, ca_file=ca.ca_cert) as ph:
            add(ph, proxy=f"sip:a.test:{sb.tls_port};transport=tls")
            ev = registered(ph)
            assert ev["state"] == "failed", ev
            assert "is not for a.test" in ph.logs()
        assert registers(sb) == before

    finally:
        sa.stop()
        sb.stop()


def test_calls_go_to_the_located_server(tmp_path, dns):
    k = Kamailio(tmp_path, "udp")
    try:
        dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, k.port, f"sip1.{DOMAIN}")
        dns.a(f"sip1.{DOMAIN}", "127.0.0.1")
        with core(tmp_path, "c", dns) as ph:
            add(ph, transport="udp")
            add(ph, id="bob", uri=f"sip:bob@{DOMAIN}", password="bob-secret", transport="udp")
            assert registered(ph, "alice")["state"] == "registered"
            assert registered(ph, "bob")["state"] == "registered"
            asked = len(dns.queries)
            m = ph.mark()
            r = ph.call("call.dial", account="alice", to="bob")
            assert r["ok"], (r, "\n".join(e["msg"] for e in ph.events if e["ev"] == "log")[-2500:])
            ev = ph.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, m)
            assert ev["account"] == "bob"
            # the INVITE went to the server the REGISTER located: no look-up
            assert len(dns.queries) == asked
            for c in ph.call("call.list")["data"]["calls"]:
                ph.call("call.hangup", call=c["call"])
    finally:
        k.stop()


def test_invite_goes_to_the_next_srv_target_when_the_first_stops(tmp_path, dns):
    """Alice registered at the first SRV target, which then stops
    answering: her INVITE gets that target's 3 s, then goes to the second
    (where bob is registered) before the call counts as failed."""
    first = Kamailio(tmp_path, "first")
    second = Kamailio(tmp_path, "second")
    try:
        two_udp_targets(dns, first.port, second.port)
        with core(tmp_path, "a", dns) as a, core(tmp_path, "b", dns) as b:
            add(a, transport="udp")
            add(b, id="bob", uri=f"sip:bob@{DOMAIN}", password="bob-secret",
                proxy=f"sip:127.0.0.1:{second.port}")
            assert registered(a, "alice")["state"] == "registered"
            assert registered(b, "bob")["state"] == "registered"
            assert registers(first) > 0
            first.pause()
            ma, mb = a.mark(), b.mark()
            r = a.call("call.dial", account="alice", to="bob")
            assert r["ok"], r
            cid = r["data"]["call"]
            ev = b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, mb)
            # one budget on the silent target, then the next one at once
            assert 2.5 < ev["_t"] - a.events[ma]["_t"] < 6
            assert a.wait(lambda e: e["ev"] == "log" and "trying sip:127.0.0.1:%d" % second.port
                          in e["msg"], 1, ma)
            # the same call goes through
            assert b.call("call.answer", call=ev["call"])["ok"]
            a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established" and
                   e["call"] == cid, 5, ma)
            assert a.call("call.hangup", call=cid)["ok"]
            b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 5, mb)
    finally:
        first.resume()
        first.stop()
        second.stop()


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
def test_silent_first_target_gets_nothing_after_the_handover(tmp_path, dns):
    """Two SRV targets on UDP, the first silent (a bound socket that drops
    every datagram), the second a SIPp registrar granting 10 s. Once the
    REGISTER moved on, the first target gets nothing more of it (no
    retransmission of the request given up on, which would otherwise go
    on every 4 s for half a minute), and the refresh goes to the registrar
    that answered."""
    dead = SilentServer()
    proc, port = sipp_on_free_port(os.path.join(HERE, "sipp", "uas_registrar.xml"),
                                   timeout=60)
    try:
        two_udp_targets(dns, dead.port, port)
        with core(tmp_path, "c", dns) as ph:
            m = ph.mark()
            add(ph, expires=10)
            ev = registered(ph, timeout=8, start=m)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            handed = len(dead.datagrams)
            # retransmitted within its budget, as UDP needs
            assert handed >= 2, dead.datagrams
            m = ph.mark()
            # the refresh (at 9 s) is answered by the registrar; nothing
            # reaches the target given up on in the 12 s after the handover
            ev = registered(ph, timeout=12, start=m)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            time.sleep(max(0.0, 12 - (time.monotonic() - ph.events[m]["_t"])))
            late = dead.datagrams[handed:]
            assert late == [], [d[:60] for d in late]
            assert "trying the next server" not in "".join(
                e.get("msg", "") for e in ph.events[m:] if e["ev"] == "log")
    finally:
        proc.kill()
        proc.wait()
        dead.close()


class TlsDeadEnd:
    """Where the TLS SRV record points: nothing listening (the connection
    is refused), or a TCP socket that takes the connection and closes it
    at once (the TLS handshake fails)."""

    def __init__(self, mode):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        if mode == "refusing":
            self.sock.close()
            return
        self.sock.listen(4)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            conn.close()

    def close(self):
        self.sock.close()


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
@pytest.mark.parametrize("naptr", [True, False], ids=["naptr", "no-naptr"])
@pytest.mark.parametrize("mode,addresses", [("refusing", 1), ("handshake-fails", 1),
                                            ("refusing", 2)],
                         ids=["refusing", "handshake-fails", "refusing-two-addresses"])
def test_failed_tls_target_hands_over_to_udp_registrar(tmp_path, dns, naptr, mode, addresses):
    """The TLS target published first fails (refused, or the handshake
    fails; its name may have two addresses): the same REGISTER goes to the
    UDP target, a SIPp registrar, within 8 s, and the line registers."""
    ca = CertAuthority(tmp_path)
    tls = TlsDeadEnd(mode)
    proc, port = sipp_on_free_port(os.path.join(HERE, "sipp", "uas_registrar.xml"),
                                   timeout=30)
    try:
        if naptr:
            dns.naptr(DOMAIN, 10, 10, "s", "SIPS+D2T", f"_sips._tcp.{DOMAIN}")
            dns.naptr(DOMAIN, 20, 10, "s", "SIP+D2U", f"_sip._udp.{DOMAIN}")
        dns.srv(f"_sips._tcp.{DOMAIN}", 10, 10, tls.port, f"tls.{DOMAIN}")
        dns.srv(f"_sip._udp.{DOMAIN}", 10, 10, port, f"udp.{DOMAIN}")
        dns.a(f"tls.{DOMAIN}", "127.0.0.1")
        if addresses == 2:
            dns.a(f"tls.{DOMAIN}", "127.0.0.2")
        dns.a(f"udp.{DOMAIN}", "127.0.0.1")
        with core(tmp_path, "c", dns, ca_file=ca.ca_cert) as ph:
            m = ph.mark()
            add(ph)
            ev = registered(ph, timeout=8, start=m)
            assert ev["state"] == "registered", (ev, ph.logs()[-3000:])
            assert mode == "refusing" or tls.accepted >= 1
            assert f"_sips._tcp.{DOMAIN}" in dns.asked("SRV")
            assert f"_sip._udp.{DOMAIN}" in dns.asked("SRV")
            assert dns.asked("NAPTR") == [DOMAIN]
    finally:
        proc.kill()
        proc.wait()
        tls.close()


class FadingRegistrar(SilentServer):
    """A registrar that grants every REGISTER until it goes silent; it keeps
    every datagram that arrives (and answers nothing else)."""

    def __init__(self):
        self.silent = False
        super().__init__()

    def on_datagram(self, data, addr):
        super().on_datagram(data, addr)
        req = data.decode(errors="replace")
        if self.silent or not req.startswith("REGISTER "):
            return
        keep = [ln for ln in req.split("\r\n")[1:]
                if re.match(r"(?i)(via|from|to|call-id|cseq|contact):", ln)]
        keep = [ln + ";tag=fr1" if re.match(r"(?i)to:", ln) and "tag=" not in ln else ln
                for ln in keep]
        self.sock.sendto(("SIP/2.0 200 OK\r\n" + "\r\n".join(keep) +
                          "\r\nContent-Length: 0\r\n\r\n").encode(), addr)


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
def test_invite_moved_on_leaves_the_silent_target_alone(tmp_path, dns):
    """Alice registered at the first SRV target, which then falls silent:
    her INVITE moves on to the second target (SIPp, busy) after its 3 s,
    and from then on the first target gets no retransmission of it."""
    first = FadingRegistrar()
    proc, port = sipp_on_free_port(os.path.join(HERE, "sipp", "uas_busy.xml"), timeout=30)
    try:
        two_udp_targets(dns, first.port, port)
        with core(tmp_path, "c", dns) as ph:
            add(ph, transport="udp")
            assert registered(ph)["state"] == "registered"
            first.silent = True
            m = ph.mark()
            assert ph.call("call.dial", account="alice", to="bob")["ok"]
            ev = ph.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)
            assert ev["code"] == 486, ev
            invites = [d for d in first.datagrams if d.startswith(b"INVITE ")]
            # sent and retransmitted within the target's 3 s budget
            assert len(invites) >= 2, invites
            time.sleep(max(0.0, ph.events[m]["_t"] + 8.5 - time.monotonic()))
            late = [d for d in first.datagrams if d.startswith(b"INVITE ")][len(invites):]
            assert late == [], [d[:60] for d in late]
    finally:
        proc.kill()
        proc.wait()
        first.close()
