"""An INVITE with Replaces naming an early dialog: one of a call we placed
takes that call's place (answered at once, the same call id going on, our
INVITE cancelled; a 2xx that crosses the CANCEL gets ACK and BYE); one of a
call ringing here is refused with 481. The far end is raw SIP on the
account's server address."""
import random
import re
import socket
import time

from test_calls_strangers import phone, sdp  # noqa: F401 (fixture)


def head(data):
    return data.split(b"\r\n\r\n", 1)[0].decode("utf-8", "replace")


def field(msg, name):
    m = re.search(rf"^{name}:\s*(.*)$", msg, re.M | re.I)
    return m.group(1).strip() if m else None


def tag(value):
    m = re.search(r";tag=([^;>\s]+)", value or "")
    return m.group(1) if m else None


def receive(server, want, timeout=5.0):
    """The next message for which want(first line, head) holds; answers
    nothing else."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        server.sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data, src = server.sock.recvfrom(65535)
        except socket.timeout:
            break
        h = head(data)
        if want(h.split("\r\n", 1)[0], h):
            return h, src
    raise AssertionError("no such message came")


def request(method):
    return lambda first, h: first.startswith(method + " ")


def response(code, method):
    return lambda first, h: first.startswith(f"SIP/2.0 {code}") and \
        field(h, "CSeq").endswith(" " + method)


def reply(server, req, dst, code, reason, to_tag=None, body=b""):
    """A response to req (the head of a request) sent to dst."""
    to = field(req, "To")
    if to_tag and not tag(to):
        to += f";tag={to_tag}"
    vias = re.findall(r"^Via:\s*(.*)$", req, re.M | re.I)
    lines = [f"SIP/2.0 {code} {reason}"] + [f"Via: {v.strip()}" for v in vias] + [
        f"From: {field(req, 'From')}", f"To: {to}", f"Call-ID: {field(req, 'Call-ID')}",
        f"CSeq: {field(req, 'CSeq')}",
        f"Contact: <sip:bob@{server.ip}:{server.port}>"]
    if body:
        lines.append("Content-Type: application/sdp")
    lines.append(f"Content-Length: {len(body)}")
    server.sock.sendto(("\r\n".join(lines) + "\r\n\r\n").encode() + body, dst)


def send(server, dst, first, headers, body=b""):
    lines = [first, f"Via: SIP/2.0/UDP {server.ip}:{server.port};branch=z9hG4bK"
             f"{random.getrandbits(48):x};rport", "Max-Forwards: 70"] + headers
    if body:
        lines.append("Content-Type: application/sdp")
    lines.append(f"Content-Length: {len(body)}")
    server.sock.sendto(("\r\n".join(lines) + "\r\n\r\n").encode() + body, dst)


def replacing_invite(server, addr, callid, to_tag, from_tag):
    """An INVITE from the server naming the dialog (callid, to_tag, from_tag)
    in Replaces; returns its Call-ID and From tag."""
    new_id, my_tag = f"r{random.getrandbits(64):x}", f"{random.getrandbits(32):x}"
    ruri = f"sip:alice@{addr[0]}:{addr[1]}"
    send(server, addr, f"INVITE {ruri} SIP/2.0", [
        f"From: <sip:carol@{server.ip}>;tag={my_tag}", f"To: <{ruri}>",
        f"Call-ID: {new_id}", "CSeq: 1 INVITE",
        f"Contact: <sip:carol@{server.ip}:{server.port}>",
        f"Replaces: {callid};to-tag={to_tag};from-tag={from_tag}",
        "Require: replaces"], sdp(port=41000))
    return new_id, my_tag


def states(p, call, start):
    return [(e["state"], e.get("reason")) for e in p.events[start:]
            if e["ev"] == "call.state" and e["call"] == call]


def placed_and_ringing(p, server):
    """A dials bob through the server, which answers 180: (call id, the
    INVITE's head, its source, A's From tag, our To tag)."""
    m = p.mark()
    cid = p.call("call.dial", to="bob")["data"]["call"]
    inv, src = receive(server, request("INVITE"))

    reply(server, inv, src, 100, "Trying")
    reply(server, inv, src, 180, "Ringing", to_tag="early1")
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ringing" and
           e["call"] == cid, 5, m)
    return cid, inv, src, tag(field(inv, "From")), "early1"


def test_replacing_an_early_call_we_placed(phone):  # noqa: F811
    p, addr, server = phone
    for crossing_2xx in (False, True):
        m = p.mark()
        cid, inv, src, a_tag, b_tag = placed_and_ringing(p, server)
        new_id, c_tag = replacing_invite(server, addr, field(inv, "Call-ID"), a_tag, b_tag)

        ok, _ = receive(server, lambda f, h: f.startswith("SIP/2.0 200") and
                        field(h, "Call-ID") == new_id)
        assert "application/sdp" in (field(ok, "Content-Type") or "")
        cancel, csrc = receive(server, request("CANCEL"))
        assert field(cancel, "Call-ID") == field(inv, "Call-ID")
        reply(server, cancel, csrc, 200, "OK")
        if crossing_2xx:
            # our 200 went out before the CANCEL arrived: it gets ACK, BYE
            reply(server, inv, src, 200, "OK", to_tag=b_tag, body=sdp(port=42000))
            ack, _ = receive(server, request("ACK"))
            assert field(ack, "Call-ID") == field(inv, "Call-ID")
            assert tag(field(ack, "To")) == b_tag
            bye, bsrc = receive(server, request("BYE"))
            assert field(bye, "Call-ID") == field(inv, "Call-ID")
            reply(server, bye, bsrc, 200, "OK")
        else:
            reply(server, inv, src, 487, "Request Terminated", to_tag=b_tag)
            ack, _ = receive(server, request("ACK"))
            assert field(ack, "Call-ID") == field(inv, "Call-ID")

        # the carol dialog is confirmed by our ACK to A's 200
        send(server, addr, f"ACK sip:alice@{addr[0]}:{addr[1]} SIP/2.0", [
            f"From: <sip:carol@{server.ip}>;tag={c_tag}",
            f"To: {field(ok, 'To')}", f"Call-ID: {new_id}", "CSeq: 1 ACK"])
        p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established" and
               e["call"] == cid and e.get("reason") != "replaced", 5, m)
        calls = p.call("call.list")["data"]["calls"]
        assert [(c["call"], c["state"]) for c in calls] == [(cid, "established")]
        assert "carol@" in calls[0]["peer"]
        seen = states(p, cid, m)
        assert ("established", "replaced") in seen and "ended" not in [s for s, _ in seen]

        # hanging up ends the new dialog
        assert p.call("call.hangup", call=cid)["ok"]
        bye, bsrc = receive(server, request("BYE"))
        assert field(bye, "Call-ID") == new_id
        reply(server, bye, bsrc, 200, "OK")
        end = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
                     e["call"] == cid, 5, m)
        assert end.get("code") != 180  # nothing of the replaced dialog's answers


def test_replaces_naming_a_call_ringing_here_or_no_dialog_is_refused(phone):  # noqa: F811
    p, addr, server = phone
    m = p.mark()
    incoming_id = server.invite(addr, f"sip:alice@{addr[0]}:{addr[1]}")
    ev = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 5, m)
    ringing, _ = receive(server, lambda f, h: f.startswith("SIP/2.0 18") and
                         field(h, "Call-ID") == incoming_id.decode())
    a_tag = tag(field(ringing, "To"))
    server_tag = tag(field(ringing, "From"))
    cases = [(incoming_id.decode(), a_tag, server_tag),   # early, not placed by us
             ("nowhere", a_tag, server_tag)]              # no such dialog
    for callid, to_tag, from_tag in cases:
        new_id, _ = replacing_invite(server, addr, callid, to_tag, from_tag)
        got, _ = receive(server, lambda f, h: f.startswith("SIP/2.0 ") and
                         not f.startswith("SIP/2.0 1") and field(h, "Call-ID") == new_id)
        assert got.startswith("SIP/2.0 481"), (callid, got.split("\r\n", 1)[0])
    calls = p.call("call.list")["data"]["calls"]
    assert [(c["call"], c["state"]) for c in calls] == [(ev["call"], "incoming")]
