"""UDP capture on the loopback interface with a raw AF_PACKET socket (no
extra packages): while a Capture runs, a thread keeps every IPv4 UDP
datagram that crosses "lo", each once, in the order the kernel delivered
them. Tests then pick the datagrams of the ports they care about.

Opening the socket needs CAP_NET_RAW: where that is refused, Capture()
raises CaptureRefused (a test turns it into pytest.skip).
"""
import socket
import struct
import threading
import time

ETH_P_ALL = 0x0003
ETH_P_IP = 0x0800
PACKET_OUTGOING = 4     # the copy a tap sees on the way out of "lo"


class CaptureRefused(Exception):
    """Raw sockets are not permitted here."""


class Datagram:
    __slots__ = ("t", "src", "sport", "dst", "dport", "data")

    def __init__(self, t, src, sport, dst, dport, data):
        self.t = t
        self.src, self.sport = src, sport
        self.dst, self.dport = dst, dport
        self.data = data

    def __repr__(self):
        return (f"<udp {self.src}:{self.sport} -> {self.dst}:{self.dport} "
                f"{len(self.data)} bytes>")


def parse_frame(frame):
    """The UDP datagram in an Ethernet frame of "lo", or None."""
    if len(frame) < 14 + 20 + 8 or struct.unpack("!H", frame[12:14])[0] != ETH_P_IP:
        return None
    ip = frame[14:]
    if ip[0] >> 4 != 4 or ip[9] != 17:
        return None
    ihl = (ip[0] & 0x0f) * 4
    total = struct.unpack("!H", ip[2:4])[0]
    frag = struct.unpack("!H", ip[6:8])[0]
    if frag & 0x1fff or frag & 0x2000:
        return None          # fragments: none of ours on loopback
    udp = ip[ihl:total]
    if len(udp) < 8:
        return None
    sport, dport, length = struct.unpack("!HHH", udp[:6])
    return (socket.inet_ntoa(ip[12:16]), sport, socket.inet_ntoa(ip[16:20]),
            dport, bytes(udp[8:length]))


class Capture:
    """Records UDP datagrams on iface from construction until stop().
    ports: keep only datagrams from or to one of these ports (None: all);
    it may be set later while the capture runs."""

    def __init__(self, iface="lo", ports=None):
        try:
            self._sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW,
                                       socket.htons(ETH_P_ALL))
        except (PermissionError, OSError) as e:
            raise CaptureRefused(f"no raw socket on {iface}: {e}") from e
        try:
            try:    # past net.core.rmem_max where allowed: no drops under load
                self._sock.setsockopt(socket.SOL_SOCKET, 33, 4 << 20)  # SO_RCVBUFFORCE
            except OSError:
                self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
            self._sock.bind((iface, 0))
        except OSError as e:
            self._sock.close()
            raise CaptureRefused(f"cannot bind a raw socket to {iface}: {e}") from e
        self._sock.settimeout(0.1)
        self.ports = set(ports) if ports is not None else None
        self._all = []
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            try:
                frame, addr = self._sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            if addr[2] == PACKET_OUTGOING:
                continue     # "lo" shows each packet going out and coming in
            d = parse_frame(frame)
            if d is None:
                continue
            ports = self.ports
            if ports is not None and d[1] not in ports and d[3] not in ports:
                continue
            with self._lock:
                self._all.append(Datagram(time.monotonic(), *d))

    def stop(self):
        if not self._stop:
            self._stop = True
            self._thread.join(2)
            self._sock.close()

    def datagrams(self, ports=None, src_port=None, dst_port=None):
        """The datagrams kept so far: with ports, those between two of
        these ports; src_port/dst_port narrow to one direction."""
        with self._lock:
            out = list(self._all)
        if ports is not None:
            ports = set(ports)
            out = [d for d in out if d.sport in ports and d.dport in ports]
        if src_port is not None:
            out = [d for d in out if d.sport == src_port]
        if dst_port is not None:
            out = [d for d in out if d.dport == dst_port]
        return out

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
