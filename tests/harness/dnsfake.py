"""A small authoritative DNS server on 127.0.0.1 (UDP) for tests: A, SRV and
NAPTR records set by the test, every question kept in order.

    dns = DnsFake()
    dns.naptr("orkiv.test", 10, 10, "s", "SIPS+D2T", "_sips._tcp.orkiv.test")
    dns.srv("_sips._tcp.orkiv.test", 10, 10, 5061, "sip1.orkiv.test")
    dns.a("sip1.orkiv.test", "127.0.0.1")
    core options: {"dns_servers": [dns.address_text]}
"""
import socket
import struct
import threading

from .udpserver import UdpServer

A, SRV, NAPTR, AAAA = 1, 33, 35, 28
TYPE_NAMES = {A: "A", SRV: "SRV", NAPTR: "NAPTR", AAAA: "AAAA"}


def _name(text):
    out = b""
    for label in text.rstrip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def _cstr(text):
    data = text.encode()
    return bytes([len(data)]) + data


def _read_name(data, pos):
    labels = []
    while data[pos]:
        n = data[pos]
        labels.append(data[pos + 1:pos + 1 + n].decode(errors="replace"))
        pos += 1 + n
    return ".".join(labels), pos + 1


class DnsFake(UdpServer):
    def __init__(self):
        self.records = {}          # (name, type) -> [rdata bytes]
        self.queries = []          # (name, type name) in order
        self._lock = threading.Lock()
        super().__init__()

    @property
    def address_text(self):
        return f"127.0.0.1:{self.port}"

    def _add(self, name, rtype, rdata):
        with self._lock:
            self.records.setdefault((name.lower().rstrip("."), rtype), []).append(rdata)

    def a(self, name, addr):
        self._add(name, A, socket.inet_aton(addr))

    def srv(self, name, priority, weight, port, target):
        self._add(name, SRV, struct.pack("!HHH", priority, weight, port) + _name(target))

    def naptr(self, name, order, pref, flags, service, replacement):
        self._add(name, NAPTR, struct.pack("!HH", order, pref) + _cstr(flags) + _cstr(service)
                  + _cstr("") + _name(replacement))

    def asked(self, rtype=None):
        """The names asked, optionally of one type ("SRV", ...)."""
        with self._lock:
            return [n for n, t in self.queries if rtype is None or t == rtype]

    def _answer(self, data):
        qid, _flags, qd = struct.unpack("!HHH", data[:6])
        if qd != 1:
            return None
        name, pos = _read_name(data, 12)
        qtype, _qclass = struct.unpack("!HH", data[pos:pos + 4])
        question = data[12:pos + 4]
        key = name.lower().rstrip(".")
        with self._lock:
            self.queries.append((key, TYPE_NAMES.get(qtype, str(qtype))))
            answers = list(self.records.get((key, qtype), []))
            known = any(k[0] == key for k in self.records)
        rcode = 0 if known else 3
        out = struct.pack("!HHHHHH", qid, 0x8400 | 0x0100 | 0x0080 | rcode, 1, len(answers), 0, 0)
        out += question
        for rdata in answers:
            out += b"\xc0\x0c" + struct.pack("!HHIH", qtype, 1, 60, len(rdata)) + rdata
        return out

    def on_datagram(self, data, addr):
        try:
            out = self._answer(data)
        except (struct.error, IndexError):
            out = None
        if out:
            self.sock.sendto(out, addr)
