"""Exact SIP sequences against one core with SIPp as the far end: busy,
CANCEL, early media, re-INVITE from the far end with INFO, BYE before ACK,
an INVITE without SDP, and offers the phone must refuse. Each ends in the
right state and leaves no call behind."""
import os
import re
import time

import pytest

from core_phone import phone_on_free_port
from harness.procs import free_port
from harness.sipp_far import SIPP, finish, sipp, sipp_on_free_port  # noqa: F401 (shared)

HERE = os.path.dirname(os.path.abspath(__file__))
pytestmark = pytest.mark.skipif(not SIPP, reason="sipp is not installed")


@pytest.fixture
def phone(tmp_path):
    p, port = phone_on_free_port(tmp_path, {"stats_interval": 1})
    try:
        # chosen once the phone holds its own port, which can then not be
        # chosen again for the far end
        sipp_port = free_port()
        r = p.call("account.add", account={
            "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
            "proxy": f"sip:127.0.0.1:{sipp_port}", "register": False})
        assert r["ok"], r
        yield p, port, sipp_port
        assert p.call("call.list")["data"]["calls"] == []
        assert p.proc.poll() is None
    finally:
        if p.proc.poll() is None:
            p.close(10)


def ended(p, start, timeout=10):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", timeout, start)


def states(p, start):
    return [e["state"] for e in p.events[start:] if e["ev"] == "call.state"]


def scen(name):
    return os.path.join(HERE, "sipp", name)


def dial_far_end(p, scenario, sipp_port):
    """SIPp waits on sipp_port with the scenario, then p dials it. Returns
    SIPp's process, the event mark before the dial, and the call id."""
    s = sipp(scenario, sipp_port)
    time.sleep(0.3)
    m = p.mark()
    r = p.call("call.dial", to="bob")
    assert r["ok"], r
    return s, m, r["data"]["call"]


def test_busy(phone):
    p, _, sp = phone
    s, m, _ = dial_far_end(p, scen("uas_busy.xml"), sp)
    e = ended(p, m)
    assert e["code"] == 486 and e["reason"] == "486 Busy Here"
    finish(s)


def test_cancel_after_ringing(phone):
    p, _, sp = phone
    s, m, cid = dial_far_end(p, scen("uas_cancel.xml"), sp)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ringing", 5, m)
    assert p.call("call.hangup", call=cid)["ok"]
    ended(p, m)
    finish(s)


def test_early_media_then_answer(phone):
    p, _, sp = phone
    s, m, cid = dial_far_end(p, scen("uas_early_media.xml"), sp)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 5, m)
    assert states(p, m)[:3] == ["outgoing", "early", "established"]
    assert p.call("call.hangup", call=cid)["ok"]
    ended(p, m)
    finish(s)


def test_dtmf_as_info_without_telephone_event(phone):
    p, _, sp = phone
    s, m, cid = dial_far_end(p, scen("uas_info_dtmf.xml"), sp)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 5, m)
    assert p.call("call.dtmf", call=cid, digits="5")["ok"]
    time.sleep(0.5)
    assert p.call("call.hangup", call=cid)["ok"]
    ended(p, m)
    finish(s)


def test_2xx_again_gets_ack_again(phone):
    p, _, sp = phone
    s, m, cid = dial_far_end(p, scen("uas_2xx_again.xml"), sp)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 5, m)
    time.sleep(0.8)
    assert p.call("call.hangup", call=cid)["ok"]
    ended(p, m)
    finish(s)


def answer_incoming(p, m):
    inc = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 10, m)
    assert p.call("call.answer", call=inc["call"])["ok"]
    return inc


def test_reinvite_info_and_bye_from_far_end(phone):
    p, port, _ = phone
    m = p.mark()
    s = sipp(scen("uac_reinvite.xml"), free_port(), f"127.0.0.1:{port}")
    inc = answer_incoming(p, m)
    assert inc["did"] == "+15145550199" and inc["peer_name"] == "Far End"
    p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "true", 10, m)
    p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "false", 10, m)
    d = p.wait(lambda e: e["ev"] == "call.display", 10, m)
    assert d["name"] == "Jane Roe" and d["number"] == "5145550111"
    assert p.wait(lambda e: e["ev"] == "call.dtmf", 10, m)["key"] == "7"
    e = ended(p, m)
    assert e["elsewhere"] is True and e["display_number"] == "5145550111"
    finish(s)


def test_bye_before_ack(phone):
    p, port, _ = phone
    m = p.mark()
    s = sipp(scen("uac_bye_before_ack.xml"), free_port(), f"127.0.0.1:{port}")
    answer_incoming(p, m)
    ended(p, m)
    assert "established" not in states(p, m)
    finish(s)


def test_2xx_sent_again_until_ack(phone, tmp_path):
    p, port, _ = phone
    m = p.mark()
    log = tmp_path / "late-ack-messages.log"
    s = sipp(scen("uac_late_ack.xml"), free_port(), f"127.0.0.1:{port}",
             extra=("-trace_msg", "-message_file", str(log)))
    inc = answer_incoming(p, m)
    est = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, m)
    assert est["_t"] - inc["_t"] >= 1.0
    ended(p, m)
    finish(s)
    oks = re.findall(r"SIP/2\.0 200 OK[^\n]*\n(?:.*\n)*?CSeq: 1 INVITE", log.read_text())
    assert len(oks) >= 2, "the 200 OK was not sent again before the ACK"


def test_invite_without_sdp(phone):
    p, port, _ = phone
    m = p.mark()
    # the far end echoes our RTP back: audio flows both ways only when the
    # answer in the ACK was applied (it names the far end's media port)
    s = sipp(scen("uac_no_sdp.xml"), free_port(), f"127.0.0.1:{port}",
             extra=("-rtp_echo",))
    inc = answer_incoming(p, m)
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, m)
    st = p.wait(lambda e: e["ev"] == "call.stats" and e["call"] == inc["call"] and
                e["duration"] >= 1, 5, m)
    assert st["codec"].startswith("PCMU"), st
    assert st["tx_packets"] > 10 and st["rx_packets"] > 10, st
    assert st["remote_addr"].startswith("127.0.0.1:")
    ended(p, m)
    finish(s)


BAD = [
    ("not sdp at all\r\n", 400),
    ("v=0\r\no=x 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
     "m=audio 6000 RTP/AVP 98\r\na=rtpmap:98 FOO/8000\r\n", 488),
    ("v=0\r\no=x 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
     "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", 488),
]


GOOD = ("v=0\r\no=x 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


@pytest.mark.parametrize("body,status,service", [b + ("alice",) for b in BAD] +
                         [(GOOD, 404, "nobody")],
                         ids=["malformed", "unknown_codec", "zero_addr", "no_account"])
def test_bad_offer_refused(phone, tmp_path, body, status, service):
    p, port, _ = phone
    with open(scen("uac_bad_offer.xml")) as f:
        text = f.read().replace("@BODY@", body.replace("\r\n", "\n")).replace(
            "@STATUS@", str(status))
    path = tmp_path / "bad.xml"
    path.write_text(text)
    m = p.mark()
    s = sipp(str(path), free_port(), f"127.0.0.1:{port}", service=service)
    finish(s)
    assert states(p, m) == []


@pytest.mark.parametrize("code,first,params", [
    ("407 Proxy Authentication Required", "SHA-256", ', qop="auth"'),
    ("407 Proxy Authentication Required", "MD5", ', qop="auth"'),
    ("407 Proxy Authentication Required", "MD5", ""),
    ("407 Proxy Authentication Required", "MD5", ', qop="auth", stale=true'),
    ("401 Unauthorized", "MD5", ', qop="auth"'),
], ids=["407-sha-first", "407-md5-first", "407-no-qop", "407-stale", "401-md5-first"])
def test_invite_challenged_with_two_algorithms_answers_sha256_once(phone, tmp_path, code,
                                                                 first, params):
    """The INVITE's challenge offers SHA-256 and MD5 for one realm: the
    INVITE goes again once, answering SHA-256 only (SIPp checks it), and
    the far end's own answer ends the call."""
    p, _, sp = phone
    second = "MD5" if first == "SHA-256" else "SHA-256"
    scenario = scen("uas_digest_two_algs.xml")
    if code.startswith("401"):
        with open(scenario) as f:
            text = f.read().replace("407 Proxy Authentication Required", code)
        scenario = str(tmp_path / "uas_digest_two_algs_401.xml")
        with open(scenario, "w") as f:
            f.write(text.replace("Proxy-Authenticate:", "WWW-Authenticate:"))
    s = sipp(scenario, sp, extra=("-key", "first", first, "-key", "second", second,
                                  "-key", "params", params))
    time.sleep(0.3)
    m = p.mark()
    assert p.call("call.dial", to="bob")["ok"]
    e = ended(p, m)
    assert e["code"] == 486, e
    finish(s)


@pytest.mark.parametrize("first,second", [("SHA-256", "MD5"), ("MD5", "SHA-256")],
                         ids=["sha-first", "md5-first"])
def test_every_request_challenged_answers_sha256(phone, first, second):
    """A proxy that challenges every request: the call's first INVITE, its
    hold re-INVITE and its BYE each get a 407 with SHA-256 and MD5 for one
    realm and a new nonce (not stale); each goes again once, answering
    SHA-256 with the new nonce, and the hold is taken."""
    p, _, sp = phone
    s = sipp(scen("uas_digest_every_request.xml"), sp,
             extra=("-key", "first", first, "-key", "second", second, "-key", "params",
                    ', qop="auth"'))
    time.sleep(0.3)
    m = p.mark()
    r = p.call("call.dial", to="bob")
    assert r["ok"], r
    cid = r["data"]["call"]
    p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 5, m)
    assert p.call("call.hold", call=cid, hold=True)["ok"]
    # the challenged re-INVITE went again and was answered: held
    deadline = time.monotonic() + 5
    while not p.call("call.list")["data"]["calls"][0]["on_hold"]:
        assert time.monotonic() < deadline, "the hold was not taken"
        time.sleep(0.1)
    time.sleep(0.3)
    assert p.call("call.hangup", call=cid)["ok"]
    ended(p, m)
    finish(s)
