"""Quality control through the impairment relay: A sends speech to B over
Opus with 10 % of A's packets lost on the way. A learns the loss from B's
RTCP reports, raises the expected loss to 20 % and switches deep
redundancy (DRED) on, and off again once the loss has stopped long
enough; a phone whose options forbid DRED only raises the expected loss."""
import os

from core_phone import CorePhone, SipTap, account
from harness.rtp_relay import RtpRelay
from media_helpers import speech
from test_calls_basic import call_state, registered, write_wav

LOOP_S = 4


def quality(a, cid, pred, since, timeout):
    return a.wait(lambda e: e["ev"] == "call.quality" and e["call"] == cid and pred(e),
                  timeout, since)


def lossy_call(kamailio, folder, opus, after_adapting=None):
    """A calls B through the relay with 10 % loss A->B; returns (A's
    "call.quality" events, result of after_adapting(a, cid, relay))."""
    primary, _ = kamailio
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    src = speech(LOOP_S, seed=5)
    src_wav = os.path.join(folder, "speech.wav")
    write_wav(src_wav, src)
    silence = os.path.join(folder, "silence.wav")
    write_wav(silence, speech(0.1, peak=0))
    heard = os.path.join(folder, "b-heard.wav")
    relay = RtpRelay(seed=3)
    tap = SipTap(primary)
    tap.rewrite = relay.rewrite_sip
    try:
        with CorePhone(os.path.join(folder, "a"), {"audio": {
                "driver": "aufile", "source": src_wav,
                "player": os.path.join(folder, "a-heard.wav"), "opus": opus}}) as a, \
             CorePhone(os.path.join(folder, "b"), {"audio": {
                "driver": "aufile", "source": silence, "player": heard}}) as b:
            assert a.call("account.add", account=account("alice", server=tap.uri))["ok"]
            assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
            registered(a, "alice")
            registered(b, "bob")
            relay.profile("a2b").loss = 0.1
            ma, mb = a.mark(), b.mark()
            cid = a.call("call.dial", to="bob")["data"]["call"]
            inc = call_state(b, "incoming", mb)
            assert b.call("call.answer", call=inc["call"])["ok"]
            call_state(a, "established", ma)
            assert relay.addr_a and relay.addr_b, "the SDP did not pass the tap"

            quality(a, cid, lambda e: e["expected_loss_pct"] == 20, ma, 15)
            if opus.get("dred", True):
                quality(a, cid, lambda e: e["dred_ms"] == 500, ma, 10)
            extra = after_adapting(a, cid, relay) if after_adapting else None
            events = [e for e in a.named("call.quality", ma) if e["call"] == cid]
    finally:
        tap.close()
        relay.close()
    return events, extra


def test_loss_raises_expected_loss_and_dred_until_it_stops(kamailio, tmp_path):
    def loss_stops(a, cid, relay):
        relay.profile("a2b").loss = 0
        since = a.mark()
        # the smoothed loss falls below 2 %, then 20 ticks pass
        off = quality(a, cid, lambda e: e["dred_ms"] == 0, since, 60)
        return off

    ev_on, off = lossy_call(kamailio, tmp_path / "on", {}, loss_stops)
    ev_off, _ = lossy_call(kamailio, tmp_path / "off", {"fec": False, "dred": False})

    first = ev_on[0]
    assert (first["bitrate"], first["expected_loss_pct"], first["dred_ms"]) == (48000, 10, 0)
    high = [e for e in ev_on if e["dred_ms"] == 500]
    assert high and high[0]["expected_loss_pct"] == 20
    assert high[0]["tx_loss_pct"] > 5 and high[0]["loss_pct"] >= 5
    assert "rtt_ms" in high[0] and "rx_jitter_ms" in high[0]
    assert off["loss_pct"] < 2 and off["expected_loss_pct"] == 10
    # DRED forbidden: the loss still raises the expected loss
    assert any(e["expected_loss_pct"] == 20 for e in ev_off)
    assert not any(e["dred_ms"] for e in ev_off)
