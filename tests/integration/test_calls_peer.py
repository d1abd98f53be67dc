"""Calls against a scripted far end (tests/harness/sippeer.py): what a
carrier, PBX or desk phone does every day and two of our phones never do to
each other. Media direction and payload numbers are checked on the RTP
that arrives at the far end; dialog handling on the SIP messages it gets.
Each case ends with no call left and the core answering commands."""
import time
import wave

import pytest

from core_phone import phone_on_free_port
from harness.sippeer import Dialog, RtpPeer, SipPeer, sdp
from media_helpers import tone

# DTMF event durations and audio are judged against the real clock
pytestmark = pytest.mark.realtime

PCMU = ["0 PCMU/8000", "101 telephone-event/8000"]
RTP_TIMEOUT = 2     # [s] the phone's RTP time-out in these tests


class Rig:
    def __init__(self, phone, port, peer, rtp):
        self.p, self.port, self.peer, self.rtp = phone, port, peer, rtp

    @property
    def addr(self):
        return ("127.0.0.1", self.port)


@pytest.fixture
def rig(tmp_path):
    src = tmp_path / "tone.wav"
    with wave.open(str(src), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(tone(1000, 1.0).tobytes())
    peer, rtp = SipPeer(), RtpPeer()
    p, port = phone_on_free_port(tmp_path, {
        "audio": {"driver": "aufile", "source": str(src),
                  "player": str(tmp_path / "heard.wav"), "rtp_timeout": RTP_TIMEOUT}})
    try:
        r = p.call("account.add", account={
            "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
            "proxy": peer.uri, "register": False})
        assert r["ok"], r
        yield Rig(p, port, peer, rtp)
        assert p.call("call.list")["data"]["calls"] == []
        assert p.proc.poll() is None
    finally:
        if p.proc.poll() is None:
            p.close(10)
        peer.close()
        rtp.close()


def state(p, word, start, timeout=10):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == word, timeout, start)


def on_hold(p, cid):
    return [c for c in p.call("call.list")["data"]["calls"] if c["call"] == cid][0]["on_hold"]


def dial(rig, body=None, tag="fe1"):
    """The phone dials; the far end rings and answers with body (PCMU and
    telephone-event by default). Returns (call id, INVITE, dialog, mark)."""
    p, peer = rig.p, rig.peer
    m = p.mark()
    r = p.call("call.dial", to="bob")
    assert r["ok"], r
    inv = peer.request("INVITE")
    peer.reply(inv, 180, "Ringing", tag)
    peer.reply(inv, 200, "OK", tag, body=body or sdp(rig.rtp.port, [0, 101], PCMU))
    peer.request("ACK")
    state(p, "established", m)
    return r["data"]["call"], inv, peer.dialog_of_invite(inv, tag), m


def hang_up(rig, cid, m):
    assert rig.p.call("call.hangup", call=cid)["ok"]
    bye = rig.peer.request("BYE")
    rig.peer.reply(bye, 200, "OK")
    state(rig.p, "ended", m)


def incoming(rig, body, headers=()):
    """The far end calls the phone; returns (call id in the core, mark)."""
    m = rig.p.mark()
    rig.peer.invite(rig.addr, body=body, headers=headers)
    inc = state(rig.p, "incoming", m)
    return inc["call"], m


def phone_rtp(msg):
    return ("127.0.0.1", msg.sdp_media()[0])


def answer_reinvite(rig, direction, sdp_formats=(0, 101), maps=PCMU):
    re_inv = rig.peer.request("INVITE")
    rig.peer.reply(re_inv, 200, "OK", body=sdp(rig.rtp.port, list(sdp_formats), maps,
                                                direction=direction))
    rig.peer.request("ACK")
    return re_inv


# --- media direction ---------------------------------------------------

def test_own_hold_sends_nothing_and_survives_the_rtp_timeout(rig):
    p, rtp = rig.p, rig.rtp
    cid, inv, dlg, m = dial(rig)
    rtp.send_g711(phone_rtp(inv))
    start = time.monotonic()
    time.sleep(0.6)
    assert rtp.since(start, pt=0), "no audio before the hold"

    assert p.call("call.hold", call=cid)["ok"]
    re_inv = answer_reinvite(rig, "recvonly")
    assert re_inv.sdp_dir() == "sendonly"
    rtp.stop_sending()                      # held: nothing comes in
    held = time.monotonic()
    time.sleep(RTP_TIMEOUT + 1.6)
    assert not rtp.since(held + 0.1), "audio sent while on hold"
    assert on_hold(p, cid) is True          # not ended by the RTP time-out

    assert p.call("call.hold", call=cid, hold=False)["ok"]
    re_inv = answer_reinvite(rig, None)
    assert re_inv.sdp_dir() == "sendrecv"
    resumed = time.monotonic()
    time.sleep(0.6)
    assert rtp.since(resumed, pt=0), "no audio after the resume"
    # nothing comes in after the resume: the time-out runs again
    e = state(p, "ended", m, timeout=RTP_TIMEOUT + 4)
    assert "RTP timeout" in e["reason"]
    bye = rig.peer.request("BYE")
    rig.peer.reply(bye, 200, "OK")


@pytest.mark.parametrize("direction", ["sendonly", "inactive"])
def test_far_end_hold_gets_no_audio(rig, direction):
    p, rtp, peer = rig.p, rig.rtp, rig.peer
    cid, inv, dlg, m = dial(rig)
    rtp.send_g711(phone_rtp(inv))
    time.sleep(0.5)
    peer.send_in(dlg, "INVITE", body=sdp(rtp.port, [0, 101], PCMU, direction=direction))
    ok = peer.response("INVITE", 200)
    assert ok.sdp_dir() == {"sendonly": "recvonly", "inactive": "inactive"}[direction]
    peer.send_in(dlg, "ACK", cseq=ok.cseq)
    p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "true", 5, m)
    if direction == "inactive":
        rtp.stop_sending()
    held = time.monotonic()
    time.sleep(RTP_TIMEOUT + 1.6)
    assert not rtp.since(held + 0.1), "audio sent to a far end that holds"
    assert p.call("call.list")["data"]["calls"]
    rtp.stop_sending()
    hang_up(rig, cid, m)


def test_renumbered_answer_sends_and_receives_with_each_sides_numbers(rig):
    p, rtp = rig.p, rig.rtp
    body = sdp(rtp.port, [111, 100], ["111 opus/48000/2", "100 telephone-event/8000"])
    cid, inv, dlg, m = dial(rig, body)
    offered = inv.rtpmap()
    ours_opus = [k for k, v in offered.items() if v.lower().startswith("opus/")][0]
    ours_te = [k for k, v in offered.items() if v.startswith("telephone-event/")][0]
    assert (ours_opus, ours_te) != (111, 100)
    start = time.monotonic()
    time.sleep(0.5)
    assert {pk.pt for pk in rtp.since(start)} == {111}, "audio not sent with the answer's number"
    assert p.call("call.dtmf", call=cid, digits="4")["ok"]
    time.sleep(0.5)
    assert rtp.since(start, pt=100), "DTMF not sent with the answer's number"
    assert not rtp.since(start, pt=ours_te)
    # the far end sends with our numbers: the key is heard
    rtp.send_telev(phone_rtp(inv), ours_te, 9)
    assert p.wait(lambda e: e["ev"] == "call.dtmf", 5, m)["key"] == "9"
    hang_up(rig, cid, m)


@pytest.mark.parametrize("offer,answered,sent_pt", [
    # two codecs offered: one is answered, and sent
    (sdp(0, [0, 8, 101], PCMU[:1] + ["8 PCMA/8000", PCMU[1]]), [0, 101], 0),
    # static types without rtpmap are those types
    (sdp(0, [8, 0]), [8], 8),
    # a feedback profile is answered in that profile
    (sdp(0, [0], ["0 PCMU/8000"], proto="RTP/AVPF", extra=["a=rtcp-fb:* nack"]), [0], 0),
], ids=["one_codec", "static_without_rtpmap", "avpf"])
def test_offer_is_answered_with_one_codec(rig, offer, answered, sent_pt):
    p, rtp, peer = rig.p, rig.rtp, rig.peer
    offer = offer.replace("m=audio 0 ", f"m=audio {rtp.port} ")
    cid, m = incoming(rig, offer)
    assert p.call("call.answer", call=cid)["ok"]
    ok = peer.response("INVITE", 200)
    port, proto, fmts = ok.sdp_media()
    assert fmts == answered and proto == (offer.split("m=audio ")[1].split()[1])
    peer.send_in(peer.dialog_of_2xx(ok), "ACK", cseq=ok.cseq)
    state(p, "established", m)
    start = time.monotonic()
    time.sleep(0.5)
    assert {pk.pt for pk in rtp.since(start)} == {sent_pt}
    hang_up(rig, cid, m)


@pytest.mark.parametrize("media", [
    ["m=audio 0 RTP/AVP 0", "a=rtpmap:0 PCMU/8000",
     "m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/90000",
     "m=audio {port} RTP/AVP 0", "a=rtpmap:0 PCMU/8000"],
    ["m=audio 0 RTP/AVP 0", "a=rtpmap:0 PCMU/8000",
     "m=audio {port} RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000"],
    # the disabled line offers what we do not have
    ["m=audio 0 RTP/SAVP 18", "a=rtpmap:18 G729/8000",
     "m=audio {port} RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000"],
], ids=["audio-video-audio", "two-audio", "two-audio-unknown-first"])
def test_first_usable_audio_stream_is_answered(rig, media):
    p, rtp, peer = rig.p, rig.rtp, rig.peer
    offer = sdp(0, [], media=[x.format(port=rtp.port) for x in media])
    kinds = [x.split()[0] for x in media if x.startswith("m=")]
    cid, m = incoming(rig, offer)
    assert p.call("call.answer", call=cid)["ok"]
    ok = peer.response("INVITE", 200)
    lines = [ln for ln in ok.body.split("\r\n") if ln.startswith("m=")]
    # every line answered in its place: the disabled ones with port 0
    assert [ln.split()[0] for ln in lines] == kinds, ok.body
    assert all(ln.split()[1] == "0" for ln in lines[:-1]), ok.body
    assert lines[-1].startswith("m=audio ") and int(lines[-1].split()[1]) > 0
    peer.send_in(peer.dialog_of_2xx(ok), "ACK", cseq=ok.cseq)
    state(p, "established", m)
    start = time.monotonic()
    time.sleep(0.5)
    assert rtp.since(start, pt=0)
    hang_up(rig, cid, m)


@pytest.mark.parametrize("codec", ["pcmu", "opus"])
def test_dtmf_events_follow_rfc4733(rig, codec):
    p, rtp = rig.p, rig.rtp
    body = sdp(rtp.port, [0, 101], PCMU) if codec == "pcmu" else \
        sdp(rtp.port, [96, 101], ["96 opus/48000/2", PCMU[1]])
    cid, inv, dlg, m = dial(rig, body)
    start = time.monotonic()
    assert p.call("call.dtmf", call=cid, digits="12")["ok"]
    time.sleep(1.5)
    pk = rtp.since(start, pt=101)
    assert pk, "no telephone-event sent"
    events = {}
    for x in pk:
        events.setdefault(x.ts, []).append(x)
    assert len(events) == 2
    clock = 8000 if codec == "pcmu" else 48000     # the stream's RTP clock
    prev_end = None
    for ts in sorted(events):
        evs = events[ts]
        assert evs[0].marker and not any(x.marker for x in evs[1:])
        durs = [x.telev()[3] for x in evs]
        ends = [x.telev()[1] for x in evs]
        running = [d for d, e in zip(durs, ends) if not e]
        # the duration grows by one 20 ms packet of the 8 kHz event clock
        assert all(b - a == 160 for a, b in zip(running, running[1:])), durs
        # three end packets repeat the final duration
        assert ends[-3:] == [True] * 3 and len(set(durs[-3:])) == 1, (durs, ends)
        # ... and that duration is no longer than the time it was sent for
        assert durs[-1] / 8000 <= evs[-1].t - evs[0].t + 0.1, (durs, evs[-1].t - evs[0].t)
        # the duration follows the real clock: 8000 a second (telephone-
        # event/8000), whatever bursts the packets left in
        run = [x for x, e in zip(evs, ends) if not e]
        span = run[-1].t - run[0].t
        rate = (running[-1] - running[0]) / span if span > 0 else 0
        print("telephone-event", len(run), "packets", running[-1] - running[0], "in", span, "s:", rate)
        assert 8000 * 0.8 <= rate <= 8000 * 1.25, (rate, span, durs)
        if prev_end is not None:
            assert ts >= prev_end, "the next event overlaps the last"
        prev_end = ts + durs[-1] * clock // 8000
    hang_up(rig, cid, m)


# --- dialogs and transactions -----------------------------------------

def test_200_crossing_cancel_gets_ack_and_bye(rig):
    p, peer = rig.p, rig.peer
    m = p.mark()
    cid = p.call("call.dial", to="bob")["data"]["call"]
    inv = peer.request("INVITE")
    peer.reply(inv, 180, "Ringing", "x1")
    state(p, "ringing", m)
    assert p.call("call.hangup", call=cid)["ok"]
    cancel = peer.request("CANCEL")
    peer.reply(cancel, 200, "OK")
    # the callee had answered before the CANCEL arrived
    peer.reply(inv, 200, "OK", "x1", body=sdp(rig.rtp.port, [0], ["0 PCMU/8000"]))
    ack = peer.request("ACK")
    bye = peer.request("BYE")
    assert ack.tag("to") == bye.tag("to") == "x1"
    peer.reply(bye, 200, "OK")
    state(p, "ended", m)


def test_forked_answers_each_get_ack_and_the_second_a_bye(rig):
    p, peer = rig.p, rig.peer
    with SipPeer("fork") as fork:
        m = p.mark()
        cid = p.call("call.dial", to="bob")["data"]["call"]
        inv = peer.request("INVITE")
        peer.reply(inv, 180, "Ringing", "forkA")
        peer.reply(inv, 180, "Ringing", "forkB", contact=fork.contact)
        body = sdp(rig.rtp.port, [0], ["0 PCMU/8000"])
        peer.reply(inv, 200, "OK", "forkB", body=body, contact=fork.contact)
        peer.reply(inv, 200, "OK", "forkA", body=body)
        ack_b = fork.request("ACK")
        assert ack_b.tag("to") == "forkB"
        ack_a = peer.request("ACK")
        assert ack_a.tag("to") == "forkA"
        # the first 2xx (forkB) is the call; forkA gets a BYE
        bye_a = peer.request("BYE")
        assert bye_a.tag("to") == "forkA"
        peer.reply(bye_a, 200, "OK")
        state(p, "established", m)
        assert p.call("call.hangup", call=cid)["ok"]
        bye_b = fork.request("BYE")
        assert bye_b.tag("to") == "forkB"
        fork.reply(bye_b, 200, "OK")
        state(p, "ended", m)


def test_491_to_reinvite_is_retried_after_a_random_wait(rig):
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    first = peer.request("INVITE")
    peer.reply(first, 491, "Request Pending")
    peer.request("ACK")
    again = peer.request("INVITE", timeout=6)
    # we own the Call-ID: 2.1 to 4 s
    assert 2.0 <= again.t - first.t <= 4.3, again.t - first.t
    assert again.cseq > first.cseq and again.sdp_dir() == "sendonly"
    peer.reply(again, 200, "OK", body=sdp(rig.rtp.port, [0, 101], PCMU, direction="recvonly"))
    peer.request("ACK")
    time.sleep(0.2)
    assert on_hold(p, cid) is True
    hang_up(rig, cid, m)


@pytest.mark.parametrize("status,bye", [(481, False), (408, True)])
def test_481_or_408_to_reinvite_ends_the_call(rig, status, bye):
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    re_inv = peer.request("INVITE")
    peer.reply(re_inv, status, "Gone" if status == 481 else "Request Timeout")
    e = state(p, "ended", m)
    assert e["code"] == status
    if bye:
        b = peer.request("BYE")
        peer.reply(b, 200, "OK")
    else:
        time.sleep(0.5)
        assert not peer.all(lambda x: x.is_request and x.method == "BYE")


def test_failed_hold_keeps_the_call_as_it_was(rig):
    p, peer, rtp = rig.p, rig.peer, rig.rtp
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    re_inv = peer.request("INVITE")
    peer.reply(re_inv, 488, "Not Acceptable Here")
    peer.request("ACK")
    time.sleep(0.3)
    assert on_hold(p, cid) is False
    start = time.monotonic()
    time.sleep(0.5)
    assert rtp.since(start, pt=0), "audio did not come back after the failed hold"
    hang_up(rig, cid, m)


@pytest.mark.parametrize("method,status,challenge,answer", [
    ("BYE", 407, "Proxy-Authenticate", "proxy-authorization"),
    ("INVITE", 401, "WWW-Authenticate", "authorization")], ids=["bye", "reinvite"])
def test_challenged_request_is_sent_again_with_credentials(rig, method, status, challenge, answer):
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    if method == "BYE":
        assert p.call("call.hangup", call=cid)["ok"]
    else:
        assert p.call("call.hold", call=cid)["ok"]
    first = peer.request(method)
    peer.reply(first, status, "Unauthorized", headers=[
        f'{challenge}: Digest realm="orkiv.test", nonce="n{status}", qop="auth"'])
    if method == "INVITE":
        peer.request("ACK")
    again = peer.request(method)
    assert again.cseq > first.cseq and f'nonce="n{status}"' in (again.header(answer) or "")
    if method == "BYE":
        peer.reply(again, 200, "OK")
        state(p, "ended", m)
        return
    peer.reply(again, 200, "OK", body=sdp(rig.rtp.port, [0, 101], PCMU, direction="recvonly"))
    peer.request("ACK")
    time.sleep(0.2)
    assert on_hold(p, cid) is True
    hang_up(rig, cid, m)


def test_reinvite_answer_refreshes_the_remote_target(rig):
    p, peer = rig.p, rig.peer
    with SipPeer("moved") as moved:
        cid, inv, dlg, m = dial(rig)
        assert p.call("call.hold", call=cid)["ok"]
        re_inv = peer.request("INVITE")
        peer.reply(re_inv, 200, "OK", body=sdp(rig.rtp.port, [0, 101], PCMU, direction="recvonly"),
                   contact=moved.contact)
        moved.request("ACK")
        assert p.call("call.hangup", call=cid)["ok"]
        bye = moved.request("BYE")
        assert bye.ruri == moved.contact.strip("<>")
        moved.reply(bye, 200, "OK")
        state(p, "ended", m)


def test_hangup_right_after_answer_waits_for_the_ack(rig):
    p, peer, rtp = rig.p, rig.peer, rig.rtp
    cid, m = incoming(rig, sdp(rtp.port, [0, 101], PCMU))
    assert p.call("call.answer", call=cid)["ok"]
    ok = peer.response("INVITE", 200)
    assert p.call("call.hangup", call=cid)["ok"]
    state(p, "ended", m)
    time.sleep(1.2)
    oks = peer.all(lambda x: not x.is_request and x.status == 200 and x.cseq_method == "INVITE")
    assert len(oks) >= 2, "the 200 OK was not sent again"
    assert not peer.all(lambda x: x.is_request and x.method == "BYE"), "BYE before the ACK"
    peer.send_in(peer.dialog_of_2xx(ok), "ACK", cseq=ok.cseq)
    bye = peer.request("BYE")
    peer.reply(bye, 200, "OK")


def test_require_of_an_unknown_option_gets_420(rig):
    p, peer = rig.p, rig.peer
    m = p.mark()
    peer.invite(rig.addr, body=sdp(rig.rtp.port, [0], ["0 PCMU/8000"]),
                headers=["Require: 100rel, foo", "Supported: timer"])
    r = peer.response("INVITE", 420)
    assert [x.strip() for x in r.header("unsupported").split(",")] == ["100rel", "foo"]
    time.sleep(0.3)
    assert not [e for e in p.events[m:] if e["ev"] == "call.state"]


def test_options_and_allow_name_only_what_we_do(rig):
    peer = rig.peer
    outside = Dialog("options-1", "<sip:bob@127.0.0.1>;tag=1", "<sip:alice@127.0.0.1>",
                     f"sip:alice@127.0.0.1:{rig.port}", rig.addr)
    peer.send_in(outside, "OPTIONS")
    r = peer.response("OPTIONS")
    assert r.status == 200
    allow = {x.strip() for x in r.header("allow").split(",")}
    assert {"INVITE", "ACK", "BYE", "CANCEL", "OPTIONS", "INFO", "REFER"} <= allow
    assert not allow & {"UPDATE", "MESSAGE", "PRACK"}
    assert "application/sdp" in r.header("accept")
    assert "replaces" in r.header("supported")
    # the INVITE claims nothing it does not do
    cid, inv, dlg, m = dial(rig)
    assert inv.header("supported") == "replaces"
    assert "REFER" in inv.header("allow")
    assert "UPDATE" not in inv.header("allow")
    # OPTIONS in the dialog; in one we do not have (a far end asking
    # whether we are still there, after we restarted): 481
    peer.send_in(dlg, "OPTIONS")
    assert peer.response("OPTIONS").status == 200
    gone = Dialog(dlg.call_id, dlg.local, dlg.remote.replace(";tag=", ";tag=x"),
                  dlg.target, dlg.dst)
    peer.send_in(gone, "OPTIONS")
    assert peer.response("OPTIONS").status == 481
    hang_up(rig, cid, m)


def test_cancel_with_reason_answered_elsewhere(rig):
    p, peer = rig.p, rig.peer
    cid, m = incoming(rig, sdp(rig.rtp.port, [0], ["0 PCMU/8000"]))
    ringing = peer.response("INVITE", 180)
    lines = [f"CANCEL sip:alice@127.0.0.1:{rig.port} SIP/2.0",
             f"Via: {ringing.header('via')}", "Max-Forwards: 70",
             f"From: {ringing.header('from')}", f"To: {ringing.header('to').split(';tag=')[0]}",
             f"Call-ID: {ringing.call_id}", f"CSeq: {ringing.cseq} CANCEL",
             'Reason: SIP;cause=200;text="Call completed elsewhere"', "Content-Length: 0", "", ""]
    peer.send("\r\n".join(lines), rig.addr)
    e = state(p, "ended", m)
    assert e.get("elsewhere") is True
    peer.response("INVITE", 487)


def test_strict_route_takes_the_request_uri(rig):
    p, peer = rig.p, rig.peer
    strict = f"sip:proxy@127.0.0.1:{peer.port}"
    cid, m = incoming(rig, sdp(rig.rtp.port, [0], ["0 PCMU/8000"]),
                      headers=[f"Record-Route: <{strict}>"])
    assert p.call("call.answer", call=cid)["ok"]
    ok = peer.response("INVITE", 200)
    peer.send_in(peer.dialog_of_2xx(ok), "ACK", cseq=ok.cseq)
    state(p, "established", m)
    assert p.call("call.hangup", call=cid)["ok"]
    bye = peer.request("BYE")
    assert bye.ruri == strict
    assert bye.all("route")[-1] == peer.contact
    peer.reply(bye, 200, "OK")
    state(p, "ended", m)


def test_lower_cseq_in_dialog_gets_500(rig):
    peer = rig.peer
    cid, inv, dlg, m = dial(rig)
    peer.send_in(dlg, "INFO", cseq=50)
    assert peer.response("INFO").status == 200
    peer.send_in(dlg, "INFO", cseq=40)
    assert peer.response("INFO").status == 500
    hang_up(rig, cid, m)


def test_302_is_followed_once(rig):
    p, peer = rig.p, rig.peer
    with SipPeer("there") as there:
        m = p.mark()
        cid = p.call("call.dial", to="bob")["data"]["call"]
        inv = peer.request("INVITE")
        peer.reply(inv, 302, "Moved Temporarily", "r1",
                   headers=[f"Contact: <sip:bob@127.0.0.1:{there.port}>"])
        peer.request("ACK")
        # through the same proxy, to the new target
        again = peer.request("INVITE")
        assert again.ruri == f"sip:bob@127.0.0.1:{there.port}" and again.cseq > inv.cseq
        assert again.call_id == cid
        # the call now names the party it was moved to, in its record and
        # in its events
        moved = f"sip:bob@127.0.0.1:{there.port}"
        rec = {c["call"]: c for c in p.call("call.list")["data"]["calls"]}[cid]
        assert rec["peer"] == moved, rec
        peer.reply(again, 180, "Ringing", "r1b")
        assert state(p, "ringing", m)["peer"] == moved
        # a second redirect ends the call with its code
        peer.reply(again, 302, "Moved Temporarily", "r2",
                   headers=[f"Contact: <sip:bob@127.0.0.1:{peer.port}>"])
        e = state(p, "ended", m)
        assert e["code"] == 302
        assert len(peer.all(lambda x: x.is_request and x.method == "INVITE")) == 2


def test_net_changed_offers_the_session_again(rig):
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    answer_reinvite(rig, "recvonly")
    assert p.call("net.changed")["ok"]
    re_inv = peer.request("INVITE")
    # the hold is kept; Contact and SDP name the (re-read) local address
    assert re_inv.sdp_dir() == "sendonly"
    assert f"127.0.0.1:{rig.port}" in re_inv.header("contact")
    assert "c=IN IP4 127.0.0.1" in re_inv.body
    peer.reply(re_inv, 200, "OK", body=sdp(rig.rtp.port, [0, 101], PCMU, direction="recvonly"))
    peer.request("ACK")
    hang_up(rig, cid, m)


def test_invite_larger_than_8k_is_received(rig):
    p = rig.p
    pad = ["a=x-pad:" + "p" * 100] * 100          # about 10 KB of SDP
    cid, m = incoming(rig, sdp(rig.rtp.port, [0], ["0 PCMU/8000"], extra=pad))
    assert p.call("call.hangup", call=cid)["ok"]
    state(p, "ended", m)
    rig.peer.response("INVITE", 486)


def test_register_200_with_expires_0_is_not_registered(rig):
    p, peer = rig.p, rig.peer
    m = p.mark()
    assert p.call("account.add", account={
        "id": "carol", "uri": "sip:carol@orkiv.test", "password": "x",
        "proxy": peer.uri, "register": True})["ok"]
    reg = peer.request("REGISTER")
    contact = reg.header("contact").split(";expires")[0]
    peer.reply(reg, 200, "OK", headers=[f"Contact: {contact};expires=0"])
    time.sleep(0.5)
    states = [e["state"] for e in p.events[m:] if e["ev"] == "account.state" and
              e["account"] == "carol"]
    assert "registered" not in states, states
    assert p.call("account.remove", account="carol")["ok"]


def test_408_to_info_ends_the_call_with_bye(rig):
    p, peer = rig.p, rig.peer
    # no telephone-event: DTMF goes as INFO
    cid, inv, dlg, m = dial(rig, sdp(rig.rtp.port, [0], ["0 PCMU/8000"]))
    assert p.call("call.dtmf", call=cid, digits="3")["ok"]
    info = peer.request("INFO")
    peer.reply(info, 408, "Request Timeout")
    e = state(p, "ended", m)
    assert e["code"] == 408
    bye = peer.request("BYE")
    peer.reply(bye, 200, "OK")
