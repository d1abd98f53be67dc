"""A UDP relay in the media path of a call between two phones on 127.0.0.1.

RtpRelay stands between the two ends of one audio stream: each end is told
(by rewriting the SDP that passes a SIP tap) that the other sits at one of
the relay's ports, so every RTP and RTCP packet (rtcp-mux) crosses the
relay, symmetric in both directions. Per direction ("a2b": from the end
that offered, "b2a": back) a Profile decides what happens to RTP packets:
random loss (single packets or bursts), a uniform delay (a fixed delay
with jitter when its bounds differ), swapping neighbours, and a pause that
holds (or drops) everything for a while and then lets it go at once. RTCP passes
unchanged. Randomness comes from a seeded generator, so a run repeats. Its threads
decide when a packet arrives: they run as the phones' audio threads do
(harness/realtime.py), so that busy processes beside the test cannot
delay them.

With rtcp_ports=True each side of the relay is a pair of ports (RTP on an
even port, RTCP on the next), for ends that keep RTCP on its own port
(no rtcp-mux): RTCP then crosses the relay on the RTCP ports and takes the
direction's delay too, so that the round trip it measures includes it.

    relay = RtpRelay(seed=1)
    tap = SipTap(server); tap.rewrite = relay.rewrite_sip
    relay.profile("a2b").loss = 0.02
    ...
    relay.close()
"""
import heapq
import random
import re
import socket
import threading
import time

from .realtime import raise_this_thread


class Profile:
    """What happens to the RTP packets of one direction."""

    def __init__(self):
        self.loss = 0.0          # share of packets dropped at random
        self.burst = 1           # packets lost in a row per loss event
        self.delay_ms = (0, 0)   # uniform extra delay [ms]
        self.swap = 0.0          # share of packets sent after their successor
        self.drop_seqs = set()   # RTP sequence numbers to drop, once each
        self.drop_nth = set()    # packets to drop by their place in the
                                 # direction (0 = the first RTP packet seen)
        self.paused_until = 0.0  # time.monotonic() until which packets wait
        self.pause_drops = False
        self.pause_renumbers = False  # dropped packets leave no gap in the
                                      # sequence: the sender seems to stop
        self.seq_shift = 0       # taken off the sequence numbers after it


LATE_MS = 10.0


class _Direction:
    def __init__(self, name):
        self.name = name
        self.profile = Profile()
        self.sent = 0
        self.dropped = 0
        self.swapped = 0
        self.held = None         # a packet waiting to be swapped
        self.burst_left = 0      # packets still to drop of a burst
        self.first_seq = None    # sequence number of the first RTP packet
        self.late = 0            # packets sent more than LATE_MS after their time
        self.late_max_ms = 0.0   # the latest of them [ms]: the machine's own jitter


class RtpRelay:
    def __init__(self, seed=1, rtcp_ports=False):
        self._rng = random.Random(seed)
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self.rtcp_ports = rtcp_ports
        # sock_a: what B sends to (it stands for A); sock_b: what A sends to
        if rtcp_ports:
            self.sock_a, self.rtcp_a = self._bind_pair()
            self.sock_b, self.rtcp_b = self._bind_pair()
        else:
            self.sock_a = self._bind()
            self.sock_b = self._bind()
            self.rtcp_a = self.rtcp_b = None
        self.addr_a = None       # A's real media address
        self.addr_b = None
        self.rtcp_addr_a = None  # A's real RTCP address (rtcp_ports)
        self.rtcp_addr_b = None
        self.rtcp_counts = {"a2b": 0, "b2a": 0}
        # when a list: (time.monotonic(), "a2b" or "b2a", data) of every RTP
        # packet as it leaves the relay
        self.sent_log = None
        self.dirs = {"a2b": _Direction("a2b"), "b2a": _Direction("b2a")}
        self._queue = []         # (due, order, sock, data, addr, direction)
        self._order = 0
        self._stop = False
        self._threads = [
            threading.Thread(target=self._recv, args=(self.sock_b, "a2b"), daemon=True),
            threading.Thread(target=self._recv, args=(self.sock_a, "b2a"), daemon=True),
            threading.Thread(target=self._send, daemon=True)]
        if rtcp_ports:
            self._threads += [
                threading.Thread(target=self._recv_rtcp, args=(self.rtcp_b, "a2b"),
                                 daemon=True),
                threading.Thread(target=self._recv_rtcp, args=(self.rtcp_a, "b2a"),
                                 daemon=True)]
        for t in self._threads:
            t.start()

    @staticmethod
    def _bind():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        return s

    @staticmethod
    def _bind_pair():
        """Two sockets on an even port and the next one."""
        for _ in range(200):
            rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            rtp.bind(("127.0.0.1", 0))
            port = rtp.getsockname()[1]
            if port % 2 == 0 and port < 65535:
                rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                try:
                    rtcp.bind(("127.0.0.1", port + 1))
                    return rtp, rtcp
                except OSError:
                    rtcp.close()
            rtp.close()
        raise AssertionError("no free pair of UDP ports")

    def profile(self, direction):
        return self.dirs[direction].profile

    def pause(self, direction, seconds, drop=False, renumber=False):
        """Hold (or drop) the direction's RTP for a while; held packets
        leave together when the pause ends. With renumber (and drop) the
        packets after the pause are numbered on from the last one before
        it, as from a sender that stopped sending for a while (hold)."""
        p = self.dirs[direction].profile
        with self._cond:
            p.pause_drops = drop
            p.pause_renumbers = drop and renumber
            p.paused_until = time.monotonic() + seconds
            self._cond.notify()

    def counts(self, direction):
        d = self.dirs[direction]
        with self._lock:
            return {"sent": d.sent, "dropped": d.dropped, "swapped": d.swapped,
                    "late": d.late, "late_max_ms": round(d.late_max_ms, 1)}

    # -- SDP

    def rewrite_sip(self, data, from_phone):
        """SipTap rewrite: the offer (from the phone behind the tap) and the
        answer (towards it) name the relay instead of the real ends."""
        text = data.decode("utf-8", errors="replace")
        head, sep, body = text.partition("\r\n\r\n")
        if not sep or "m=audio" not in body:
            return data
        m = re.search(r"^c=IN IP4 (\S+)", body, re.M)
        p = re.search(r"^m=audio (\d+)", body, re.M)
        if not m or not p:
            return data
        real = (m.group(1), int(p.group(1)))
        r = re.search(r"^a=rtcp:(\d+)", body, re.M)
        real_rtcp = (real[0], int(r.group(1)) if r else real[1] + 1)
        # the offer tells B where A is: the socket that stands for A
        mine = self.sock_a if from_phone else self.sock_b
        with self._lock:
            if from_phone:
                self.addr_a, self.rtcp_addr_a = real, real_rtcp
            else:
                self.addr_b, self.rtcp_addr_b = real, real_rtcp
        port = mine.getsockname()[1]
        rtcp_port = port + 1 if self.rtcp_ports else port
        body = re.sub(r"^c=IN IP4 \S+", "c=IN IP4 127.0.0.1", body, flags=re.M)
        body = re.sub(r"^m=audio \d+", f"m=audio {port}", body, flags=re.M)
        body = re.sub(r"^a=rtcp:\d+.*$", f"a=rtcp:{rtcp_port}", body, flags=re.M)
        head = re.sub(r"(?im)^(content-length|l)\s*:\s*\d+",
                      lambda mm: f"{mm.group(1)}: {len(body.encode())}", head)
        return (head + sep + body).encode()

    # -- packets

    @staticmethod
    def _is_rtcp(data):
        return len(data) > 1 and 72 <= (data[1] & 0x7f) <= 76

    def _datagrams(self, sock):
        """Each datagram the socket takes and when, until the relay stops."""
        raise_this_thread()
        sock.settimeout(0.2)
        while not self._stop:
            try:
                data, _ = sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            yield data, time.monotonic()

    def _recv(self, sock, direction):
        d = self.dirs[direction]
        out = self.sock_a if direction == "a2b" else self.sock_b
        for data, now in self._datagrams(sock):
            with self._cond:
                dst = self.addr_b if direction == "a2b" else self.addr_a
                if dst is None:
                    continue
                if self._is_rtcp(data) or len(data) < 12:
                    self._push(now, out, data, dst, None)
                    continue
                self._relay(d, now, out, data, dst)

    def _recv_rtcp(self, sock, direction):
        """RTCP on the RTCP ports: to the other end's RTCP port, late by
        the direction's delay."""
        d = self.dirs[direction]
        out = self.rtcp_a if direction == "a2b" else self.rtcp_b
        for data, now in self._datagrams(sock):
            with self._cond:
                dst = self.rtcp_addr_b if direction == "a2b" else self.rtcp_addr_a
                if dst is None:
                    continue
                self.rtcp_counts[direction] += 1
                self._push(now + self._rng.uniform(*d.profile.delay_ms) / 1000.0,
                           out, data, dst, None)

    def _relay(self, d, now, out, data, dst):
        p = d.profile
        seq = int.from_bytes(data[2:4], "big")
        if d.first_seq is None:
            d.first_seq = seq
        if seq in p.drop_seqs or (seq - d.first_seq) & 0xffff in p.drop_nth:
            p.drop_seqs.discard(seq)
            d.dropped += 1
            return
        if now < p.paused_until:
            if p.pause_drops:
                d.dropped += 1
                p.seq_shift += p.pause_renumbers
                return
            self._push(p.paused_until, out, data, dst, d)
            d.sent += 1
            return
        if p.seq_shift:
            data = data[:2] + ((seq - p.seq_shift) & 0xffff).to_bytes(2, "big") + data[4:]
        if d.burst_left:
            d.burst_left -= 1
            d.dropped += 1
            return
        # a loss event takes burst packets: events are rarer by that much
        burst = max(1, int(p.burst))
        if p.loss and self._rng.random() < p.loss / burst:
            d.burst_left = burst - 1
            d.dropped += 1
            return
        due = now + self._rng.uniform(*p.delay_ms) / 1000.0
        if d.held is not None:
            # the held packet goes right after this one
            self._push(due, out, data, dst, d)
            self._push(due, out, d.held, dst, d)
            d.held = None
            d.sent += 2
            return
        if p.swap and self._rng.random() < p.swap:
            d.held = data
            d.swapped += 1
            return
        self._push(due, out, data, dst, d)
        d.sent += 1

    def _push(self, due, sock, data, dst, direction):
        self._order += 1
        heapq.heappush(self._queue, (due, self._order, sock, data, dst, direction))
        self._cond.notify()

    def _send(self):
        raise_this_thread()
        while True:
            with self._cond:
                while not self._stop and (
                        not self._queue or self._queue[0][0] > time.monotonic()):
                    wait = self._queue[0][0] - time.monotonic() if self._queue else 0.2
                    self._cond.wait(max(0.0005, min(wait, 0.2)))
                if self._stop:
                    return
                due, _, sock, data, dst, d = heapq.heappop(self._queue)
                # how late this thread sends is jitter the machine adds
                late = (time.monotonic() - due) * 1000
                if d is not None and late > LATE_MS:
                    d.late += 1
                    d.late_max_ms = max(d.late_max_ms, late)
            try:
                sock.sendto(data, dst)
            except OSError:
                pass
            log = self.sent_log
            if log is not None and not self._is_rtcp(data) and len(data) >= 12:
                log.append((time.monotonic(), "a2b" if sock is self.sock_a else "b2a", data))

    def close(self):
        with self._cond:
            self._stop = True
            self._cond.notify_all()
        for t in self._threads:
            t.join(1)
        for sock in (self.sock_a, self.sock_b, self.rtcp_a, self.rtcp_b):
            if sock is not None:
                sock.close()
