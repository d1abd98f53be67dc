"""A UDP socket on 127.0.0.1 served by a thread of its own: the base of the
small scripted far ends (DNS, SIP, RTP) of the tests."""
import socket
import threading


class UdpServer:
    """Binds a free port of 127.0.0.1 (self.port) and hands every datagram
    to on_datagram(data, addr) on its thread until close(). A subclass sets
    up its own state before calling UdpServer.__init__, which starts the
    thread."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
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
