"""Media encryption between two cores through Kamailio: for pairs of the
accounts' "media_encryption" modes the call succeeds or is refused as the
modes' rules say; a call that succeeds carries a tone both ways (A's tone
comes back through B's loop-back driver), "call.stats" reports whether it
is secure, and a secure call reports "call.encryption" on both sides.
Hold and resume of an SRTP call keep the audio going; a mandatory-SRTP
call whose far end (SIPp) answers in plain RTP ends with the reason."""
import os
import time

import pytest

from core_phone import account
from test_calls_basic import (call_state, median_frequency, read_wav_now,
                              tone_and_echo)
from test_calls_sipp import dial_far_end, finish, phone, scen  # noqa: F401 (fixture)

# judges the tone the calls carry: the phones' audio threads run as on a
# desktop, and a case that fails while other processes kept them from a
# processor runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

# caller mode, callee mode, outcome: "secure", "plain", or the SIP code the
# caller's call ends with
PAIRS = [
    ("none", "none", "plain"),
    ("none", "srtp", "plain"),
    ("none", "srtp-mand", 488),         # a plain offer is refused
    ("none", "dtls_srtp", "plain"),
    ("srtp", "none", "plain"),          # best effort: plain is taken
    ("srtp", "srtp", "secure"),
    ("srtp", "srtp-mand", "secure"),    # crypto lines on RTP/AVP suffice
    ("srtp", "dtls_srtp", "secure"),    # SDES offered, SDES taken
    ("srtp-mand", "none", "secure"),    # an RTP/SAVP offer gets SDES
    ("srtp-mand", "srtp", "secure"),
    ("srtp-mand", "srtp-mand", "secure"),
    ("srtp-mand", "dtls_srtp", "secure"),
    ("dtls_srtp", "none", 488),         # DTLS only in "dtls_srtp" mode
    ("dtls_srtp", "srtp", 488),
    ("dtls_srtp", "srtp-mand", 488),
    ("dtls_srtp", "dtls_srtp", "secure"),
]


def set_mode(phone, acc, user, server, mode, **extra):
    """(Re)adds the account with this "media_encryption" mode (and any
    other account fields in extra) and waits until it is registered."""
    m = phone.mark()
    if acc in phone.accounts():
        assert phone.call("account.remove", account=acc)["ok"]
    assert phone.call("account.add", account=account(
        acc, user, server=server, media_encryption=mode, **extra))["ok"]
    phone.wait(lambda e: e["ev"] == "account.state" and e["account"] == acc and
               e["state"] == "registered", 10, m)


@pytest.fixture
def phones(kamailio, tmp_path):
    primary, _ = kamailio
    with tone_and_echo(str(tmp_path)) as (a, b, out):
        yield a, b, out, primary
    for p in (a, b):
        assert "MEMORY LEAK" not in p.stderr


def written(out):
    """Samples A's player has written so far (none before its first call)."""
    return len(read_wav_now(out)[0]) if os.path.exists(out) else 0


def heard_tone(out, seconds=0.8, since=0, timeout=10):
    """Median frequency of the last seconds A's player wrote (after sample
    since), once they hold enough tone: the media starts after the call's
    keys are agreed, later on a loaded machine, and a frequency heard is
    returned as it is."""
    deadline = time.monotonic() + timeout
    while True:
        samples, rate = read_wav_now(out) if os.path.exists(out) else ([], 8000)
        # a player that starts its file again for a new call wrote only it
        if len(samples) < since:
            since = 0
        try:
            return median_frequency(samples[since:][-int(rate * seconds):], rate)
        except AssertionError:
            if time.monotonic() > deadline:
                raise
        time.sleep(0.1)


def stats(phone, cid, start):
    return phone.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid,
                      5, start)


def test_mode_pairs(phones):
    a, b, out, server = phones
    results = []
    for amode, bmode, expect in PAIRS:
        set_mode(a, "alice", "alice", server, amode)
        set_mode(b, "bob", "bob", server, bmode)
        ma, mb = a.mark(), b.mark()
        dialled = written(out)
        r = a.call("call.dial", to="bob")
        assert r["ok"], r
        cid = r["data"]["call"]
        pair = f"{amode} -> {bmode}"

        if not isinstance(expect, str):
            ended = call_state(a, "ended", ma)
            assert ended["code"] == expect, (pair, ended)
            assert not [e for e in b.events[mb:] if e["ev"] == "call.state" and
                        e["state"] == "incoming"], pair
            results.append((pair, ended["code"]))
            continue

        inc = call_state(b, "incoming", mb)
        assert b.call("call.answer", call=inc["call"])["ok"]
        call_state(a, "established", ma)
        call_state(b, "established", mb)
        assert abs(heard_tone(out, since=dialled) - 1000) < 20, pair
        sa = stats(a, cid, a.mark())
        sb = stats(b, inc["call"], b.mark())
        secure = expect == "secure"
        assert sa["secure"] is secure and sb["secure"] is secure, (pair, sa, sb)
        assert sa["rx_packets"] > 20 and sb["rx_packets"] > 20, pair
        enc_a = [e for e in a.events[ma:] if e["ev"] == "call.encryption"]
        enc_b = [e for e in b.events[mb:] if e["ev"] == "call.encryption"]
        if secure:
            assert enc_a and enc_a[0]["call"] == cid and enc_a[0]["info"], pair
            assert enc_b and enc_b[0]["call"] == inc["call"], pair
            # every packet each side sent was protected, and what arrived
            # passed authentication
            for st in (sa, sb):
                srtp = st["srtp"]
                assert srtp["tx_protected"] > 20 and srtp["rx_unprotected"] > 20, (pair, st)
                assert srtp["rx_auth_fail"] == 0, (pair, st)
        else:
            assert not enc_a and not enc_b, pair
            assert "srtp" not in sa and "srtp" not in sb, pair
        results.append((pair, enc_a[0]["info"] if secure else "plain"))

        m = b.mark()
        assert a.call("call.hangup", call=cid)["ok"]
        call_state(a, "ended", ma)
        call_state(b, "ended", m)
    print("\n".join(f"{p}: {o}" for p, o in results))


# B holds, so B re-offers: an answerer that took SDES on RTP/SAVP keeps
# offering SDES whatever its own mode
@pytest.mark.parametrize("amode,bmode", [("srtp-mand", "srtp"),
                                         ("srtp-mand", "none"),
                                         ("srtp-mand", "dtls_srtp"),
                                         ("dtls_srtp", "dtls_srtp")])
def test_hold_and_resume_of_a_secure_call(phones, amode, bmode):
    a, b, out, server = phones
    set_mode(a, "alice", "alice", server, amode)
    set_mode(b, "bob", "bob", server, bmode)
    ma, mb = a.mark(), b.mark()
    cid = a.call("call.dial", to="bob")["data"]["call"]
    bid = call_state(b, "incoming", mb)["call"]
    assert b.call("call.answer", call=bid)["ok"]
    call_state(a, "established", ma)
    assert abs(heard_tone(out) - 1000) < 20

    m = a.mark()
    assert b.call("call.hold", call=bid, hold=True)["ok"]
    a.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "true", 5, m)
    m = a.mark()
    resumed = written(out)
    assert b.call("call.hold", call=bid, hold=False)["ok"]
    a.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == "false", 5, m)

    # after resume the tone comes back and the call is still secure, on
    # the keys it started with: new keys would have been reported again
    assert abs(heard_tone(out, since=resumed) - 1000) < 20
    sa = stats(a, cid, a.mark())
    assert sa["secure"] is True
    for p, c, m in ((a, cid, ma), (b, bid, mb)):
        enc = [e for e in p.events[m:] if e["ev"] == "call.encryption" and e["call"] == c]
        assert len(enc) == 1, enc
    rx = sa["rx_packets"]
    assert stats(a, cid, a.mark())["rx_packets"] > rx + 20
    assert a.call("call.hangup", call=cid)["ok"]
    call_state(b, "ended", mb)


def test_mandatory_srtp_call_ends_on_a_plain_answer(phone):
    """SIPp answers the RTP/SAVP offer of a "srtp-mand" account in plain
    RTP/AVP: the call never establishes and ends with the reason."""
    p, _, sp = phone
    assert p.call("account.remove", account="alice")["ok"]
    assert p.call("account.add", account={
        "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
        "proxy": f"sip:127.0.0.1:{sp}", "register": False,
        "media_encryption": "srtp-mand"})["ok"]
    s, m, _ = dial_far_end(p, scen("uas_plain_answer.xml"), sp)
    e = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)
    assert e["reason"] == "Media encryption required", e
    assert "established" not in [x["state"] for x in p.events[m:]
                                 if x["ev"] == "call.state"]
    finish(s)
