"""Signal helpers of the media integration tests."""
import array
import math


def dominant_frequency(samples, rate):
    """Frequency from the zero crossings of the loud part of a signal."""
    loud = [i for i, s in enumerate(samples) if abs(s) > 2000]
    assert loud, "nothing loud was recorded"
    seg = samples[loud[0]:loud[-1]]
    crossings = [i for i, (a, b) in enumerate(zip(seg, seg[1:])) if a < 0 <= b]
    assert len(crossings) > 2, "no tone in the recording"
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def rms_dbfs(samples):
    if not samples:
        return -128.0
    return 20 * math.log10(math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0)


def tone(freq, seconds, rate=48000, amplitude=12000):
    return array.array("h", (int(amplitude * math.sin(2 * math.pi * freq * i / rate))
                             for i in range(int(seconds * rate))))


def ulaw_decode(data):
    """G.711 mu-law bytes to 16-bit samples."""
    out = array.array("h")
    for b in data:
        b = ~b & 0xff
        mag = (((b & 0x0f) << 3) + 0x84) << ((b >> 4) & 0x07)
        out.append(0x84 - mag if b & 0x80 else mag - 0x84)
    return out


def ulaw_encode(samples):
    """16-bit samples to G.711 mu-law bytes."""
    out = bytearray()
    for s in samples:
        sign = 0x80 if s < 0 else 0
        mag = min(abs(s), 32635) + 0x84
        exp = max(mag.bit_length() - 8, 0)
        out.append(~(sign | (exp << 4) | ((mag >> (exp + 3)) & 0x0f)) & 0xff)
    return bytes(out)


def tone_windows(samples, rate, freq, win=0.05, tolerance=0.03, loud=2000):
    """How many windows of a signal are loud and carry freq (from their
    zero crossings)."""
    n = int(rate * win)
    hits = 0
    for i in range(0, len(samples) - n + 1, n):
        seg = samples[i:i + n]
        if max(abs(x) for x in seg) < loud:
            continue
        c = [j for j, (p, q) in enumerate(zip(seg, seg[1:])) if p < 0 <= q]
        if len(c) > 2 and abs((len(c) - 1) * rate / (c[-1] - c[0]) - freq) < freq * tolerance:
            hits += 1
    return hits


def tone_blocks(samples, rate, freq, block_ms=10, level_tol=0.3, click=0.2):
    """Judge each 10 ms block of a recorded steady tone: a block is flawed
    when its level is off by more than level_tol (about 3 dB) from the
    recording's median, or when it holds a click: a sample that leaves the
    sine's own recursion x[n+1] + x[n-1] = 2 cos(w) x[n] by more than
    click x the tone's peak (a jump, a phase step, an edge of silence).
    Returns (flawed, clicks, blocks)."""
    n = int(rate * block_ms / 1000)
    k = 2 * math.cos(2 * math.pi * freq / rate)
    levels = []
    worst = []
    for i in range(0, len(samples) - n, n):
        seg = samples[i:i + n]
        levels.append(math.sqrt(sum(s * s for s in seg) / n))
        lo, hi = max(i, 1), min(i + n, len(samples) - 1)
        worst.append(max(abs(samples[j + 1] + samples[j - 1] - k * samples[j])
                         for j in range(lo, hi)))
    if not levels:
        return 0, 0, 0
    ref = sorted(levels)[len(levels) // 2]
    peak = ref * math.sqrt(2)
    flawed = clicks = 0
    for lv, w in zip(levels, worst):
        is_click = w > click * peak
        clicks += is_click
        flawed += is_click or abs(lv - ref) > level_tol * ref
    return flawed, clicks, len(levels)


def first_loud(samples, loud=2000):
    for i, s in enumerate(samples):
        if abs(s) > loud:
            return i
    return None
