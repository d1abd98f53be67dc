"""A small SIP client over UDP for fixture checks and raw-message tests:
builds requests, parses responses and answers digest challenges (MD5 and
SHA-256, qop=auth)."""
import hashlib
import re
import secrets
import socket
import time


class Response:
    def __init__(self, data):
        text = data.decode("utf-8", errors="replace")
        head, _, self.body = text.partition("\r\n\r\n")
        lines = head.split("\r\n")
        parts = lines[0].split(" ", 2)
        self.status = int(parts[1])
        self.reason = parts[2] if len(parts) > 2 else ""
        self.headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers.append((name.strip().lower(), value.strip()))

    def header(self, name):
        name = name.lower()
        for n, v in self.headers:
            if n == name:
                return v
        return None

    def all(self, name):
        return [v for n, v in self.headers if n == name.lower()]

    def __repr__(self):
        return f"<SIP {self.status} {self.reason}>"


def parse_challenge(value):
    scheme, _, params = value.partition(" ")
    fields = {k: a or b for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]+))', params)}
    return scheme, fields


def digest_response(user, password, method, uri, challenge, cnonce=None, nc=1, ha1=None):
    """Authorization header value for a digest challenge."""
    _scheme, c = parse_challenge(challenge)
    algorithm = c.get("algorithm", "MD5")
    h = (lambda s: hashlib.sha256(s.encode()).hexdigest()) if algorithm.upper().startswith("SHA-256") \
        else (lambda s: hashlib.md5(s.encode()).hexdigest())
    realm, nonce = c["realm"], c["nonce"]
    ha1 = ha1 or h(f"{user}:{realm}:{password}")
    ha2 = h(f"{method}:{uri}")
    parts = [f'username="{user}"', f'realm="{realm}"', f'nonce="{nonce}"', f'uri="{uri}"']
    if "qop" in c:
        cnonce = cnonce or secrets.token_hex(8)
        ncs = f"{nc:08x}"
        resp = h(f"{ha1}:{nonce}:{ncs}:{cnonce}:auth:{ha2}")
        parts += [f"response=\"{resp}\"", "qop=auth", f'cnonce="{cnonce}"', f"nc={ncs}"]
    else:
        parts.append(f'response="{h(f"{ha1}:{nonce}:{ha2}")}"')
    parts.append(f"algorithm={algorithm}")
    if "opaque" in c:
        parts.append(f'opaque="{c["opaque"]}"')
    return "Digest " + ", ".join(parts)


class SipClient:
    """One UDP socket on 127.0.0.1 speaking SIP to a server."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.call_id = secrets.token_hex(8)
        self.tag = secrets.token_hex(4)
        self.cseq = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.sock.close()

    def request(self, server, method, ruri, to, frm, extra=(), body=""):
        self.cseq += 1
        branch = "z9hG4bK" + secrets.token_hex(8)
        lines = [
            f"{method} {ruri} SIP/2.0",
            f"Via: SIP/2.0/UDP 127.0.0.1:{self.port};branch={branch};rport",
            "Max-Forwards: 70",
            f"From: <{frm}>;tag={self.tag}",
            f"To: <{to}>",
            f"Call-ID: {self.call_id}",
            f"CSeq: {self.cseq} {method}",
            *extra,
            f"Content-Length: {len(body.encode())}",
            "", body]
        self.sock.sendto("\r\n".join(lines).encode(), server)

    def receive(self, timeout=2.0, skip_provisional=True):
        """The next final response (or provisional when asked), None on timeout."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data, _ = self.sock.recvfrom(65535)
            except socket.timeout:
                return None
            if not data.startswith(b"SIP/2.0"):
                continue
            resp = Response(data)
            if skip_provisional and resp.status < 200:
                continue
            return resp

    def options(self, server, timeout=2.0):
        host = f"{server[0]}:{server[1]}"
        self.request(server, "OPTIONS", f"sip:{host}", f"sip:{host}", "sip:probe@probe.invalid")
        return self.receive(timeout)

    def register(self, server, user, password, domain, expires=600, timeout=2.0, ha1=None):
        """REGISTER with digest authentication; returns the final response."""
        aor = f"sip:{user}@{domain}"
        ruri = f"sip:{domain}"
        contact = (f"Contact: <sip:{user}@127.0.0.1:{self.port};transport=udp>",
                   f"Expires: {expires}")
        self.request(server, "REGISTER", ruri, aor, aor, contact)
        resp = self.receive(timeout)
        if resp is None or resp.status != 401:
            return resp
        auth = digest_response(user, password, "REGISTER", ruri, resp.header("www-authenticate"), ha1=ha1)
        self.request(server, "REGISTER", ruri, aor, aor, contact + (f"Authorization: {auth}",))
        return self.receive(timeout)


def notify(core_port, src_ip, event, user="alice", timeout=2.0, body="", ctype=None,
           to_tag=None):
    """Sends one out-of-dialog NOTIFY (check-sync and the like) from src_ip
    to a phone on 127.0.0.1 and returns the final response, or None; with
    to_tag it looks like a NOTIFY inside a dialog."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((src_ip, 0))
        port = s.getsockname()[1]
        lines = [
            f"NOTIFY sip:{user}@127.0.0.1:{core_port} SIP/2.0",
            f"Via: SIP/2.0/UDP {src_ip}:{port};branch=z9hG4bK{secrets.token_hex(8)};rport",
            "Max-Forwards: 70",
            f"From: <sip:orkiv.test>;tag={secrets.token_hex(4)}",
            f"To: <sip:{user}@orkiv.test>" + (f";tag={to_tag}" if to_tag else ""),
            f"Call-ID: {secrets.token_hex(8)}",
            "CSeq: 1 NOTIFY",
            f"Event: {event}",
            *([f"Content-Type: {ctype}"] if ctype else []),
            f"Content-Length: {len(body.encode())}", "", body]
        s.sendto("\r\n".join(lines).encode(), ("127.0.0.1", core_port))
        s.settimeout(timeout)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                data, _ = s.recvfrom(65535)
            except socket.timeout:
                return None
            resp = Response(data)
            if resp.status >= 200:
                return resp
    return None


def notify_tcp(core_port, src_ip, event, body, ctype, user="alice", src_port=0, timeout=3.0,
               sock=None):
    """Sends one out-of-dialog NOTIFY over a TCP connection of its own from
    src_ip (and src_port, 0 for any), or from sock (bound already, closed
    after), to a phone on 127.0.0.1 and returns the final response, or
    None."""
    if sock is None:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((src_ip, src_port))
    with sock as s:
        s.settimeout(timeout)
        s.connect(("127.0.0.1", core_port))
        me = s.getsockname()
        lines = [
            f"NOTIFY sip:{user}@127.0.0.1:{core_port};transport=tcp SIP/2.0",
            f"Via: SIP/2.0/TCP {me[0]}:{me[1]};branch=z9hG4bK{secrets.token_hex(8)};rport",
            "Max-Forwards: 70",
            f"From: <sip:orkiv.test>;tag={secrets.token_hex(4)}",
            f"To: <sip:{user}@orkiv.test>",
            f"Call-ID: {secrets.token_hex(8)}",
            "CSeq: 1 NOTIFY",
            f"Event: {event}",
            f"Content-Type: {ctype}",
            f"Content-Length: {len(body.encode())}", "", body]
        s.sendall("\r\n".join(lines).encode())
        data = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                chunk = s.recv(65535)
            except socket.timeout:
                break
            if not chunk:
                break
            data += chunk
            while b"\r\n\r\n" in data:
                head, _, rest = data.partition(b"\r\n\r\n")
                resp = Response(head + b"\r\n\r\n")
                if resp.status >= 200:
                    return resp
                data = rest
    return None
