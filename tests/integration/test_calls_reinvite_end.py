"""Transactions around our re-INVITE (a hold or resume) that the far end
answers late or never, against a scripted far end (tests/harness/
sippeer.py): each ends with every transaction finished and the user told.

- a blind transfer asked while our hold has no answer fails with
  "call.transfer_failed" when the re-INVITE times out, and the end of the
  call sounds;
- we hang up during our re-INVITE: a 2xx to it that comes after our BYE was
  answered still gets its ACK, every copy of it too, and no CANCEL goes out
  for it; a 2xx ACKed while the call was up and sent again after it ended
  is ACKed again;
- the far end's BYE while our BYE waits on our re-INVITE is answered 200,
  and we send no BYE of our own;
- a resume asked while a hold takes more than 10 s to be answered goes out
  once the hold is answered."""
import time

import pytest

from harness.sippeer import sdp
from test_calls_peer import PCMU, dial, rig, state  # noqa: F401

# judges SIP timing against the real clock
pytestmark = pytest.mark.realtime

TIMER_B = 32        # [s] 64 * T1: an INVITE with no answer times out


def reinvite(rig, start=None):
    """Our next re-INVITE at the far end, answered 100 Trying."""
    inv = rig.peer.request("INVITE", start=start)
    rig.peer.reply(inv, 100, "Trying")
    return inv


def after(peer, msg):
    return peer.messages.index(msg) + 1


def test_blind_transfer_during_unanswered_hold_fails_when_the_hold_times_out(rig):  # noqa: F811
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    peer.request("INVITE")      # never answered, not even 100 Trying
    r = p.call("call.transfer", call=cid, to="carol")
    assert r["ok"], r

    failed = p.wait(lambda e: e["ev"] == "call.transfer_failed", TIMER_B + 8, m)
    assert failed["call"] == cid and failed["reason"], failed
    ev = state(p, "ended", m, timeout=5)
    assert ev.get("end_tone") is True, ev
    assert p.events.index(failed) < p.events.index(ev)
    bye = peer.request("BYE", timeout=5)
    peer.reply(bye, 200, "OK")
    assert not peer.all(lambda x: x.is_request and x.method == "REFER")


def acks_of_copies(rig, re_inv, body, copies=3):
    """The far end sends its 2xx to our re-INVITE again and again (our ACK
    is lost, as far as it knows: RFC 3261 13.3.1.4): each copy gets an ACK
    with the re-INVITE's CSeq."""
    peer = rig.peer
    for i in range(copies):
        start = len(peer.messages)
        peer.reply(re_inv, 200, "OK", body=body)
        ack = peer.request("ACK", timeout=3, start=start)
        assert ack.cseq == re_inv.cseq, f"copy {i}"
        time.sleep(0.5 * 2 ** i)      # T1, 2*T1, ...


def test_late_2xx_after_our_bye_is_acked_and_nothing_cancelled(rig):  # noqa: F811
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    re_inv = reinvite(rig)
    assert p.call("call.hangup", call=cid)["ok"]
    state(p, "ended", m)
    # our BYE goes once the re-INVITE's answer is given up on (4 s)
    bye = peer.request("BYE", timeout=8)
    peer.reply(bye, 200, "OK")
    time.sleep(0.5)
    # now the far end answers the hold, and again: every copy is ACKed
    acks_of_copies(rig, re_inv, sdp(rig.rtp.port, [0, 101], PCMU, direction="recvonly"))
    time.sleep(1.0)
    assert not peer.all(lambda x: x.is_request and x.method == "CANCEL")


def test_2xx_of_our_reinvite_again_after_the_call_ended_is_acked(rig):  # noqa: F811
    """The hold was answered and ACKed while the call was up; the far end
    did not get the ACK and sends its 2xx again after we hung up and our
    BYE was answered: still ACKed."""
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    re_inv = reinvite(rig)
    body = sdp(rig.rtp.port, [0, 101], PCMU, direction="recvonly")
    peer.reply(re_inv, 200, "OK", body=body)
    peer.request("ACK", timeout=3)
    assert p.call("call.hangup", call=cid)["ok"]
    bye = peer.request("BYE", timeout=5)
    peer.reply(bye, 200, "OK")
    state(p, "ended", m)
    time.sleep(0.5)
    acks_of_copies(rig, re_inv, body)


def test_far_end_bye_while_ours_waits_gets_200_and_no_bye_of_ours(rig):  # noqa: F811
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    re_inv = reinvite(rig)
    assert p.call("call.hangup", call=cid)["ok"]
    state(p, "ended", m)
    start = len(peer.messages)
    peer.send_in(dlg, "BYE")
    ok = peer.response("BYE", timeout=3, start=start)
    assert ok.status == 200, ok
    peer.reply(re_inv, 487, "Request Terminated")
    peer.request("ACK", timeout=3, start=start)
    time.sleep(6)       # past our 4 s wait
    assert not peer.all(lambda x: x.is_request and x.method == "BYE"), "we sent a BYE too"
    assert not peer.all(lambda x: x.is_request and x.method == "CANCEL")


def test_resume_asked_during_a_slow_hold_goes_out_after_it(rig):  # noqa: F811
    p, peer = rig.p, rig.peer
    cid, inv, dlg, m = dial(rig)
    assert p.call("call.hold", call=cid)["ok"]
    hold = reinvite(rig)
    assert hold.sdp_dir() == "sendonly"
    assert p.call("call.hold", call=cid, hold=False)["ok"]
    time.sleep(11)      # past 200 ticks of 50 ms
    start = len(peer.messages)
    peer.reply(hold, 200, "OK", body=sdp(rig.rtp.port, [0, 101], PCMU, direction="recvonly"))
    peer.request("ACK", timeout=3, start=start)
    resume = peer.request("INVITE", timeout=3, start=start)
    assert resume.sdp_dir() == "sendrecv"
    peer.reply(resume, 200, "OK", body=sdp(rig.rtp.port, [0, 101], PCMU))
    peer.request("ACK", timeout=3, start=start)
    time.sleep(0.3)
    rec = [c for c in p.call("call.list")["data"]["calls"] if c["call"] == cid][0]
    assert rec["on_hold"] is False
    assert p.call("call.hangup", call=cid)["ok"]
    bye = peer.request("BYE")
    peer.reply(bye, 200, "OK")
    state(p, "ended", m)
