"""Message summaries outside a dialog relayed by Kamailio to a line
registered over TCP: the server opens its own connection to the phone's
Contact, from a port of its choosing, and the NOTIFY is taken; a stranger
over TCP, or on UDP from the server's address but another port, is still
refused."""
import secrets
import socket

import pytest

from core_phone import account, phone_on_free_port
from harness.kamailio import DOMAIN, Kamailio
from harness.sip import Response, SipClient, notify

SUMMARY = "application/simple-message-summary"
BODY = "Messages-Waiting: yes\r\nVoice-Message: 3/1\r\n"


@pytest.fixture
def tcp_line(tmp_path):
    k = Kamailio(tmp_path, "mwi")
    p, port = phone_on_free_port(tmp_path)
    try:
        assert p.call("account.add", account=account(
            server=f"sip:127.0.0.1:{k.port}", transport="tcp"))["ok"]
        p.wait(lambda e: e["ev"] == "account.state" and e["account"] == "alice" and
               e["state"] == "registered")
        yield p, port, k
    finally:
        p.close(10)
        k.stop()


def summary_lines(via, to_user="alice", host=f"sip:alice@{DOMAIN}"):
    return [
        f"NOTIFY {host} SIP/2.0",
        f"Via: {via};branch=z9hG4bK{secrets.token_hex(8)};rport",
        "Max-Forwards: 70",
        f"From: <sip:voicemail@{DOMAIN}>;tag={secrets.token_hex(4)}",
        f"To: <sip:{to_user}@{DOMAIN}>",
        f"Call-ID: {secrets.token_hex(8)}",
        "CSeq: 1 NOTIFY",
        "Event: message-summary",
        f"Content-Type: {SUMMARY}",
        f"Content-Length: {len(BODY)}", "", BODY]


def tcp_notify(src_ip, port, timeout=3.0):
    """A NOTIFY over a TCP connection of its own from src_ip: the final
    response, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((src_ip, 0))
        s.settimeout(timeout)
        s.connect(("127.0.0.1", port))
        me = s.getsockname()
        s.sendall("\r\n".join(summary_lines(f"SIP/2.0/TCP {me[0]}:{me[1]}")).encode())
        data = b""
        try:
            while b"\r\n\r\n" not in data or int(Response(data).status) < 200:
                chunk = s.recv(65535)
                if not chunk:
                    break
                data += chunk
                if b"\r\n\r\n" in data and Response(data).status >= 200:
                    break
        except socket.timeout:
            pass
        return Response(data) if data.startswith(b"SIP/2.0") else None


def test_summary_relayed_over_tcp_is_taken_and_strangers_refused(tcp_line):
    p, port, k = tcp_line

    # strangers: a connection of another address, and UDP from the
    # server's address but not its port
    resp = tcp_notify("127.0.0.2", port)
    assert resp is not None and (resp.status, resp.reason) == (403, "Forbidden")
    resp = notify(port, "127.0.0.1", "message-summary", body=BODY, ctype=SUMMARY)
    assert resp is not None and resp.status == 403
    assert p.call("voicemail.get")["data"]["accounts"] == []

    # the voicemail system hands the summary to the registrar, which finds
    # the line's TCP binding and opens a connection to its Contact
    m = p.mark()
    with SipClient() as vm:
        vm.request(k.address, "NOTIFY", f"sip:alice@{DOMAIN}", f"sip:alice@{DOMAIN}",
                   f"sip:voicemail@{DOMAIN}",
                   ("Event: message-summary", f"Content-Type: {SUMMARY}"), BODY)
        resp = vm.receive(5)
    assert resp is not None and resp.status == 200, (resp, k.log_text()[-2000:])
    ev = p.wait(lambda e: e["ev"] == "voicemail.state", 5, m)
    assert (ev["account"], ev["waiting"], ev["new"], ev["old"]) == ("alice", True, 3, 1)


def test_fresh_tcp_connection_from_the_server_address_reaches_a_tcp_line(tcp_line):
    """A line registered over TCP is reached by its server at its Contact
    over a connection the server opens from any port: the address alone
    tells the server there."""
    p, port, k = tcp_line
    m = p.mark()
    resp = tcp_notify("127.0.0.1", port)
    assert resp is not None and resp.status == 200, resp
    ev = p.wait(lambda e: e["ev"] == "voicemail.state", 5, m)
    assert (ev["account"], ev["waiting"], ev["new"], ev["old"]) == ("alice", True, 3, 1)
