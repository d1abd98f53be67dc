"""A UDP socket on 127.0.0.1 served by a thread of its own: the base of the
small scripted far ends (DNS, SIP, RTP) of the tests."""
import socket
import threading


class UdpServer:
    """Binds a free port of 127.0.0.1 (self.port) and hands every datagram
    to on_datagram(data, addr) on its thread until close(). A subclass sets
    up its own state before calling UdpServer.__init__, which starts the
    thread."""

    # True: the same port number is held for TCP too (self.tcp_sock, bound,
    # not listening), for a test that connects from the server's own port.
    # Left to chance, another suite's connection may have taken it.
    RESERVE_TCP = False

    def __init__(self):
        self.tcp_sock = None
        while True:
            if self.RESERVE_TCP:
                self.tcp_sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                self.tcp_sock.bind(("127.0.0.1", 0))
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.sock.bind(("127.0.0.1", self.tcp_sock.getsockname()[1] if self.tcp_sock else 0))
                break
            except OSError:
                # the number is taken for UDP: another one
                self.sock.close()
                if not self.tcp_sock:
                    raise
                self.tcp_sock.close()
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def on_datagram(self, data, addr):
        raise NotImplementedError

    def _serve(self):
        while not self._stop:
            try:
                data, addr = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            self.on_datagram(data, addr)

    def close(self):
        self._stop = True
        self._thread.join(1)
        self.sock.close()
        if self.tcp_sock:
            self.tcp_sock.close()
