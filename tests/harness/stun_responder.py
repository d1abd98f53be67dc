"""A UDP STUN responder on 127.0.0.1 for the diagnostics tests.

Binding requests are answered as set by `mode`:
  "ok"          XOR-MAPPED-ADDRESS of the request's source
  "other_port"  the source's address with another port
  "mapped"      MAPPED-ADDRESS only (the classic attribute)
  "error"       an error response 420 (Unknown Attribute)
  "no_address"  a success response without any address
  "silent"      no answer at all
Each request's source is kept in `sources`.
"""
import os
import socket
import struct
import threading

MAGIC = 0x2112A442
XOR_MAPPED, MAPPED, ERROR_CODE = 0x0020, 0x0001, 0x0009


class StunResponder:
    def __init__(self, mode="ok"):
        self.mode = mode
        self.sources = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.server = f"127.0.0.1:{self.port}"
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def close(self):
        self._stop = True
        try:
            socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"", ("127.0.0.1", self.port))
        except OSError:
            pass
        self._thread.join(2)
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @staticmethod
    def _attr(kind, value):
        pad = (4 - len(value) % 4) % 4
        return struct.pack("!HH", kind, len(value)) + value + b"\0" * pad

    def _address(self, kind, ip, port):
        raw = socket.inet_aton(ip)
        if kind == XOR_MAPPED:
            port ^= MAGIC >> 16
            raw = struct.pack("!I", struct.unpack("!I", raw)[0] ^ MAGIC)
        return self._attr(kind, struct.pack("!BBH", 0, 1, port) + raw)

    def answer(self, data, src):
        if len(data) < 20:
            return None
        mtype, _, magic = struct.unpack("!HHI", data[:8])
        tid = data[8:20]
        if mtype != 0x0001 or magic != MAGIC:
            return None
        ip, port = src
        mode = self.mode
        if mode == "silent":
            return None
        if mode == "error":
            reason = b"Unknown Attribute"
            attrs = self._attr(ERROR_CODE, struct.pack("!HBB", 0, 4, 20) + reason)
            rtype = 0x0111
        else:
            rtype = 0x0101
            if mode == "ok":
                attrs = self._address(XOR_MAPPED, ip, port)
            elif mode == "other_port":
                attrs = self._address(XOR_MAPPED, ip, port + 1 if port < 65535 else port - 1)
            elif mode == "mapped":
                attrs = self._address(MAPPED, ip, port)
            else:
                attrs = b""
        return struct.pack("!HHI", rtype, len(attrs), MAGIC) + tid + attrs

    def _run(self):
        while not self._stop:
            try:
                data, src = self.sock.recvfrom(2048)
            except OSError:
                return
            if self._stop:
                return
            self.sources.append(src)
            reply = self.answer(data, src)
            if reply:
                self.sock.sendto(reply, src)
