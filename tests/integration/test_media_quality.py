"""Quality control through the impairment relay: A sends speech to B over
Opus with 10 % of A's packets lost on the way. A learns the loss from B's
RTCP reports, raises the expected loss to 20 % and switches deep
redundancy (DRED) on, and off again once the loss has stopped long
enough; a phone whose options forbid DRED only raises the expected loss.

Recovery: the same packets of the same speech are lost with in-band FEC
and DRED on and with both off; what B plays in place of the lost packets
is compared with what A sent (segmental SNR); bursts longer than in-band
FEC reaches are compared with and without DRED (spectral distance)."""
import cmath
import contextlib
import math
import os
import time

import pytest

from core_phone import CorePhone, SipTap, account
from harness.rtp_relay import RtpRelay
from media_helpers import Aligner, seg_snr, speech
from test_calls_basic import call_state, read_wav_now, registered, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

LOOP_S = 4


def quality(a, cid, pred, since, timeout):
    return a.wait(lambda e: e["ev"] == "call.quality" and e["call"] == cid and pred(e),
                  timeout, since)


@contextlib.contextmanager
def speech_call(kamailio, folder, seconds, a_opus, b_opus=None, a_extra=None, **a2b):
    """A calls B through the relay, the attributes a2b set on the relay's
    profile A->B; A plays `seconds` of speech (looped), B plays silence
    and records what it hears. Yields (a, cid, mark of a's events before
    the call, relay, A's speech, B's recording path) once the call is
    established."""
    primary, _ = kamailio
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    src = speech(seconds, seed=5)
    src_wav = os.path.join(folder, "speech.wav")
    write_wav(src_wav, src)
    silence = os.path.join(folder, "silence.wav")
    write_wav(silence, speech(0.1, peak=0))
    heard = os.path.join(folder, "b-heard.wav")
    relay = RtpRelay(seed=3)
    relay.sent_log = []
    for name, value in a2b.items():
        setattr(relay.profile("a2b"), name, value)
    b_audio = {"driver": "aufile", "source": silence, "player": heard}
    if b_opus is not None:
        b_audio["opus"] = b_opus
    tap = SipTap(primary)
    tap.rewrite = relay.rewrite_sip
    try:
        with CorePhone(os.path.join(folder, "a"), {**(a_extra or {}), "audio": {
                "driver": "aufile", "source": src_wav,
                "player": os.path.join(folder, "a-heard.wav"), "opus": a_opus}}) as a, \
             CorePhone(os.path.join(folder, "b"), {"audio": b_audio}) as b:
            assert a.call("account.add", account=account("alice", server=tap.uri))["ok"]
            assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
            registered(a, "alice")
            registered(b, "bob")
            ma, mb = a.mark(), b.mark()
            cid = a.call("call.dial", to="bob")["data"]["call"]
            inc = call_state(b, "incoming", mb)
            assert b.call("call.answer", call=inc["call"])["ok"]
            call_state(a, "established", ma)
            assert relay.addr_a and relay.addr_b, "the SDP did not pass the tap"
            yield a, cid, ma, relay, src, heard
    finally:
        tap.close()
        relay.close()


def lossy_call(kamailio, folder, opus, after_adapting=None):
    """A calls B through the relay with 10 % loss A->B; returns (A's
    "call.quality" events, result of after_adapting(a, cid, relay))."""
    with speech_call(kamailio, folder, LOOP_S, opus, loss=0.1) as (a, cid, ma, relay, _, _):
        quality(a, cid, lambda e: e["expected_loss_pct"] == 20, ma, 15)
        if opus.get("dred", True):
            quality(a, cid, lambda e: e["dred_ms"] == 500, ma, 10)
        extra = after_adapting(a, cid, relay) if after_adapting else None
        events = [e for e in a.named("call.quality", ma) if e["call"] == cid]
    return events, extra


DRED_EXTENSION_ID = 126   # Opus 1.5's extension for deep redundancy


def opus_extension_ids(payload):
    """The ids of the extensions an Opus packet carries in its padding
    (a code 3 packet with the padding flag), [] for any other packet."""
    if len(payload) < 2 or payload[0] & 3 != 3 or not payload[1] & 0x40:
        return []
    i, pad = 2, 0
    while i < len(payload):
        b = payload[i]
        i += 1
        pad += 254 if b == 255 else b
        if b != 255:
            break
    if pad <= 0 or pad > len(payload) - i:
        return []
    data, ids, j = payload[len(payload) - pad:], [], 0
    while j < len(data):
        h = data[j]
        j += 1
        eid, long_len = h >> 1, h & 1
        if eid == 0:
            if not long_len:
                break                 # the rest is padding
            j += 1
        elif eid == 1:
            j += long_len             # frame separator
        elif eid < 32:
            ids.append(eid)
            j += long_len
        else:
            ids.append(eid)
            if not long_len:
                break                 # its data runs to the end
            n = 0
            while j < len(data):
                b = data[j]
                j += 1
                n += b
                if b != 255:
                    break
            j += n
    return ids


def dred_packets(log, since):
    """(packets A sent after `since`, how many carried DRED)."""
    n = with_dred = 0
    for t, direction, data in log:
        if direction != "a2b" or t < since or len(data) < 13:
            continue
        cc = data[0] & 0x0f
        n += 1
        with_dred += DRED_EXTENSION_ID in opus_extension_ids(data[12 + 4 * cc:])
    return n, with_dred


def test_opus_extension_parser_finds_dred():
    # code 3, one frame, padding of 5: DRED (long, to the end) after a
    # short extension with one byte of data
    pkt = bytes([0xfb, 0x41, 5, 0xaa, 0xbb, (5 << 1) | 1, 7, DRED_EXTENSION_ID << 1, 1, 2])
    assert opus_extension_ids(pkt) == [5, DRED_EXTENSION_ID]
    assert opus_extension_ids(bytes([0xf8, 0xaa, 0xbb])) == []       # code 0
    assert opus_extension_ids(bytes([0xfb, 0x01, 0xaa])) == []       # no padding


def test_loss_raises_expected_loss_and_dred_until_it_stops(kamailio, tmp_path):
    def loss_stops(a, cid, relay):
        # DRED is on the wire once quality control has switched it on
        on_at = time.monotonic()
        time.sleep(2.0)
        wire = dred_packets(relay.sent_log, on_at + 0.3)
        relay.profile("a2b").loss = 0
        since = a.mark()
        # the smoothed loss falls below 2 %, then 20 ticks pass
        off = quality(a, cid, lambda e: e["dred_ms"] == 0, since, 60)
        off_at = time.monotonic()
        time.sleep(1.5)
        return off, wire, dred_packets(relay.sent_log, off_at + 0.3)

    def before_dred(a, cid, relay):
        return dred_packets(relay.sent_log, 0)

    ev_on, (off, wire_on, wire_after) = lossy_call(kamailio, tmp_path / "on", {}, loss_stops)
    ev_off, wire_never = lossy_call(kamailio, tmp_path / "off", {"fec": False, "dred": False},
                                    before_dred)
    print(f"packets with DRED / sent: on {wire_on[1]}/{wire_on[0]}, "
          f"after off {wire_after[1]}/{wire_after[0]}, never {wire_never[1]}/{wire_never[0]}")
    assert wire_on[0] > 50 and wire_on[1] >= 0.9 * wire_on[0], wire_on
    assert wire_after[0] > 30 and wire_after[1] == 0, wire_after
    assert wire_never[1] == 0, wire_never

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


FRAME = 960          # samples of one 20 ms packet at 48 kHz
SPEECH_S = 12        # longer than the call: the source never loops


def loss_events(first=75, count=25, gap=16):
    """(index of the first lost packet, packets lost) counted from A's
    first packet: single losses (in-band FEC of the next packet) and
    bursts of two and three (DRED further back), far enough apart for the
    decoder to settle and for clean audio to align each one by."""
    sizes = (1, 3, 1, 2, 1)
    return [(first + i * gap, sizes[i % len(sizes)]) for i in range(count)]


def find_start(src, al, block=240):
    """Where A's first sample plays in B's recording: the level envelopes
    (5 ms blocks) first, then the waveform around the best block."""
    def env(x):
        return [sum(map(abs, x[i:i + block])) for i in range(0, len(x) - block + 1, block)]
    ref = src[int(0.2 * 48000):int(2.2 * 48000)]
    es, er = env(ref), env(al.rec[:len(ref) + 6 * 48000])

    def corr(b):
        seg = er[b:b + len(es)]
        return sum(map(lambda u, v: u * v, es, seg)) / math.sqrt(sum(v * v for v in seg) or 1)
    b = max(range(len(er) - len(es) + 1), key=corr)
    at = b * block
    lag, c = al.lag(ref[:24000], at, -2 * block, 2 * block)
    assert lag is not None and c > 0.6, f"A's speech not found in B's recording ({c:.2f})"
    return at + lag - int(0.2 * 48000)


def rms(x):
    return math.sqrt(sum(v * v for v in x) / max(1, len(x)))


def recovered_snr(src, rec, events, after=2, quiet=300):
    """Segment SNRs [dB] by kind: "clean" (the three frames before each
    loss), "d1" (the lost frame just before a received packet: in-band
    FEC), "d2+" (lost frames further back: DRED), "after" (the `after`
    frames that follow each loss); frames where A was quiet are left out.

    Each loss is aligned on its own: the 160 ms of clean audio before it
    are looked up in the recording within 100 ms of where they should be
    (the player's catch-up or a stretch of underrun concealment earlier
    in the call moves everything after it); before a pause, the previous
    loss's alignment holds. A loss is measured only when the clean audio
    before it is found and the clean audio after it lies where that says
    ("skipped" counts the others: the player shortened or stretched what
    it played there)."""
    al = Aligner(rec)
    start = find_start(src, al)
    snrs = {"clean": [], "d1": [], "d2+": [], "after": [], "skipped": 0}
    d = 0
    for k, n in events:
        p = k * FRAME
        ctx = src[p - 8 * FRAME:p]
        if rms(ctx) >= quiet:
            at = start + p - 8 * FRAME
            near, c = al.lag(ctx, at, d - 240, d + 240)
            if c < 0.8:
                near, c = al.lag(ctx, at, d - 4800, d + 4800)
            if c < 0.8:
                # the player shortened or stretched what it played there
                snrs["skipped"] += 1
                continue
            d = near
        post = src[p + (n + after) * FRAME:p + (n + after + 8) * FRAME]
        if rms(post) >= quiet:
            lag, c = al.lag(post, start + p + (n + after) * FRAME, d - 240, d + 240)
            if c < 0.8 or abs(lag - d) > 12:
                snrs["skipped"] += 1
                continue
        at = start + p + d
        for j in range(-3, n + after):
            ref = src[p + j * FRAME:p + (j + 1) * FRAME]
            if rms(ref) < quiet:
                continue
            kind = ("clean" if j < 0 else "d1" if j == n - 1 else
                    "d2+" if j < n else "after")
            snrs[kind].append(seg_snr(ref, rec[at + j * FRAME:at + (j + 1) * FRAME]))
    return snrs


def mean(v):
    return sum(v) / len(v)


def recovery_call(kamailio, folder, events, a_opus, b_opus):
    """A speaks to B through the relay with the packets of events lost;
    returns (A's source, B's recording, the relay's counts A->B)."""
    last = max(k + n for k, n in events) + 10
    lost = {k + i for k, n in events for i in range(n)}
    # quality control off: the encoder keeps the options' expected loss
    # and DRED duration for the whole call
    with speech_call(kamailio, folder, SPEECH_S, a_opus, b_opus,
                     {"adaptive": False, "log_level": "debug"},
                     drop_nth=lost) as (a, _, _, relay, src, heard):
        deadline = time.monotonic() + last * 0.02 + 20
        while True:
            c = relay.counts("a2b")
            if c["sent"] + c["dropped"] >= last + 25:
                break
            assert time.monotonic() < deadline, f"A's packets stopped: {c}"
            time.sleep(0.2)
        counts = relay.counts("a2b")
        # while the call lasts: its end writes the end tone there
        rec, _ = read_wav_now(heard)
        write_wav(os.path.join(str(folder), "b-heard-call.wav"), rec)
        # the losses are placed by packet: every packet of A's must carry
        # the next 20 ms of the source
        assert "tx aubuf overrun" not in a.logs()
    return src, rec, counts


def test_fec_and_dred_bring_lost_packets_closer_to_what_was_sent(kamailio, tmp_path):
    events = loss_events()
    on = recovery_call(kamailio, tmp_path / "on", events,
                       {"fec": True, "packet_loss": 20, "dred_ms": 500}, {"fec": True})
    # both ends without FEC: A's encoder also follows B's "useinbandfec"
    off = recovery_call(kamailio, tmp_path / "off", events,
                        {"fec": False, "packet_loss": 20, "dred_ms": 0}, {"fec": False})
    on_snr = recovered_snr(on[0], on[1], events)
    off_snr = recovered_snr(off[0], off[1], events)
    print("segmental SNR [dB], FEC+DRED on / off: " + ", ".join(
        f"{kind} {mean(on_snr[kind]):.2f} / {mean(off_snr[kind]):.2f} ({len(on_snr[kind])})"
        for kind in ("clean", "d1", "d2+", "after")))
    assert on[2]["dropped"] == off[2]["dropped"] == sum(n for _, n in events)
    lost_on = mean(on_snr["d1"] + on_snr["d2+"] + on_snr["after"])
    lost_off = mean(off_snr["d1"] + off_snr["d2+"] + off_snr["after"])
    print(f"lost frames and two after: {lost_on:.2f} / {lost_off:.2f} dB; losses "
          f"skipped {on_snr['skipped']} / {off_snr['skipped']} of {len(events)}")
    # a busy machine makes the players catch up now and then: enough
    # losses must stay measurable
    assert len(events) - max(on_snr["skipped"], off_snr["skipped"]) >= 8
    # the lost frames were found: plain concealment is far from the
    # waveform that was sent, the frames before each loss are not
    assert mean(off_snr["d1"]) < mean(off_snr["clean"]) - 5
    # the frame before a received packet is rebuilt from its FEC; over
    # every lost frame (DRED further back) and the frames after them the
    # gain stays clear
    assert mean(on_snr["d1"]) > mean(off_snr["d1"]) + 3
    assert lost_on > lost_off + 1.5


def _fft(x):
    """Radix-2 FFT of a list of complex numbers (length a power of two)."""
    n = len(x)
    if n == 1:
        return x
    even, odd = _fft(x[0::2]), _fft(x[1::2])
    tw = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return [even[k] + tw[k] for k in range(n // 2)] + [even[k] - tw[k] for k in range(n // 2)]


def band_db(frame, bands=16, top_hz=8000, rate=48000, size=1024):
    """Energies [dB] of a frame in `bands` equal bands up to top_hz
    (Hann window, zero padded to size)."""
    n = len(frame)
    x = [frame[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i in range(n)]
    spec = _fft([complex(v) for v in x] + [0j] * (size - n))
    per = int(top_hz * size / rate) // bands
    return [10 * math.log10(sum(abs(c) ** 2 for c in spec[b * per:(b + 1) * per]) + 1e6)
            for b in range(bands)]


def spectral_distance(ref, got):
    """Log-spectral distance [dB] of one frame: the spectral envelope, not
    the waveform (deep redundancy rebuilds the one, not the other)."""
    r, g = band_db(ref), band_db(got)
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(r, g)) / len(r))


def burst_distances(src, rec, events, quiet=300):
    """Log-spectral distance of the frames lost before the last of each
    burst (the ones in-band FEC cannot reach), each burst aligned on the
    clean audio before it as in recovered_snr; and of the clean frames
    before the bursts, for reference."""
    al = Aligner(rec)
    start = find_start(src, al)
    far, clean, skipped = [], [], 0
    for k, n in events:
        p = k * FRAME
        ctx = src[p - 8 * FRAME:p]
        if rms(ctx) < quiet:
            continue
        d, c = al.lag(ctx, start + p - 8 * FRAME, -4800, 4800)
        if c < 0.8:
            skipped += 1
            continue
        at = start + p + d
        for j in range(-2, n - 1):
            ref = src[p + j * FRAME:p + (j + 1) * FRAME]
            if rms(ref) < quiet:
                continue
            dist = spectral_distance(ref, rec[at + j * FRAME:at + (j + 1) * FRAME])
            (clean if j < 0 else far).append(dist)
    return far, clean, skipped


def test_dred_rebuilds_the_frames_of_a_burst_that_fec_cannot(kamailio, tmp_path):
    """Bursts of four lost packets: the next packet's in-band FEC rebuilds
    only the last frame of each; the three before it come from that
    packet's deep redundancy, or from plain concealment without it. DRED
    rebuilds the spectral envelope of the speech that was lost (not its
    waveform), so those frames come closer to what was sent in spectrum
    than concealment, which only carries the last frame on."""
    events = [(75 + i * 16, 4) for i in range(28)]
    on = recovery_call(kamailio, tmp_path / "on", events,
                       {"fec": True, "packet_loss": 20, "dred_ms": 500}, {"fec": True})
    fec = recovery_call(kamailio, tmp_path / "fec", events,
                        {"fec": True, "packet_loss": 20, "dred_ms": 0}, {"fec": True})
    on_far, on_clean, on_skip = burst_distances(on[0], on[1], events)
    fec_far, fec_clean, fec_skip = burst_distances(fec[0], fec[1], events)
    print(f"log-spectral distance [dB], DRED+FEC / FEC alone: frames FEC cannot reach "
          f"{mean(on_far):.2f} / {mean(fec_far):.2f} ({len(on_far)} / {len(fec_far)}), "
          f"clean {mean(on_clean):.2f} / {mean(fec_clean):.2f}; bursts skipped "
          f"{on_skip} / {fec_skip} of {len(events)}")
    assert on[2]["dropped"] == fec[2]["dropped"] == sum(n for _, n in events)
    assert min(len(on_far), len(fec_far)) >= 24, (len(on_far), len(fec_far))
    # the bursts were found: concealment is far from what was sent there
    assert mean(fec_far) > mean(fec_clean) + 3
    # deep redundancy brings those frames clearly closer
    assert mean(on_far) < mean(fec_far) - 2
