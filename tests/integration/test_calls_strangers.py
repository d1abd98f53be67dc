"""Raw SIP sent straight to the phone's port: INVITEs from an address that is
not the account's server never ring (all answered alike); from the server,
hostile Call-IDs and SDP are refused, a call nobody answers ends after the
ring time-out, a burst of INVITEs keeps at most call_max_calls calls and the
file descriptors bounded, and RTP from a third address is dropped and
counted. The core keeps answering commands throughout."""
import os
import random
import re
import socket
import struct
import time

import pytest

from core_phone import CorePhone
from harness.procs import free_port

RING_TIMEOUT_MS = 1500


def sdp(ip="127.0.0.1", port=40000, family="IP4"):
    return ("v=0\r\n"
            f"o=- 1 1 IN IP4 127.0.0.1\r\n"
            "s=-\r\n"
            f"c=IN {family} {ip}\r\n"
            "t=0 0\r\n"
            f"m=audio {port} RTP/AVP 0 101\r\n"
            "a=rtpmap:0 PCMU/8000\r\n"
            "a=rtpmap:101 telephone-event/8000\r\n").encode()


class Peer:
    """A UDP SIP end on one local address that sends raw requests."""

    def __init__(self, ip="127.0.0.1", port=0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.bind((ip, port))
        self.ip, self.port = self.sock.getsockname()

    def invite(self, target, ruri, callid=None, body=None):
        callid = callid if callid is not None else f"{random.getrandbits(64):016x}".encode()
        body = sdp() if body is None else body
        branch = f"z9hG4bK{random.getrandbits(48):x}"
        head = (f"INVITE {ruri} SIP/2.0\r\n"
                f"Via: SIP/2.0/UDP {self.ip}:{self.port};branch={branch};rport\r\n"
                "Max-Forwards: 70\r\n"
                f"From: \"Far\" <sip:100@{self.ip}>;tag={random.getrandbits(32):x}\r\n"
                f"To: <{ruri}>\r\n").encode()
        head += b"Call-ID: " + callid + b"\r\n"
        head += (f"CSeq: 1 INVITE\r\n"
                 f"Contact: <sip:100@{self.ip}:{self.port}>\r\n"
                 "Content-Type: application/sdp\r\n"
                 f"Content-Length: {len(body)}\r\n\r\n").encode()
        self.sock.sendto(head + body, target)
        return callid

    def final(self, callid, timeout=5.0):
        """The first final response to the INVITE with this Call-ID (or the
        text of every response seen when none came)."""
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data, _ = self.sock.recvfrom(65535)
            except socket.timeout:
                break
            seen.append(data)
            if b"Call-ID: " + callid + b"\r\n" not in data:
                continue
            code = int(data.split(b" ", 2)[1])
            if code >= 200:
                return code, data
        return None, seen

    def close(self):
        self.sock.close()


@pytest.fixture
def phone(tmp_path):
    """A phone whose account's server is the Peer on 127.0.0.1:server_port
    (no REGISTER: the account only names it)."""
    server_port = free_port()
    for attempt in range(5):
        port = free_port()
        try:
            p = CorePhone(tmp_path / f"a{attempt}", {"sip_listen": f"127.0.0.1:{port}",
                                                     "ring_timeout_ms": RING_TIMEOUT_MS,
                                                     "stats_interval": 1})
            break
        except AssertionError:
            if attempt == 4:
                raise
    server = Peer("127.0.0.1", server_port)
    try:
        r = p.call("account.add", account={
            "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
            "proxy": f"sip:127.0.0.1:{server_port}", "register": False})
        assert r["ok"], r
        yield p, ("127.0.0.1", port), server
        for c in p.call("call.list")["data"]["calls"]:
            p.call("call.hangup", call=c["call"])
        assert p.proc.poll() is None
    finally:
        server.close()
        if p.proc.poll() is None:
            p.close(10)


def incoming(p, start):
    return [e for e in p.events[start:] if e["ev"] == "call.state" and e["state"] == "incoming"]


def answers_fast(p):
    t = time.monotonic()
    r = p.call("call.list", timeout=5)
    assert r["ok"], r
    assert time.monotonic() - t < 1.0
    return r["data"]["calls"]


def test_strangers_never_ring(phone):
    p, addr, server = phone
    stranger = Peer("127.0.0.2")
    try:
        m = p.mark()
        host = f"{addr[0]}:{addr[1]}"
        codes = []
        for ruri in (f"sip:alice@{host}", f"sip:{host}", f"sip:100@{host}"):
            cid = stranger.invite(addr, ruri)
            code, _ = stranger.final(cid)
            codes.append(code)
        assert codes == [403, 403, 403]
        time.sleep(0.3)
        assert incoming(p, m) == []
        assert answers_fast(p) == []

        # the account's own server gets through
        cid = server.invite(addr, f"sip:alice@{host}")
        ev = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 5, m)
        assert ev["call"] == cid.decode()
        assert p.call("call.hangup", call=ev["call"])["ok"]
        code, _ = server.final(cid)
        assert code is not None and code >= 400
    finally:
        stranger.close()


@pytest.mark.parametrize("callid,body,code", [
    (b"bad\xff\xfeid-1", None, 400),
    (b"\x80\x81\x82", None, 400),
    (b"ctl\x01id", None, 400),
    (b"ctl\x7fid", None, 400),
    (None, sdp(port=70000), 488),
    (None, sdp(ip="255.255.255.255"), 488),
    (None, sdp(ip="224.0.0.1"), 488),
    (None, sdp(ip="::1"), 488),
    (None, sdp(ip="127.0.0.1", family="IP6"), 488),
], ids=["ff", "high", "ctl01", "del", "port70000", "broadcast", "multicast",
        "ip4-with-v6", "ip6-with-v4"])
def test_hostile_invites_from_the_server(phone, callid, body, code):
    p, addr, server = phone
    m = p.mark()
    cid = server.invite(addr, f"sip:alice@{addr[0]}:{addr[1]}", callid=callid, body=body)
    got, _ = server.final(cid)
    assert got == code
    assert incoming(p, m) == []
    assert answers_fast(p) == []


def test_unanswered_call_ends_after_ring_timeout(phone):
    p, addr, server = phone
    m = p.mark()
    cid = server.invite(addr, f"sip:alice@{addr[0]}:{addr[1]}")
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 5, m)
    code, _ = server.final(cid, timeout=RING_TIMEOUT_MS / 1000 + 3)
    assert code == 480
    ev = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 3, m)
    assert ev["code"] == 480
    assert answers_fast(p) == []


# What one ringing call may hold open: its media sockets, timers and audio
# handles. A leak per INVITE would pass eight calls' worth by hundreds.
FDS_PER_CALL = 8


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def test_invite_burst_keeps_calls_and_fds_bounded(phone):
    p, addr, server = phone
    m = p.mark()
    before = open_fds(p.proc.pid)
    host = f"{addr[0]}:{addr[1]}"
    sent = []
    most = 0
    for i in range(300):
        sent.append(server.invite(addr, f"sip:alice@{host}"))
        time.sleep(0.001)   # a burst, but within the sockets' buffers
        if i % 50 == 49:
            calls = answers_fast(p)
            most = max(most, len(calls))
            assert open_fds(p.proc.pid) <= before + 8 * FDS_PER_CALL
    deadline = time.monotonic() + 10
    codes = {}
    server.sock.settimeout(0.5)
    while time.monotonic() < deadline and \
            list(codes.values()).count(486) < 300 - 8:
        try:
            data, _ = server.sock.recvfrom(65535)
        except socket.timeout:
            continue
        mm = re.search(rb"Call-ID: ([^\r]+)\r\n", data)
        c = int(data.split(b" ", 2)[1])
        if mm and c >= 200:
            codes[mm.group(1)] = c
    most = max(most, len(answers_fast(p)))
    assert most <= 8
    # the calls that rang may have ended by the ring time-out meanwhile
    assert list(codes.values()).count(486) >= 300 - 8
    assert len(incoming(p, m)) == 8
    assert open_fds(p.proc.pid) <= before + 8 * FDS_PER_CALL


def rtp(seq, ssrc):
    return struct.pack("!BBHII", 0x80, 0, seq, seq * 160, ssrc) + b"\xff" * 160


def test_rtp_from_a_third_address_is_dropped(phone):
    p, addr, server = phone
    media = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    media.bind(("127.0.0.1", 0))
    third = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    third.bind(("127.0.0.2", 0))
    try:
        m = p.mark()
        cid = server.invite(addr, f"sip:alice@{addr[0]}:{addr[1]}",
                            body=sdp(port=media.getsockname()[1]))
        ev = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 5, m)
        assert p.call("call.answer", call=ev["call"])["ok"]
        code, ok = server.final(cid)
        assert code == 200
        rport = int(re.search(rb"m=audio (\d+)", ok).group(1))
        to = re.search(rb"To: ([^\r]+)\r\n", ok).group(1)
        frm = re.search(rb"From: ([^\r]+)\r\n", ok).group(1)
        ack = (f"ACK sip:alice@{addr[0]}:{addr[1]} SIP/2.0\r\n"
               f"Via: SIP/2.0/UDP 127.0.0.1:{server.port};branch=z9hG4bKack1\r\n"
               "Max-Forwards: 70\r\n").encode()
        ack += b"From: " + frm + b"\r\nTo: " + to + b"\r\nCall-ID: " + cid + \
            b"\r\nCSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n"
        server.sock.sendto(ack, addr)
        p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 5, m)

        for seq in range(1, 26):
            media.sendto(rtp(seq, 0x1111), ("127.0.0.1", rport))
            time.sleep(0.02)
        for seq in range(100, 130):
            third.sendto(rtp(seq, 0x2222), ("127.0.0.1", rport))
            time.sleep(0.005)
        st = p.wait(lambda e: e["ev"] == "call.stats" and e.get("rx_foreign", 0) >= 30, 5, m)
        assert st["rx_packets"] <= 25
        assert answers_fast(p)
    finally:
        media.close()
        third.close()
