"""A scripted SIP far end over UDP on 127.0.0.1 for tests that SIPp cannot
express (forks, crossing requests, chosen failures): it keeps every message
it receives, answers and sends requests as a test tells it, and has RTP
sockets that record what arrives and can send G.711 or RFC 4733 packets."""
import re
import secrets
import struct
import threading
import time

from .udpserver import UdpServer


class Msg:
    """One SIP message as received (or built): first line, headers, body."""

    def __init__(self, data, src=None, t=None):
        self.raw = data if isinstance(data, str) else data.decode("utf-8", errors="replace")
        self.src = src
        self.t = t if t is not None else time.monotonic()
        head, _, self.body = self.raw.partition("\r\n\r\n")
        lines = head.split("\r\n")
        self.first = lines[0]
        self.headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers.append((name.strip().lower(), value.strip()))

    @property
    def is_request(self):
        return not self.first.startswith("SIP/2.0")

    @property
    def method(self):
        return self.first.split(" ", 1)[0] if self.is_request else self.cseq_method

    @property
    def ruri(self):
        return self.first.split(" ")[1] if self.is_request else None

    @property
    def status(self):
        return None if self.is_request else int(self.first.split(" ")[1])

    def header(self, name):
        for n, v in self.headers:
            if n == name.lower():
                return v
        return None

    def all(self, name):
        return [v for n, v in self.headers if n == name.lower()]

    @property
    def cseq(self):
        return int(self.header("cseq").split()[0])

    @property
    def cseq_method(self):
        return self.header("cseq").split()[1]

    @property
    def call_id(self):
        return self.header("call-id")

    def tag(self, name):
        m = re.search(r";tag=([^;>\s]+)", self.header(name) or "")
        return m.group(1) if m else None

    def contact_uri(self):
        m = re.search(r"<([^>]+)>", self.header("contact") or "")
        return m.group(1) if m else None

    def sdp_media(self):
        """(port, proto, [payload numbers]) of the first m=audio line."""
        m = re.search(r"^m=audio (\d+) (\S+) ([\d ]+)\r?$", self.body, re.M)
        return (int(m.group(1)), m.group(2), [int(x) for x in m.group(3).split()]) if m else None

    def sdp_dir(self):
        m = re.search(r"^a=(sendrecv|sendonly|recvonly|inactive)\r?$", self.body, re.M)
        return m.group(1) if m else "sendrecv"

    def rtpmap(self):
        """{payload number: "name/rate"} of the body."""
        return {int(k): v for k, v in re.findall(r"^a=rtpmap:(\d+) (\S+)\r?$", self.body, re.M)}

    def __repr__(self):
        return f"<{self.first} cseq={self.header('cseq')}>"


def sdp(port, formats, rtpmaps=(), direction=None, proto="RTP/AVP", extra=(), media=None):
    """An SDP body on 127.0.0.1; media, when given, is the list of whole m=
    sections (text) used instead of the one audio section."""
    lines = ["v=0", f"o=peer {secrets.randbelow(10**6)} 1 IN IP4 127.0.0.1", "s=-",
             "c=IN IP4 127.0.0.1", "t=0 0"]
    if media is None:
        lines.append(f"m=audio {port} {proto} {' '.join(str(f) for f in formats)}")
        lines += [f"a=rtpmap:{r}" for r in rtpmaps]
        lines += list(extra)
        if direction:
            lines.append(f"a={direction}")
    else:
        lines += media
    return "\r\n".join(lines) + "\r\n"


class SipPeer(UdpServer):
    """The far end: one UDP SIP socket; the phone's proxy points at it."""

    def __init__(self, user="bob"):
        self.user = user
        self.messages = []
        self.seen = 0               # next message for next()
        self._cond = threading.Condition()
        self.cseq = 100
        super().__init__()

    @property
    def uri(self):
        return f"sip:127.0.0.1:{self.port}"

    @property
    def contact(self):
        return f"<sip:{self.user}@127.0.0.1:{self.port}>"

    def on_datagram(self, data, addr):
        if not data.strip():
            return
        with self._cond:
            self.messages.append(Msg(data, addr))
            self._cond.notify_all()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def wait(self, pred, timeout=5.0, start=None):
        """The first message from index start (default: after the last one
        returned) for which pred holds; AssertionError on time-out."""
        deadline = time.monotonic() + timeout
        i = self.seen if start is None else start
        with self._cond:
            while True:
                while i < len(self.messages):
                    m = self.messages[i]
                    i += 1
                    if pred(m):
                        if start is None:
                            self.seen = i
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no such SIP message; got " + repr(self.messages[-8:]))
                self._cond.wait(left)

    def request(self, method, timeout=5.0, start=None):
        return self.wait(lambda m: m.is_request and m.method == method, timeout, start)

    def response(self, method, status=None, timeout=5.0, start=None):
        return self.wait(lambda m: not m.is_request and m.cseq_method == method and
                         (status is None or m.status == status), timeout, start)

    def all(self, pred):
        with self._cond:
            return [m for m in self.messages if pred(m)]

    def send(self, text, dst):
        self.sock.sendto(text.encode(), dst)

    def reply(self, req, status, reason, to_tag=None, headers=(), body="", contact=None):
        """A response to req; to_tag is added to To when it has none."""
        to = req.header("to")
        if to_tag and ";tag=" not in to:
            to += f";tag={to_tag}"
        lines = [f"SIP/2.0 {status} {reason}"]
        lines += [f"Via: {v}" for v in req.all("via")]
        lines += [f"Record-Route: {v}" for v in req.all("record-route")]
        lines += [f"From: {req.header('from')}", f"To: {to}",
                  f"Call-ID: {req.call_id}", f"CSeq: {req.header('cseq')}"]
        if contact is not False and req.method in ("INVITE", "SUBSCRIBE") and status < 300:
            lines.append(f"Contact: {contact or self.contact}")
        lines += list(headers)
        if body:
            lines.append("Content-Type: application/sdp")
        lines += [f"Content-Length: {len(body.encode())}", "", body]
        self.send("\r\n".join(lines), req.src)

    def dialog_of_invite(self, inv, tag):
        """The dialog of an INVITE the phone sent and we answered with tag."""
        return Dialog(inv.call_id, f"{inv.header('to')};tag={tag}", inv.header("from"),
                      inv.contact_uri(), inv.src)

    def dialog_of_2xx(self, resp):
        """The dialog of our INVITE that the phone answered with resp."""
        return Dialog(resp.call_id, resp.header("from"), resp.header("to"),
                      resp.contact_uri(), resp.src)

    def send_in(self, dlg, method, body="", headers=(), cseq=None, ruri=None,
                ctype="application/sdp"):
        """A request in the dialog (body of type ctype); returns its CSeq
        number."""
        if cseq is None:
            self.cseq += 1
            cseq = self.cseq
        lines = [f"{method} {ruri or dlg.target} SIP/2.0",
                 f"Via: SIP/2.0/UDP 127.0.0.1:{self.port};branch=z9hG4bK{secrets.token_hex(8)};rport",
                 "Max-Forwards: 70", f"From: {dlg.local}", f"To: {dlg.remote}",
                 f"Call-ID: {dlg.call_id}", f"CSeq: {cseq} {method}",
                 f"Contact: {self.contact}", *headers]
        if body:
            lines.append(f"Content-Type: {ctype}")
        lines += [f"Content-Length: {len(body.encode())}", "", body]
        self.send("\r\n".join(lines), dlg.dst)
        return cseq

    def ack(self, resp, dst, ruri=None):
        """ACK of a 2xx response to our INVITE."""
        lines = [f"ACK {ruri or resp.contact_uri()} SIP/2.0",
                 f"Via: SIP/2.0/UDP 127.0.0.1:{self.port};branch=z9hG4bK{secrets.token_hex(8)};rport",
                 "Max-Forwards: 70", f"From: {resp.header('from')}", f"To: {resp.header('to')}",
                 f"Call-ID: {resp.call_id}", f"CSeq: {resp.cseq} ACK", "Content-Length: 0", "", ""]
        self.send("\r\n".join(lines), dst)

    def invite(self, dst, to_user="alice", body="", headers=(), call_id=None):
        """A new INVITE to the phone at dst; returns (call_id, from tag)."""
        call_id = call_id or secrets.token_hex(8)
        tag = secrets.token_hex(4)
        self.cseq += 1
        lines = [f"INVITE sip:{to_user}@127.0.0.1:{dst[1]} SIP/2.0",
                 f"Via: SIP/2.0/UDP 127.0.0.1:{self.port};branch=z9hG4bK{secrets.token_hex(8)};rport",
                 "Max-Forwards: 70", f"From: <sip:{self.user}@127.0.0.1>;tag={tag}",
                 f"To: <sip:{to_user}@127.0.0.1>", f"Call-ID: {call_id}",
                 f"CSeq: {self.cseq} INVITE", f"Contact: {self.contact}", *headers]
        if body:
            lines.append("Content-Type: application/sdp")
        lines += [f"Content-Length: {len(body.encode())}", "", body]
        self.send("\r\n".join(lines), dst)
        return call_id, tag


class Dialog:
    """One dialog as the far end sees it: its From (local) and To (remote)
    header values, the phone's Contact (target) and SIP address (dst)."""

    def __init__(self, call_id, local, remote, target, dst):
        self.call_id, self.local, self.remote = call_id, local, remote
        self.target, self.dst = target, dst


class RtpPacket:
    def __init__(self, data, t):
        self.t = t
        b0, b1, self.seq, self.ts, self.ssrc = struct.unpack("!BBHII", data[:12])
        cc = b0 & 0x0f
        self.marker = bool(b1 & 0x80)
        self.pt = b1 & 0x7f
        self.payload = data[12 + 4 * cc:]

    def telev(self):
        """(event, end, volume, duration) of an RFC 4733 payload."""
        ev, flags, dur = struct.unpack("!BBH", self.payload[:4])
        return ev, bool(flags & 0x80), flags & 0x3f, dur


class RtpPeer(UdpServer):
    """One RTP socket (RTCP on the next port is not bound: what arrives
    there is not looked at). Keeps every RTP packet that arrives."""

    def __init__(self):
        self.packets = []
        self.src = None
        self._lock = threading.Lock()
        self._sending = None
        super().__init__()

    def on_datagram(self, data, addr):
        if len(data) < 12 or data[0] >> 6 != 2 or 72 <= (data[1] & 0x7f) <= 76:
            return  # not RTP, or RTCP on a muxed port
        with self._lock:
            self.src = addr
            self.packets.append(RtpPacket(data, time.monotonic()))

    def since(self, t, pt=None):
        with self._lock:
            return [p for p in self.packets if p.t >= t and (pt is None or p.pt == pt)]

    def send_g711(self, dst, pt=0, byte=0x2a, stop_after=None, ssrc=0x1234):
        """Sends 20 ms packets of one G.711 byte (loud: 0x2a in mu-law) to
        dst from a thread until stop_sending()."""
        self.stop_sending()
        flag = {"run": True}
        self._sending = flag

        def run():
            seq, ts = 1, 0
            end = time.monotonic() + stop_after if stop_after else None
            while flag["run"] and (end is None or time.monotonic() < end):
                hdr = struct.pack("!BBHII", 0x80, pt, seq & 0xffff, ts & 0xffffffff, ssrc)
                try:
                    self.sock.sendto(hdr + bytes([byte]) * 160, dst)
                except OSError:
                    return
                seq += 1
                ts += 160
                time.sleep(0.02)
        threading.Thread(target=run, daemon=True).start()

    def send_telev(self, dst, pt, event, packets=5):
        """One RFC 4733 event: packets updates, then three end packets."""
        ts = 80000
        for i in range(packets + 3):
            end = i >= packets
            dur = 160 * min(i + 1, packets)
            payload = struct.pack("!BBH", event, (0x80 if end else 0) | 10, dur)
            hdr = struct.pack("!BBHII", 0x80, pt | (0x80 if i == 0 else 0), 500 + i, ts, 0x4321)
            self.sock.sendto(hdr + payload, dst)
            time.sleep(0.02)

    def stop_sending(self):
        if self._sending:
            self._sending["run"] = False
            self._sending = None

    def close(self):
        self.stop_sending()
        super().close()
