"""The local conference: three phones on Kamailio. A mixes: each far end
hears A and the other far end but not itself, and A's speaker carries both
far ends. The six commands: refusals that mark nothing, one member resumed
brings back all, split, end without end tones, list."""
import array
import math
import os
import subprocess
import threading
import time

import pytest

from core_phone import CorePhone, account
from media_helpers import tone
from test_calls_basic import write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

NO_DSP = {"echo_cancel": False, "noise_suppression": False, "auto_gain": False}


def read_wav(path):
    """The first channel and the rate of a 16-bit WAV, as far as written."""
    raw = open(path, "rb").read()
    ch = int.from_bytes(raw[22:24], "little")
    rate = int.from_bytes(raw[24:28], "little")
    at = raw.index(b"data") + 8
    return array.array("h", raw[at:len(raw) - (len(raw) - at) % 2])[::ch], rate


def goertzel(samples, rate, freq):
    """Mean power of one frequency in a block, as the share of a full-scale
    sine (1.0)."""
    k = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    n = len(samples)
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n) / (32768.0 ** 2 / 4)


def registered(phone, acc):
    phone.wait(lambda e: e["ev"] == "account.state" and e["account"] == acc and
               e["state"] == "registered")


def state(phone, st, start=0, call=None, timeout=10.0):
    return phone.wait(lambda e: e["ev"] == "call.state" and e["state"] == st and
                      (call is None or e["call"] == call), timeout, start)


def records(phone):
    return {c["call"]: c for c in phone.call("call.list")["data"]["calls"]}


def connect(a, far, user):
    """A dials user at far, far answers: (A's call id, far's call id)."""
    ma, mf = a.mark(), far.mark()
    r = a.call("call.dial", to=user)
    assert r["ok"], r
    inc = state(far, "incoming", mf)
    assert far.call("call.answer", call=inc["call"])["ok"]
    state(a, "established", ma, r["data"]["call"])
    state(far, "established", mf, inc["call"])
    return r["data"]["call"], inc["call"]


def until(pred, timeout=5.0):
    """Polls pred every 100 ms until it holds or timeout [s] passed."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not pred():
        time.sleep(0.1)


def remote_hold(phone, hold, start, timeout=10):
    return phone.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == hold,
                      timeout, start)


def test_merge_mixes_minus_each_far_end(kamailio, pulse, tmp_path, monkeypatch):
    primary, _ = kamailio
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    far = {}
    for name, freq in (("b", 1000), ("c", 1500)):
        src = tmp_path / f"{name}-tone.wav"
        write_wav(src, tone(freq, 1.0, amplitude=8000))
        far[name] = {"audio": {"driver": "aufile", "source": str(src),
                               "player": str(tmp_path / f"{name}-heard.wav"), **NO_DSP}}
    stop = threading.Event()

    def feed_mic():
        # A's own voice: 600 Hz into the pipe source, paced in real time
        block = tone(600, 0.02, amplitude=8000).tobytes()
        with open(pulse.fifo, "wb") as f:
            start = time.monotonic()
            n = 0
            while not stop.is_set():
                f.write(block)
                f.flush()
                n += 1
                time.sleep(max(0.0, start + n * 0.02 - time.monotonic()))

    feeder = threading.Thread(target=feed_mic, daemon=True)
    feeder.start()
    try:
        with CorePhone(tmp_path / "a", {"log_level": "info", "audio": {
                "driver": "pulse", "player": "orkiv_sink", "source": "orkiv_mic",
                **NO_DSP}}) as a, \
                CorePhone(tmp_path / "b", far["b"]) as b, \
                CorePhone(tmp_path / "c", far["c"]) as c:
            for p, u in ((a, "alice"), (b, "bob"), (c, "carol")):
                assert p.call("account.add", account=account(u, u, server=primary))["ok"]
                registered(p, u)

            ab, b_a = connect(a, b, "bob")
            mb = b.mark()
            ac, c_a = connect(a, c, "carol")
            remote_hold(b, "true", mb)          # the focus rule held B
            assert records(a)[ab]["on_hold"]

            ma, mb = a.mark(), b.mark()
            assert a.call("conference.merge")["ok"]
            changed = a.wait(lambda e: e["ev"] == "conference.changed", 5, ma)
            assert sorted(changed["calls"]) == sorted([ab, ac]) and changed["mode"] == "local"
            remote_hold(b, "false", mb)         # the held call was resumed
            r = records(a)
            assert r[ab]["conference"] and r[ac]["conference"]
            assert not r[ab]["on_hold"] and not r[ac]["on_hold"]

            time.sleep(1.5)
            mon = tmp_path / "monitor.raw"
            with open(mon, "wb") as out:
                rec = subprocess.Popen(["parec", "-d", "orkiv_sink.monitor", "--raw",
                                        "--format=s16le", "--rate=48000", "--channels=1"],
                                       stdout=out, env={**os.environ, **pulse.client_env})
                time.sleep(2.0)
                rec.terminate()
                rec.wait(5)

            # what B and C heard so far (their end tones go to the same
            # files once the calls end)
            heard = {}
            for name in ("b", "c"):
                s, rate = read_wav(tmp_path / f"{name}-heard.wav")
                tail = s[-int(2.0 * rate):-int(0.1 * rate)]
                heard[name] = {f: goertzel(tail, rate, f) for f in (600, 1000, 1500)}

            ma = a.mark()
            assert a.call("conference.end")["ok"]
            for cid in (ab, ac):
                state(a, "ended", ma, cid)
            logs = a.logs()
            for cid in (ab, ac):
                assert f"endtone: {cid} ended" not in logs
    finally:
        stop.set()
        feeder.join(5)

    hb, hc = heard["b"], heard["c"]
    # B hears A and C but not itself; C hears A and B
    assert hb[600] > 1e-3 and hb[1500] > 1e-3, hb
    assert hb[1000] < hb[1500] / 30, hb
    assert hc[600] > 1e-3 and hc[1000] > 1e-3, hc
    assert hc[1500] < hc[1000] / 30, hc

    raw = open(mon, "rb").read()
    m = array.array("h", raw[:len(raw) // 2 * 2])[4800:]
    assert len(m) > 48000, len(m)
    p = {f: goertzel(m, 48000, f) for f in (600, 1000, 1500)}
    # A's speaker carries B and C, not A's own voice
    assert p[1000] > 1e-3 and p[1500] > 1e-3, p
    assert p[600] < p[1000] / 30, p


def test_commands_refuse_mark_resume_split_end(kamailio, tmp_path):
    primary, _ = kamailio
    with CorePhone(tmp_path / "a", {"log_level": "info"}) as a, \
            CorePhone(tmp_path / "b") as b, CorePhone(tmp_path / "c") as c:
        for p, u in ((a, "alice"), (b, "bob"), (c, "carol")):
            assert p.call("account.add", account=account(u, u, server=primary))["ok"]
            registered(p, u)

        ab, _ = connect(a, b, "bob")
        ac, _ = connect(a, c, "carol")

        # a ringing call is no conference member: nothing is marked
        mb = b.mark()
        ab2 = a.call("call.dial", to="bob")["data"]["call"]
        b2 = state(b, "incoming", mb)["call"]
        r = a.call("conference.merge", calls=[ab, ab2])
        assert r["error"] == "no_call", r
        assert a.call("conference.list")["data"]["calls"] == []
        # one call is not enough, and stays unmarked; named twice it is
        # still one call
        for calls in ([ab], [ab, ab]):
            r = a.call("conference.merge", calls=calls)
            assert r["error"] == "not_enough_calls", (calls, r)
            assert not records(a)[ab]["conference"]
        assert a.call("conference.list")["data"]["calls"] == []
        assert a.call("conference.merge", calls=[ab, 7])["error"] == "no_call"
        assert a.call("conference.add", call="nope")["error"] == "no_call"
        assert a.call("conference.add", call=ab2)["error"] == "invalid"
        assert a.call("conference.remove")["error"] == "invalid"
        assert a.call("conference.remove", participant="x")["error"] == "no_conference"

        ma = a.mark()
        assert b.call("call.answer", call=b2)["ok"]
        state(a, "established", ma, ab2)

        ma = a.mark()
        assert a.call("conference.merge")["ok"]
        a.wait(lambda e: e["ev"] == "conference.changed" and len(e["calls"]) == 3, 5, ma)
        until(lambda: not any(r["on_hold"] for r in records(a).values()))
        r = records(a)
        assert all(x["conference"] and not x["on_hold"] for x in r.values()), r
        lst = a.call("conference.list")["data"]
        assert sorted(lst["calls"]) == sorted([ab, ac, ab2]) and lst["mode"] == "local"

        # two members held; "call.hold" false on one brings back both
        assert a.call("call.hold", call=ab, hold=True)["ok"]
        assert a.call("call.hold", call=ac, hold=True)["ok"]
        until(lambda: (records(a)[ab]["on_hold"] and records(a)[ac]["on_hold"]))
        assert a.call("call.hold", call=ab, hold=False)["ok"]
        until(lambda: not any(x["on_hold"] for x in records(a).values()))
        r = records(a)
        assert not any(x["on_hold"] for x in r.values()), r
        assert not any(x["silenced"] for x in r.values()), r

        # split one of three: it is the focus, the other two are held
        ma = a.mark()
        assert a.call("conference.split", call=ab2)["ok"]
        ev = a.wait(lambda e: e["ev"] == "conference.changed", 5, ma)
        assert sorted(ev["calls"]) == sorted([ab, ac])
        # (the members' records follow the conference's event: wait for the
        # whole state asserted, not a part of it)
        until(lambda: (lambda r: r[ab]["on_hold"] and r[ac]["on_hold"] and r[ab]["conference"]
                       and not r[ab2]["conference"])(records(a)))
        r = records(a)
        assert r[ab]["on_hold"] and r[ac]["on_hold"] and r[ab]["conference"], r
        assert not r[ab2]["on_hold"] and not r[ab2]["conference"], r
        assert a.call("conference.split", call="nope")["error"] == "no_call"

        # add it back: it takes the focus and every member talks again
        ma = a.mark()
        assert a.call("conference.add", call=ab2)["ok"]
        a.wait(lambda e: e["ev"] == "conference.changed" and len(e["calls"]) == 3, 5, ma)
        until(lambda: not any(x["on_hold"] for x in records(a).values()))
        r = records(a)
        assert all(x["conference"] and not x["on_hold"] for x in r.values()), r

        # end hangs up every member without end tones
        ma = a.mark()
        assert a.call("conference.end")["ok"]
        for cid in (ab, ac, ab2):
            state(a, "ended", ma, cid)
        assert records(a) == {}
        logs = a.logs()
        for cid in (ab, ac, ab2):
            assert f"endtone: {cid} ended" not in logs
