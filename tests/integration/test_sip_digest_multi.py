"""A server that challenges with SHA-256 and MD5 for one realm (RFC 7616,
RFC 8760), in either order, for REGISTER and for INVITE: the core answers
once, with SHA-256, and the registration and the call go on."""
import hashlib
import re

import pytest

from core_phone import CorePhone
from harness.udpserver import UdpServer

REALM = "orkiv.test"
PASSWORD = "alice-secret"


def h(alg, text):
    f = hashlib.sha256 if alg == "SHA-256" else hashlib.md5
    return f(text.encode()).hexdigest()


def params(value):
    return {k.lower(): v1 or v2 for k, v1, v2 in
            re.findall(r'(\w+)=(?:"([^"]*)"|([^\s,]+))', value)}


class Challenger(UdpServer):
    """A registrar and proxy on 127.0.0.1 that challenges every request
    without credentials with both algorithms, in the order given."""

    def __init__(self, order):
        self.order = order
        self.answers = []          # (method, header text) of each credential
        super().__init__()

    def _reply(self, req, addr, status, extra=""):
        lines = req.split("\r\n")
        keep = [ln for ln in lines[1:] if re.match(r"(?i)(via|from|to|call-id|cseq):", ln)]
        keep = [ln + ";tag=srv1" if re.match(r"(?i)to:", ln) and "tag=" not in ln else ln
                for ln in keep]
        contact = re.search(r"(?im)^contact:\s*(.*)$", req)
        if status.startswith("200") and contact:
            extra += f"Contact: {contact.group(1).split(';expires')[0]};expires=600\r\n"
        msg = f"SIP/2.0 {status}\r\n" + "\r\n".join(keep) + "\r\n" + extra + \
            "Content-Length: 0\r\n\r\n"
        self.sock.sendto(msg.encode(), addr)

    def _verify(self, method, value):
        p = params(value)
        alg = p.get("algorithm", "MD5")
        ha1 = h(alg, f"{p['username']}:{p['realm']}:{PASSWORD}")
        ha2 = h(alg, f"{method}:{p['uri']}")
        want = h(alg, f"{ha1}:{p['nonce']}:{p['nc']}:{p['cnonce']}:{p['qop']}:{ha2}")
        return alg == "SHA-256" and p.get("response") == want

    def on_datagram(self, data, addr):
        req = data.decode(errors="replace")
        method = req.split(" ", 1)[0]
        if method in ("ACK", "SIP/2.0"):
            return
        hdr = "Authorization" if method == "REGISTER" else "Proxy-Authorization"
        creds = re.findall(rf"(?im)^{hdr}:\s*(.*)$", req)
        if not creds:
            name = "WWW-Authenticate" if method == "REGISTER" else "Proxy-Authenticate"
            code = "401 Unauthorized" if method == "REGISTER" else \
                "407 Proxy Authentication Required"
            extra = "".join(f'{name}: Digest realm="{REALM}", nonce="n{alg[:3]}", '
                            f'qop="auth", algorithm={alg}\r\n' for alg in self.order)
            self._reply(req, addr, code, extra)
            return
        self.answers.append((method, creds))
        ok = len(creds) == 1 and self._verify(method, creds[0])
        if method == "REGISTER":
            self._reply(req, addr, "200 OK" if ok else "403 Forbidden")
        else:
            self._reply(req, addr, "486 Busy Here" if ok else "403 Forbidden")



@pytest.mark.parametrize("order", [("SHA-256", "MD5"), ("MD5", "SHA-256")],
                         ids=["sha-first", "md5-first"])
def test_several_algorithms_answered_once_with_sha256(tmp_path, order):
    srv = Challenger(order)
    try:
        with CorePhone(tmp_path / "c") as ph:
            r = ph.call("account.add", account={
                "id": "alice", "uri": f"sip:alice@{REALM}", "password": PASSWORD,
                "proxy": f"sip:127.0.0.1:{srv.port}"})
            assert r["ok"], r
            ev = ph.wait(lambda e: e["ev"] == "account.state" and
                         e["state"] in ("registered", "failed"), 10)
            assert ev["state"] == "registered", (ev, srv.answers)

            m = ph.mark()
            r = ph.call("call.dial", to="bob")
            assert r["ok"], r
            ev = ph.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)
            # past the challenge: the far end's own answer ends the call
            assert ev["code"] == 486, (ev, srv.answers)

        for method in ("REGISTER", "INVITE"):
            sent = [c for mt, c in srv.answers if mt == method]
            assert sent, method
            assert all(len(c) == 1 and "algorithm=SHA-256" in c[0] for c in sent), sent
    finally:
        srv.close()


@pytest.mark.parametrize("order", [("SHA-256", "MD5"), ("MD5", "SHA-256")],
                         ids=["sha-first", "md5-first"])
def test_invite_without_registration_answered_once_with_sha256(tmp_path, order):
    """A line that does not register: the INVITE is the first request the
    server challenges."""
    srv = Challenger(order)
    try:
        with CorePhone(tmp_path / "c") as ph:
            r = ph.call("account.add", account={
                "id": "alice", "uri": f"sip:alice@{REALM}", "password": PASSWORD,
                "proxy": f"sip:127.0.0.1:{srv.port}", "register": False})
            assert r["ok"], r
            m = ph.mark()
            r = ph.call("call.dial", to="bob")
            assert r["ok"], r
            ev = ph.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)
            assert ev["code"] == 486, (ev, srv.answers)
        sent = [c for mt, c in srv.answers if mt == "INVITE"]
        assert len(sent) == 1 and len(sent[0]) == 1 and "algorithm=SHA-256" in sent[0][0], sent
    finally:
        srv.close()
