"""What secure calls put on the wire, and what they do with media that does
not pass their checks.

- A raw capture on loopback between two phones limited to PCMU: a plain
  call carries the tone readable in every RTP packet; an SDES call carries
  only SRTP (the negotiated tag on every packet, no tone in the payload)
  and SRTCP; a DTLS-SRTP call shows the handshake on the media port before
  the first SRTP packet and never a plain one.
- DTLS-SRTP with an SDP fingerprint changed in transit (both ways, or one
  way only): the side that gets the wrong fingerprint ends the call with
  the reason, no audio is played, the call is never reported secure there.
  A ClientHello from a stranger before the peer's answer neither holds the
  media port nor ends the call: the peer's handshake still makes it secure.
- SRTP against a far end (SIPp) that sends plain RTP under a key of its
  own: the packets fail authentication, are counted and never played, and
  garbage datagrams to the media port are dropped without harm.
"""
import os
import re
import socket
import struct
import time

import pytest

from core_phone import CorePhone, SipTap
from harness.capture import Capture, CaptureRefused
from media_helpers import tone, tone_windows, ulaw_decode, ulaw_encode
from test_calls_basic import call_state, connect, read_wav_now, write_wav
from test_calls_secure import phones, set_mode, stats  # noqa: F401 (fixture)
from test_calls_sipp import SIPP, dial_far_end, finish, free_port, scen

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

PCMU = {"codecs": ["PCMU"]}
RTP_HDR = 12
PCMU_PAYLOAD = 160          # 20 ms at 8 kHz
TAG = {"AES_CM_128_HMAC_SHA1_80": 10, "AES_CM_128_HMAC_SHA1_32": 4}
SRTCP_TRAILER = 4 + 10      # E flag and index, then an 80-bit tag


def start_capture():
    try:
        return Capture("lo")
    except CaptureRefused as e:
        pytest.skip(str(e))


def sdp_media(msg):
    """(address, port) of the m=audio section of a SIP message's body."""
    c = re.search(r"^c=IN IP4 (\S+)\r?$", msg.text, re.M)
    m = re.search(r"^m=audio (\d+) ", msg.text, re.M)
    assert c and m, msg.text
    return c.group(1), int(m.group(1))


def media_ports(tap):
    """The media ports of the offer the phone sent through the tap and of
    the 2xx answer that came back."""
    offer = [m for m in tap.requests("INVITE") if "m=audio" in m.text][-1]
    answer = [m for m in tap.responses() if m.status == 200 and
              m.header("CSeq").endswith("INVITE") and "m=audio" in m.text][-1]
    return sdp_media(offer)[1], sdp_media(answer)[1]


def kind(data):
    """What a datagram on a media port is (RFC 7983 demultiplexing; RTCP
    packet types 192-223 as in RFC 5761)."""
    if not data:
        return "empty"
    b = data[0]
    if 20 <= b <= 63:
        return "dtls"
    if 128 <= b <= 191 and len(data) > 1:
        return "rtcp" if 192 <= data[1] <= 223 else "rtp"
    return "other"


def plain_rtcp(data):
    """True when data is an RTCP compound packet in the clear: its packets'
    length fields add up to exactly its size."""
    at = 0
    while at + 4 <= len(data):
        if data[at] >> 6 != 2:
            return False
        at += (struct.unpack("!H", data[at + 2:at + 4])[0] + 1) * 4
    return at == len(data)


def enc_suite(phone, start):
    e = phone.wait(lambda e: e["ev"] == "call.encryption", 5, start)
    return e["info"], e["info"].rsplit(" ", 1)[-1]


# -- what crosses the wire ----------------------------------------------------

# with rtcp_mux off RTCP has its own port (RTP + 1), its own SRTCP contexts
# and, for DTLS, its own handshake
@pytest.mark.parametrize("mode,mux", [("none", True), ("srtp", True),
                                      ("dtls_srtp", True), ("srtp", False),
                                      ("dtls_srtp", False)])
def test_what_crosses_the_wire(phones, mode, mux):
    a, b, out, server = phones
    cap = start_capture()
    with SipTap(server) as tap:
        try:
            set_mode(a, "alice", "alice", tap.uri, mode, rtcp_mux=mux, **PCMU)
            set_mode(b, "bob", "bob", server, mode, rtcp_mux=mux, **PCMU)
            cid, bid, ma, mb = connect(a, b)
            # long enough for the first RTCP reports
            a.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid and
                   e["duration"] >= 3, 10, ma)
            st = stats(a, cid, a.mark())
            assert a.call("call.hangup", call=cid)["ok"]
            call_state(b, "ended", mb)
        finally:
            cap.stop()
        pa, pb = media_ports(tap)
    assert pa != pb
    assert st["codec"].startswith("PCMU"), st

    rtcp_ports = (pa, pb) if mux else (pa + 1, pb + 1)
    wire = cap.datagrams(ports=(pa, pb) + rtcp_ports)
    kinds = [kind(d.data) for d in wire]
    rtp = {p: [d for d in wire if d.sport == p and kind(d.data) == "rtp"] for p in (pa, pb)}
    rtcp = [d for d in wire if kind(d.data) == "rtcp"]
    assert {d.sport for d in rtcp} <= set(rtcp_ports), (mux, rtcp_ports)
    if not mux:
        assert not [d for d in wire if d.sport in rtcp_ports and kind(d.data) == "rtp"]
    for p in (pa, pb):
        assert len(rtp[p]) > 100, (mode, p, len(rtp[p]))
    assert rtcp, f"{mode}: no RTCP in {len(wire)} datagrams"
    print(f"\n{mode}: ports {pa}/{pb}, RTP {len(rtp[pa])}/{len(rtp[pb])}, "
          f"RTCP {len(rtcp)}, DTLS {kinds.count('dtls')}, other {kinds.count('other')}, "
          f"RTP sizes {sorted({len(d.data) for d in rtp[pa] + rtp[pb]})}")
    sent_by_a = ulaw_decode(b"".join(d.data[RTP_HDR:RTP_HDR + PCMU_PAYLOAD] for d in rtp[pa]))
    echoed = ulaw_decode(b"".join(d.data[RTP_HDR:RTP_HDR + PCMU_PAYLOAD] for d in rtp[pb]))
    windows = len(sent_by_a) // 400     # 50 ms at 8 kHz

    if mode == "none":
        # the control: the tone is readable in what each side sends
        assert {len(d.data) for d in rtp[pa] + rtp[pb]} == {RTP_HDR + PCMU_PAYLOAD}
        assert tone_windows(sent_by_a, 8000, 1000) > windows * 0.8
        assert tone_windows(echoed, 8000, 1000) > windows * 0.5
        assert all(plain_rtcp(d.data) for d in rtcp)
        assert "dtls" not in kinds
        assert "srtp" not in st and st["secure"] is False
        return

    info, suite = enc_suite(a, ma)
    assert enc_suite(b, mb)[1] == suite
    assert info.startswith("srtp: " if mode == "srtp" else "dtls_srtp: "), info
    tag = TAG[suite]
    assert st["secure"] is True

    # every RTP packet carries the tag; none has the tone in the clear
    lengths = {len(d.data) for d in rtp[pa] + rtp[pb]}
    assert lengths == {RTP_HDR + PCMU_PAYLOAD + tag}, (mode, suite, lengths)
    assert tone_windows(sent_by_a, 8000, 1000) == 0
    assert tone_windows(echoed, 8000, 1000) == 0

    # SRTCP: the encrypted flag and an index that grows per sender
    # before the 80-bit tag; no compound parses in the clear
    for p in rtcp_ports:
        index = []
        for d in (x for x in rtcp if x.sport == p):
            e_index = struct.unpack("!I", d.data[-SRTCP_TRAILER:-10])[0]
            assert e_index >> 31 == 1, (mode, d.data.hex())
            assert (len(d.data) - SRTCP_TRAILER) % 4 == 0
            assert not plain_rtcp(d.data)
            index.append(e_index & 0x7fffffff)
        assert index and index == sorted(set(index)), (p, index)

    if mode == "dtls_srtp":
        # the handshake both ways on the media ports, before any SRTP
        first_rtp = kinds.index("rtp")
        dtls = [d for d in wire if kind(d.data) == "dtls"]
        assert {d.sport for d in dtls} == {pa, pb} | set(rtcp_ports)
        assert wire.index(dtls[0]) < first_rtp
        assert dtls[0].data[0] == 22            # a handshake record opens
    else:
        assert "dtls" not in kinds


# -- DTLS fingerprint changed in transit ----------------------------------------

def change_fingerprint(data):
    """The message with the last hex digit of its a=fingerprint value
    changed (same length: Content-Length stays right)."""
    m = re.search(rb"a=fingerprint:\S+ ([0-9A-Fa-f:]+)", data)
    if not m:
        return data
    i = m.end(1) - 1
    return data[:i] + (b"0" if data[i:i + 1] != b"0" else b"1") + data[i + 1:]


@pytest.mark.parametrize("changed,detects", [
    ({"offer", "answer"}, {"a", "b"}),
    ({"offer"}, {"b"}),          # B checks A's certificate against the offer
    ({"answer"}, {"a"}),
], ids=["both_ways", "offer_only", "answer_only"])
def test_dtls_fingerprint_mismatch(phones, changed, detects):
    a, b, out, server = phones
    with SipTap(server) as tap:
        tap.rewrite = lambda data, from_phone: change_fingerprint(data) if (
            ("offer" if from_phone else "answer") in changed) else data
        set_mode(a, "alice", "alice", tap.uri, "dtls_srtp")
        set_mode(b, "bob", "bob", server, "dtls_srtp")
        ma, mb = a.mark(), b.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        bid = call_state(b, "incoming", mb)["call"]
        assert b.call("call.answer", call=bid)["ok"]
        ended = {"a": call_state(a, "ended", ma), "b": call_state(b, "ended", mb)}
        sent = [m for m in tap.messages if b"a=fingerprint" in m.text.encode()]
        assert sent, "no fingerprint passed the tap"
    time.sleep(0.5)

    starts = {"a": ma, "b": mb}
    print("\n", {k: v.get("reason") for k, v in ended.items()})
    for side, phone in (("a", a), ("b", b)):
        reason = ended[side].get("reason", "")
        evs = phone.events[starts[side]:]
        enc = [e for e in evs if e["ev"] == "call.encryption"]
        st = [e for e in evs if e["ev"] == "call.stats"]
        if side in detects:
            other = ended["b" if side == "a" else "a"].get("reason", "")
            # when both sides check, the first to find the mismatch hangs
            # up and the other may see that before its own check ends
            assert "fingerprint" in reason or (
                len(detects) == 2 and "fingerprint" in other and reason == "Remote hangup"), \
                (side, ended[side])
            assert not enc, (side, enc)
            for s in st:
                assert s["secure"] is False, s
                assert s.get("srtp", {}).get("rx_unprotected", 0) == 0, s
        else:
            assert "fingerprint" not in reason, (side, ended[side])
    assert ended["a"]["call"] == cid and ended["b"]["call"] == bid
    # nothing was decrypted, so nothing came back through B's loop
    samples, rate = read_wav_now(out)
    assert samples and tone_windows(samples, rate, 1000) == 0


def dtls_client_hello():
    """A DTLS 1.2 ClientHello offering the SRTP profiles (use_srtp), as
    anyone who learnt the media port could send it."""
    def ext(kind, data):
        return struct.pack("!HH", kind, len(data)) + data
    exts = (ext(0x000e, b"\x00\x04\x00\x01\x00\x02\x00") +        # use_srtp
            ext(0x000a, b"\x00\x04\x00\x17\x00\x1d") +             # groups
            ext(0x000b, b"\x01\x00") +                                # point formats
            ext(0x000d, b"\x00\x08\x04\x03\x08\x04\x04\x01\x05\x01") +  # signatures
            ext(0x0017, b"") + ext(0xff01, b"\x00"))
    suites = b"\xc0\x2b\xc0\x2f\xc0\x09\xc0\x13\x00\x9c\x00\x2f"
    body = (b"\xfe\xfd" + os.urandom(32) + b"\x00\x00" +
            struct.pack("!H", len(suites)) + suites + b"\x01\x00" +
            struct.pack("!H", len(exts)) + exts)
    size = len(body).to_bytes(3, "big")
    hs = b"\x01" + size + b"\x00\x00" + b"\x00\x00\x00" + size + body
    return b"\x16\xfe\xfd\x00\x00" + b"\x00" * 6 + struct.pack("!H", len(hs)) + hs


def test_dtls_hello_from_a_stranger_does_not_take_the_call(phones):
    """Between A's offer and B's answer a stranger sends a ClientHello to
    A's media port: the call with B must still become secure and carry the
    tone."""
    a, b, out, server = phones
    with SipTap(server) as tap, socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
        set_mode(a, "alice", "alice", tap.uri, "dtls_srtp")
        set_mode(b, "bob", "bob", server, "dtls_srtp")
        ma, mb = a.mark(), b.mark()
        cid = a.call("call.dial", to="bob")["data"]["call"]
        bid = call_state(b, "incoming", mb)["call"]
        offer = [x for x in tap.requests("INVITE") if "m=audio" in x.text][-1]
        stranger.bind(("127.0.0.1", 0))
        stranger.sendto(dtls_client_hello(), sdp_media(offer))
        time.sleep(0.3)
        assert b.call("call.answer", call=bid)["ok"]
        call_state(a, "established", ma)
        a.wait(lambda e: e["ev"] == "call.encryption" and e["call"] == cid, 5, ma)
        b.wait(lambda e: e["ev"] == "call.encryption" and e["call"] == bid, 5, mb)
        deadline = time.monotonic() + 5
        while True:
            samples, rate = read_wav_now(out)
            if tone_windows(samples, rate, 1000) > 10 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        assert tone_windows(samples, rate, 1000) > 10
        assert a.call("call.hangup", call=cid)["ok"]
        call_state(b, "ended", mb)


# -- SRTP under a key the far end does not use ----------------------------------

@pytest.fixture
def sipp_phone(tmp_path):
    """One phone whose proxy is SIPp (through a SipTap); it plays what it
    receives into a WAV file."""
    sp = free_port()
    src = tmp_path / "tone.wav"
    write_wav(src, tone(1000, 1.0))
    out = tmp_path / "heard.wav"
    tap = SipTap(("127.0.0.1", sp))
    p = CorePhone(tmp_path / "p", {"stats_interval": 1, "audio": {
        "driver": "aufile", "source": str(src), "player": str(out)}})
    try:
        yield p, tap, sp, out
        assert p.call("call.list")["data"]["calls"] == []
    finally:
        p.stop(10)
        tap.close()
        assert "MEMORY LEAK" not in p.stderr


def wrong_key_scenario(tmp_path, seconds, plain=False):
    """The scenario with a raw mu-law file of `seconds` of 1 kHz tone; plain
    (the control) answers RTP/AVP without the crypto line."""
    audio = tmp_path / "tone.pcmu"
    audio.write_bytes(ulaw_encode(tone(1000, seconds, rate=8000)))
    with open(scen("uas_srtp_wrong_key.xml")) as f:
        text = f.read().replace("@AUDIO@", str(audio)).replace(
            "@PAUSE@", str(int(seconds * 1000) + 3500))
    if plain:
        text = re.sub(r"^a=crypto:.*\n", "", text.replace(" RTP/SAVP 0", " RTP/AVP 0"),
                      flags=re.M)
    path = tmp_path / "uas_srtp_wrong_key.xml"
    path.write_text(text)
    return str(path)


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
@pytest.mark.parametrize("mode", ["srtp-mand", "none"], ids=["wrong_key", "plain_control"])
def test_plain_rtp_under_a_wrong_key(sipp_phone, tmp_path, mode):
    p, tap, sp, out = sipp_phone
    assert p.call("account.add", account={
        "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
        "proxy": tap.uri, "register": False, "media_encryption": mode})["ok"]
    seconds = 2.0
    scenario = wrong_key_scenario(tmp_path, seconds, plain=mode == "none")
    s, m, cid = dial_far_end(p, scenario, sp)
    call_state(p, "established", m)

    if mode == "none":
        # the control: SIPp's stream is a tone the phone plays
        st = p.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid and
                    e["rx_packets"] >= 90, 10, m)
        assert st["secure"] is False
        samples, rate = read_wav_now(out)
        assert tone_windows(samples, rate, 1000) > 20
        call_state(p, "ended", m, 10)
        finish(s)
        return

    info, suite = enc_suite(p, m)
    assert info == "srtp: AES_CM_128_HMAC_SHA1_80", info
    sent = int(seconds * 50)    # SIPp's stream: 20 ms packets
    st = p.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid and
                e["srtp"]["rx_auth_fail"] + e["srtp"]["rx_dropped"] >= sent, 10, m)
    srtp = st["srtp"]
    # everything SIPp streamed arrived and failed authentication; what the
    # phone sent it protected
    assert st["secure"] is True
    assert srtp["rx_unprotected"] == 0, st
    assert srtp["rx_auth_fail"] + srtp["rx_dropped"] == sent, st
    assert srtp["tx_protected"] > 50, st
    assert st["rx_packets"] == 0, st

    # garbage to the media port: datagrams that look like RTP version 2 are
    # taken for SRTP and fail; others are not media and go nowhere
    host, port = sdp_media([x for x in tap.requests("INVITE") if "m=audio" in x.text][-1])
    assert st["local_addr"].endswith(f":{port}"), st
    rtp_like = [bytes([0x80 | (i & 0x3f)]) + os.urandom(i * 7 % 300) for i in range(1, 41)]
    other = [bytes([i * 37 % 128]) + os.urandom(i * 11 % 200) for i in range(40)] + [b""]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as g:
        for d in rtp_like + other:
            g.sendto(d, (host, port))
    time.sleep(0.3)
    after = stats(p, cid, p.mark())
    assert after["srtp"]["rx_auth_fail"] == srtp["rx_auth_fail"] + len(rtp_like), after
    assert after["srtp"]["rx_unprotected"] == 0 and after["rx_packets"] == 0, after

    # nothing was played: the player wrote silence
    samples, rate = read_wav_now(out)
    assert len(samples) > rate, "the player wrote less than a second"
    assert tone_windows(samples, rate, 1000) == 0
    assert max(abs(x) for x in samples) < 1000

    e = call_state(p, "ended", m, 10)
    assert e["call"] == cid and p.proc.poll() is None
    finish(s)
