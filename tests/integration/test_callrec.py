"""The call recorder between two real cores through Kamailio: what a
recording holds (read back with a private key made at test time), calls
that leave no file, the recording switch, a bad recipient key and the
retention by age and size."""
import array
import base64
import json
import os
import subprocess
import time
import wave

import pytest

from core_phone import CorePhone, account
from media_helpers import tone
from test_calls_basic import call_state, connect, median_frequency, registered, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


@pytest.fixture
def recipient(tmp_path):
    """A recipient key pair: (PEM private key path, base64 public key)."""
    pem = str(tmp_path / "recipient.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "X25519", "-out", pem],
                   check=True, capture_output=True)
    der = subprocess.run(["openssl", "pkey", "-in", pem, "-pubout", "-outform", "DER"],
                         check=True, capture_output=True).stdout
    return pem, base64.b64encode(der[-32:]).decode()


def reader():
    return os.path.join(os.environ.get("ORKIV_BIN_DIR", "build/bin"), "orkiv-callrec-read")


class Recording:
    """What the reader made of one file: records, chunks, summary."""

    def __init__(self, pem, path, wav_dir=None):
        cmd = [reader(), pem, path] + (["--wav", wav_dir] if wav_dir else [])
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
        self.status = out.returncode
        self.lines = [json.loads(l) for l in out.stdout.splitlines()]
        self.records = [l for l in self.lines if "kind" in l]
        self.chunks = [l for l in self.lines if "chunk" in l]
        self.summary = next((l["summary"] for l in self.lines if "summary" in l), {})

    def kind(self, k, sub=None):
        return [r for r in self.records if r["kind"] == k and (sub is None or r["sub"] == sub)]

    def chunk_times(self):
        """The time of the last record of every chunk [us]."""
        out, last = [], None
        for l in self.lines:
            if "kind" in l:
                last = l["t"]
            elif "chunk" in l and last is not None:
                out.append(last)
        return out


def recordings(phone):
    folder = os.path.join(phone.data_dir, "callrec")
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".orrec"))


def finished(pem, phone, count=1, timeout=10.0):
    """The phone's recordings once count of them are closed in order."""
    end = time.monotonic() + timeout
    while True:
        files = recordings(phone)
        recs = [Recording(pem, f) for f in files]
        if len(recs) == count and all(r.summary.get("end") for r in recs):
            return files
        if time.monotonic() > end:
            raise AssertionError(f"recordings not closed: {files}")
        time.sleep(0.2)


def read_wav(path):
    with wave.open(path) as w:
        data = array.array("h", w.readframes(w.getnframes()))
        return data[::w.getnchannels()], w.getframerate()


def phone(folder, name, key, freq=None, **extra):
    """A core whose aufile source plays a tone (its player writes a file)."""
    audio = {"driver": "aufile", "echo_cancel": False, "noise_suppression": False,
             "auto_gain": False}
    if freq:
        src = os.path.join(folder, f"{name}-tone.wav")
        write_wav(src, tone(freq, 1.0))
        audio.update(source=src, player=os.path.join(folder, f"{name}-heard.wav"))
    opts = {"stats_interval": 1, "audio": audio, **extra}
    if key is not None:
        opts["callrec"] = {"key": key}
    return CorePhone(os.path.join(folder, name), opts)


@pytest.fixture
def pair(kamailio, tmp_path, recipient):
    """A (1000 Hz) and B (600 Hz) registered, recording for the recipient."""
    primary, _ = kamailio
    _, pub = recipient
    folder = str(tmp_path)
    with phone(folder, "a", pub, 1000) as a, phone(folder, "b", pub, 600) as b:
        assert a.call("account.add", account=account("alice", server=primary))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        registered(a, "alice")
        registered(b, "bob")
        yield a, b


def hang_up(a, b, cid):
    ma, mb = a.mark(), b.mark()
    assert a.call("call.hangup", call=cid)["ok"]
    call_state(a, "ended", ma)
    call_state(b, "ended", mb)


def test_recording_of_a_call_with_tones_both_ways(pair, recipient, tmp_path):
    a, b = pair
    pem, _ = recipient
    before = time.time()
    cid, bid, _, _ = connect(a, b)
    a.wait(lambda e: e["ev"] == "call.stats" and e["duration"] >= 3, 8)
    hang_up(a, b, cid)

    [path] = finished(pem, a)
    wavs = str(tmp_path / "wav")
    os.makedirs(wavs)
    rec = Recording(pem, path, wavs)
    assert rec.status == 0 and rec.summary["end"] and not rec.summary["truncated"]

    # call information first
    first = rec.records[0]
    assert first["kind"] == 1
    info = first["json"]
    assert list(info) == ["call", "peer", "dir", "account", "version", "unix_ms", "mono_us"]
    assert info["call"] == cid and info["dir"] == "out"
    assert info["peer"].startswith("sip:bob@") and info["account"].startswith("sip:alice@")
    assert info["version"] == "0.1.92"
    # the call's start, in whole seconds, between the clock read before the
    # call and now
    assert info["unix_ms"] % 1000 == 0 and int(before) <= info["unix_ms"] / 1000 <= time.time()

    # the INVITE and its first replies come before the first call event
    kinds = [r["kind"] for r in rec.records]
    first_event = kinds.index(7)
    early = [r for r in rec.records[:first_event] if r["kind"] == 8]
    assert early and early[0]["dir"] == 1 and early[0]["text"].startswith("INVITE ")
    assert all(f"Call-ID: {cid}" in r["text"] or cid in r["text"] for r in early)
    assert rec.records[first_event]["json"]["ev"] == "call.state"
    replies = [r for r in rec.kind(8) if r["dir"] == 0 and r["text"].startswith("SIP/2.0 ")]
    assert any(" 180 " in r["text"].split("\r\n")[0] for r in replies)
    assert any(r["text"].startswith("BYE ") for r in rec.kind(8))

    # events: every call state and the statistics
    events = [r["json"] for r in rec.kind(7)]
    states = [e["state"] for e in events if e["ev"] == "call.state"]
    assert states[:3] == ["outgoing", "ringing", "established"]
    stats = [e for e in events if e["ev"] == "call.stats"]
    assert len(stats) >= 3 and all(s["call"] == cid for s in stats)

    # RTP both ways, RTCP with its report blocks, frame information
    assert len(rec.kind(3)) > 100 and len(rec.kind(10)) > 100
    reports = [r["json"] for r in rec.kind(5) if r["json"].get("reports")]
    assert reports, [r["json"] for r in rec.kind(5)][:5]
    block = reports[0]["reports"][0]
    assert set(block) == {"ssrc", "fraction", "lost", "last_seq", "jitter", "lsr", "dlsr"}
    assert reports[0]["pt"] in (200, 201)
    for sub in (0, 1, 2):
        assert rec.kind(6, sub), sub
        assert rec.kind(6, sub)[0]["fmt"] == 0

    # the audio: far-end tone as heard, near-end tone before and after
    for sub, freq in ((0, 600), (1, 1000), (2, 1000)):
        assert len(rec.kind(2, sub)) > 100, sub
        samples, rate = read_wav(os.path.join(wavs, f"sub{sub}.wav"))
        assert abs(median_frequency(samples, rate) - freq) < freq * 0.03, sub

    # end record last, times never go back, a chunk at least every second
    assert rec.records[-1]["kind"] == 255
    times = [r["t"] for r in rec.records]
    assert times == sorted(times)
    ct = rec.chunk_times()
    span = (times[-1] - times[0]) / 1e6
    assert len(ct) >= int(span), (len(ct), span)
    gaps = [(y - x) / 1e6 for x, y in zip(ct, ct[1:])]
    assert max(gaps) < 1.6, gaps

    # the callee's recording replays the INVITE it received
    [bpath] = finished(pem, b)
    brec = Recording(pem, bpath)
    bkinds = [r["kind"] for r in brec.records]
    assert bkinds[0] == 1 and brec.records[0]["json"]["dir"] == "in"
    bearly = [r for r in brec.records[:bkinds.index(7)] if r["kind"] == 8]
    assert bearly and bearly[0]["dir"] == 0 and bearly[0]["text"].startswith("INVITE ")


def sip_first_lines(rec, direction):
    return [r["text"].split("\r\n", 1)[0] for r in rec.kind(8) if r["dir"] == direction]


@pytest.mark.parametrize("hangs_up", ["caller", "callee"])
def test_recording_holds_the_end_of_the_call(pair, recipient, hangs_up):
    """Both files end with the "ended" state (with its reason), the BYE and
    the 200 that answers it, and the levels of the frames played and
    captured (tones at about -12 dBFS)."""
    a, b = pair
    pem, _ = recipient
    cid, bid, _, _ = connect(a, b)
    a.wait(lambda e: e["ev"] == "call.stats" and e["duration"] >= 2, 8)
    ender, other = (a, b) if hangs_up == "caller" else (b, a)
    me, mo = ender.mark(), other.mark()
    assert ender.call("call.hangup", call=cid if ender is a else bid)["ok"]
    ended = {id(ender): call_state(ender, "ended", me), id(other): call_state(other, "ended", mo)}

    for ph in (ender, other):
        [path] = finished(pem, ph)
        rec = Recording(pem, path)
        assert rec.summary["end"]
        states = [r["json"] for r in rec.kind(7) if r["json"]["ev"] == "call.state"]
        assert states[-1]["state"] == "ended", [st["state"] for st in states]
        assert states[-1].get("reason") == ended[id(ph)].get("reason")
        assert states[-1].get("reason"), states[-1]
        sent, got = sip_first_lines(rec, 1), sip_first_lines(rec, 0)
        if ph is ender:
            assert any(l.startswith("BYE ") for l in sent), sent
            assert any(l.startswith("SIP/2.0 200") for l in got[-3:]), got[-5:]
            bye_at = next(i for i, r in enumerate(rec.records)
                          if r["kind"] == 8 and r["dir"] == 1 and r["text"].startswith("BYE "))
            assert any(r["kind"] == 8 and r["dir"] == 0 and r["text"].startswith("SIP/2.0 200")
                       and "CSeq:" in r["text"] and " BYE" in r["text"].split("CSeq:", 1)[1][:40]
                       for r in rec.records[bye_at:]), "no 200 to our BYE"
        else:
            assert any(l.startswith("BYE ") for l in got), got
            assert any(r["kind"] == 8 and r["dir"] == 1 and r["text"].startswith("SIP/2.0 200")
                       and " BYE" in r["text"].split("CSeq:", 1)[1][:40]
                       for r in rec.kind(8)), "no 200 to the peer's BYE"
        assert rec.records[-1]["kind"] == 255
        # frames carry their level: the tones, not "no level"
        for sub in (0, 1):
            levels = sorted(r["level"] for r in rec.kind(6, sub))
            mid = levels[len(levels) // 2]
            assert -20 < mid < -6, (sub, levels[:3], mid)


def test_refused_call_leaves_no_file(pair, recipient):
    a, b = pair
    pem, _ = recipient
    ma, mb = a.mark(), b.mark()
    assert a.call("call.dial", to="bob")["ok"]
    inc = call_state(b, "incoming", mb)
    assert b.call("call.hangup", call=inc["call"], code=486)["ok"]
    assert call_state(a, "ended", ma)["code"] == 486
    time.sleep(1.0)
    assert recordings(a) == [] and recordings(b) == []


def plant(folder, name, size=1, age_s=0):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.truncate(size)
    t = time.time() - age_s
    os.utime(path, (t, t))
    return path


def test_recording_switch(kamailio, pair, recipient):
    a, b = pair
    pem, pub = recipient

    # switched off during a call: that recording goes on, finished ones go
    cid, _, _, _ = connect(a, b)
    a.wait(lambda e: e["ev"] == "call.stats" and e["duration"] >= 1, 6)
    done = plant(os.path.join(a.data_dir, "callrec"), "20200101-000000-0000000a.orrec")
    assert a.call("settings.set", key="diag.call_recording", value=False)["ok"]
    assert not os.path.exists(done)
    [live] = recordings(a)
    m = a.mark()
    a.wait(lambda e: e["ev"] == "call.stats", 4, m)
    hang_up(a, b, cid)
    assert finished(pem, a) == [live]
    rec = Recording(pem, live)
    stats = [r for r in rec.kind(7) if r["json"]["ev"] == "call.stats"]
    assert stats[-1]["json"]["duration"] >= 2

    # off at start: the folder is emptied and calls are not recorded
    planted = plant(os.path.join(a.data_dir, "callrec"), "20200101-000000-0000000b.orrec")
    a.restart()
    assert a.wait(lambda e: e["ev"] == "core.ready")
    assert not os.path.exists(planted) and not os.path.exists(live)
    assert a.call("account.add", account=account("alice", server=kamailio[0]))["ok"]
    registered(a, "alice")
    cid, _, _, _ = connect(a, b)
    time.sleep(1.5)
    hang_up(a, b, cid)
    time.sleep(0.5)
    assert recordings(a) == []

    # switched on while running, with nothing else asking for SIP messages
    # since the start: the next recording has them all the same
    assert a.call("settings.set", key="diag.call_recording", value=True)["ok"]
    cid, _, _, _ = connect(a, b)
    a.wait(lambda e: e["ev"] == "call.stats" and e["duration"] >= 1, 6)
    hang_up(a, b, cid)
    [path] = finished(pem, a)
    sip = Recording(pem, path).kind(8)
    assert any(r["dir"] == 1 and r["text"].startswith("INVITE ") for r in sip), sip[:3]
    assert any(r["text"].startswith("BYE ") for r in sip)


def test_bad_key_turns_the_recorder_off(kamailio, tmp_path):
    primary, _ = kamailio
    folder = str(tmp_path)
    short = base64.b64encode(bytes(range(31))).decode()
    with phone(folder, "a", short, 1000) as a, phone(folder, "b", None, 600) as b:
        assert "callrec: bad public key, recorder off" in a.logs()
        assert a.call("account.add", account=account("alice", server=primary))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        registered(a, "alice")
        registered(b, "bob")
        cid, _, _, _ = connect(a, b)
        hang_up(a, b, cid)
        assert recordings(a) == []


def test_retention_by_age_and_size(pair, recipient):
    a, b = pair
    pem, _ = recipient
    folder = os.path.join(a.data_dir, "callrec")
    ten = 10 * 1048576 - 1024
    old = [plant(folder, f"2020010{i}-000000-0000000{i}.orrec", 1048576, 7200 + i) for i in (1, 2)]
    sized = [plant(folder, f"2021010{i}-000000-0000000{i}.orrec", ten, 3000 - 300 * i)
             for i in range(1, 7)]
    assert a.call("settings.set", key="diag.call_recording_hours", value=1)["ok"]
    assert a.call("settings.set", key="diag.call_recording_max_mb", value=50)["ok"]
    # limits apply at the next recording start
    assert all(os.path.exists(p) for p in old + sized)

    cid, _, _, _ = connect(a, b)
    time.sleep(1.0)
    left = set(recordings(a))
    assert not any(p in left for p in old)
    assert sized[0] not in left
    assert set(sized[1:]) <= left
    new = left - set(sized)
    assert len(new) == 1
    total = sum(os.path.getsize(p) for p in left)
    hang_up(a, b, cid)
    assert total <= 50 * 1048576 + 65536
    [path] = new
    assert Recording(pem, path).summary.get("opened", 0) >= 1
