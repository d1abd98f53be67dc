"""Calls between two cores through Kamailio: states and CallRecord on both
sides, a tone sent by A comes back through B's loop-back driver, DTMF both
ways, call statistics every second, hang-up from either side, bad input."""
import array
import contextlib
import os
import time
import wave

import pytest

from core_phone import CorePhone, account
from media_helpers import tone

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


def write_wav(path, samples, rate=48000):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def read_wav_now(path):
    """The samples written so far by a running WAV player (the header's
    sizes are final only once the file is closed)."""
    raw = open(path, "rb").read()
    ch = int.from_bytes(raw[22:24], "little")
    rate = int.from_bytes(raw[24:28], "little")
    if ch < 1 or b"data" not in raw:
        return array.array("h"), rate or 8000   # the header is not all written yet
    at = raw.index(b"data") + 8
    body = raw[at:len(raw) - (len(raw) - at) % 2]
    return array.array("h", body)[::ch], rate


def median_frequency(samples, rate, win=0.05):
    """Median of the frequencies of the loud 50 ms windows: a gap or a
    concealed packet does not move it."""
    n = int(rate * win)
    freqs = []
    for i in range(0, len(samples) - n, n):
        seg = samples[i:i + n]
        if max(abs(x) for x in seg) < 2000:
            continue
        c = [j for j, (p, q) in enumerate(zip(seg, seg[1:])) if p < 0 <= q]
        if len(c) > 2:
            freqs.append((len(c) - 1) * rate / (c[-1] - c[0]))
    assert len(freqs) > 10, "too little tone recorded"
    freqs.sort()
    return freqs[len(freqs) // 2]


def registered(phone, acc):
    phone.wait(lambda e: e["ev"] == "account.state" and e["account"] == acc and
               e["state"] == "registered")


def register_alice_bob(a, b, server):
    """A as alice and B as bob on one server, both registered."""
    assert a.call("account.add", account=account("alice", server=server))["ok"]
    assert b.call("account.add", account=account("bob", "bob", server=server))["ok"]
    registered(a, "alice")
    registered(b, "bob")


def call_state(phone, state, start=0, timeout=10.0):
    return phone.wait(lambda e: e["ev"] == "call.state" and e["state"] == state,
                      timeout, start)


@contextlib.contextmanager
def tone_and_echo(folder):
    """Two cores with data folders in folder: A plays a looping 1 kHz tone
    and records what it hears into the WAV file out; B sends back what it
    receives. Yields (a, b, out); both are stopped after."""
    src = os.path.join(folder, "tone.wav")
    write_wav(src, tone(1000, 1.0))
    out = os.path.join(folder, "a-heard.wav")
    with CorePhone(os.path.join(folder, "a"), {"stats_interval": 1, "audio": {
            "driver": "aufile", "source": src, "player": out}}) as a, \
         CorePhone(os.path.join(folder, "b"), {"stats_interval": 1, "audio": {
            # the loop-back stands for a far end that sends back what it
            # hears: nothing may cancel it
            "driver": "echoloop", "echo_cancel": False, "noise_suppression": False,
            "auto_gain": False}}) as b:
        yield a, b, out


@pytest.fixture
def pair(kamailio, tmp_path):
    primary, _ = kamailio
    with tone_and_echo(str(tmp_path)) as (a, b, out):
        register_alice_bob(a, b, primary)
        yield a, b, out


def connect(a, b):
    ma, mb = a.mark(), b.mark()
    r = a.call("call.dial", to="bob")
    assert r["ok"], r
    cid = r["data"]["call"]
    assert r["data"]["account"] == "alice" and len(cid) == 16
    inc = call_state(b, "incoming", mb)
    # answer once A has its 180: Kamailio's workers may otherwise pass the
    # 200 on before the 180, and A never shows "ringing"
    call_state(a, "ringing", ma)
    assert b.call("call.answer", call=inc["call"])["ok"]
    call_state(a, "established", ma)
    call_state(b, "established", mb)
    return cid, inc["call"], ma, mb


def test_a_calls_b_tone_dtmf_stats_and_hangup(pair):
    a, b, out = pair
    cid, bid, ma, mb = connect(a, b)
    assert cid == bid

    states = [e["state"] for e in a.events[ma:] if e["ev"] == "call.state"]
    assert states[:3] == ["outgoing", "ringing", "established"], states
    states = [e["state"] for e in b.events[mb:] if e["ev"] == "call.state"]
    assert states[:2] == ["incoming", "established"], states

    est = call_state(a, "established", ma)
    assert [k for k in est if k not in ("ev", "_t")] == [
        "call", "account", "dir", "peer", "on_hold", "silenced", "conference", "duration",
        "state"]
    assert est["dir"] == "out" and est["peer"].startswith("sip:bob@")
    inc = call_state(b, "incoming", mb)
    assert inc["dir"] == "in" and inc["account"] == "bob" and "alice@" in inc["peer"]

    calls = a.call("call.list")["data"]["calls"]
    assert len(calls) == 1 and calls[0]["state"] == "established"

    # statistics every second
    st = a.wait(lambda e: e["ev"] == "call.stats" and e["duration"] >= 2, 6)
    assert st["codec"] == "opus/48000/2"
    assert st["rx_packets"] > 50 and st["tx_packets"] > 50
    for k in ("rx_lost", "rx_jitter_ms", "rtt_ms", "loss_pct", "mos", "local_addr",
              "remote_addr"):
        assert k in st, k
    assert 1.0 <= st["mos"] <= 4.5
    assert f"delay: {cid} mic " in a.logs()
    ticks = [e["_t"] for e in a.named("call.stats")]
    assert len(ticks) >= 2 and 0.5 < ticks[-1] - ticks[-2] < 1.6

    # DTMF both ways (RFC 4733)
    m = b.mark()
    assert a.call("call.dtmf", call=cid, digits="12#")["ok"]
    keys = []
    for _ in range(3):
        ev = b.wait(lambda e: e["ev"] == "call.dtmf", 5, m)
        keys.append(ev["key"])
        m = b.events.index(ev) + 1
    assert keys == ["1", "2", "#"]
    m = a.mark()
    assert b.call("call.dtmf", call=bid, digits="9")["ok"]
    assert a.wait(lambda e: e["ev"] == "call.dtmf", 5, m)["key"] == "9"
    assert a.call("call.dtmf", call=cid, digits="12x")["error"] == "invalid"

    time.sleep(1.0)
    # the end-of-call tone goes to the same file once the call ends
    samples, rate = read_wav_now(out)
    assert abs(median_frequency(samples, rate) - 1000) < 20

    mb = b.mark()
    assert b.call("call.hangup", call=bid)["ok"]
    ea = call_state(a, "ended", ma)
    eb = call_state(b, "ended", mb)
    assert ea["code"] == 200 and ea["reason"]
    assert eb["reason"] == "Local hangup"
    assert a.call("call.list")["data"]["calls"] == []
    assert b.call("call.list")["data"]["calls"] == []
    assert ea.get("end_tone") is True


def test_reject_cancel_and_bad_input(pair):
    a, b, _ = pair
    # B rejects with 486
    ma, mb = a.mark(), b.mark()
    cid = a.call("call.dial", to="bob")["data"]["call"]
    inc = call_state(b, "incoming", mb)
    assert b.call("call.hangup", call=inc["call"], code=399)["error"] == "invalid"
    assert b.call("call.hangup", call=inc["call"], code=486)["ok"]
    ended = call_state(a, "ended", ma)
    assert ended["call"] == cid and ended["code"] == 486 and "Busy" in ended["reason"]

    # A gives up while it rings: B's call ends with 487
    ma, mb = a.mark(), b.mark()
    cid = a.call("call.dial", to="bob")["data"]["call"]
    call_state(a, "ringing", ma)
    call_state(b, "incoming", mb)
    assert a.call("call.hangup", call=cid)["ok"]
    assert call_state(b, "ended", mb)["code"] == 487
    call_state(a, "ended", ma)

    for to in ("bob\r\nX-Evil: 1", "bo b", "<sip:bob@x>", ""):
        r = a.call("call.dial", to=to)
        assert r["ok"] is False and r["error"] == "invalid", to
    r = a.call("call.dial", to="bob", account="nobody")
    assert r["error"] == "no_account"
    assert a.call("call.answer", call="nope")["error"] == "no_call"
    assert a.call("call.list")["ok"]

    # quitting with a call up hangs it up
    cid, bid, ma, mb = connect(a, b)
    a.close(10)
    ended = call_state(b, "ended", mb)
    assert ended["call"] == bid and ended["reason"] == "Remote hangup"
