"""Signal helpers of the media integration tests."""
import array
import math
import operator

from harness.signals import dominant_frequency  # noqa: F401 (the tests take it from here)


def rms_dbfs(samples):
    power = sum(s * s for s in samples) / len(samples) if samples else 0
    if not power:
        return -128.0           # nothing, or digital silence
    return 20 * math.log10(math.sqrt(power) / 32768.0)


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


def tone_blocks(samples, rate, freq, block_ms=10, level_tol=0.3, click=0.2, leave_out=()):
    """Judge each 10 ms block of a recorded steady tone: a block is flawed
    when its level is off by more than level_tol (about 3 dB) from the
    recording's median, or when it holds a click: a sample that leaves the
    sine's own recursion x[n+1] + x[n-1] = 2 cos(w) x[n] by more than
    click x the tone's peak (a jump, a phase step, an edge of silence).
    Blocks that touch a (first, end) sample range of leave_out are not
    judged (time the machine did not serve: unserved_ranges()). Returns
    (flawed, clicks, blocks judged)."""
    n = int(rate * block_ms / 1000)
    k = 2 * math.cos(2 * math.pi * freq / rate)
    levels = []
    worst = []
    for i in range(0, len(samples) - n, n):
        if any(i < e and i + n > f for f, e in leave_out):
            continue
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


def unserved_ranges(count, rate, t_end, spans, before=0.2):
    """The (first, end) sample ranges of a recording of count samples whose
    last sample came at t_end (monotonic) that fall in spans (monotonic,
    from harness.realtime.disturbed), each from `before` seconds earlier
    (where the recording's time is only known to a period or two)."""
    out = []
    for t0, t1 in spans:
        f = count - int((t_end - t0 + before) * rate)
        e = count - int((t_end - t1) * rate)
        f, e = max(0, f), min(count, e)
        if e > f:
            out.append((f, e))
    return out


def first_loud(samples, loud=2000):
    for i, s in enumerate(samples):
        if abs(s) > loud:
            return i
    return None


def speech(seconds, rate=48000, seed=1, peak=12000):
    """A speech-like signal: a glottal pulse train with a wandering pitch
    through vowel formants that change every 180 ms syllable, syllable
    envelopes, pauses and noisy consonants (codecs and echo cancellers
    treat it as voice, unlike a steady tone)."""
    import random
    rng = random.Random(seed)
    vowels = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240),
              (530, 1840, 2480), (570, 840, 2410), (640, 1190, 2390)]
    syl = rate * 180 // 1000
    out = array.array("h", bytes(2 * int(seconds * rate)))
    res = [[0.0, 0.0, 0.0, 0.0, 0.0] for _ in range(3)]   # a1 a2 g y1 y2
    phase = env = y = 0.0
    pause = fric = False
    for i in range(len(out)):
        pos = i % syl
        if pos == 0:
            v = rng.choice(vowels)
            pause = rng.random() < 0.15
            fric = rng.random() < 0.3
            for k in range(3):
                r = math.exp(-math.pi * (60 + 40 * k) / rate)
                res[k][0] = 2 * r * math.cos(2 * math.pi * v[k] / rate)
                res[k][1] = -r * r
                res[k][2] = 1 - r
        t = i / rate
        phase += (130 + 35 * math.sin(2 * math.pi * 0.7 * t)
                  + 15 * math.sin(2 * math.pi * 3.1 * t)) / rate
        src = 0.0
        if phase >= 1:
            phase -= 1
            src = 40.0
        target = 0.0 if pause else math.sin(math.pi * pos / syl)
        env += (target - env) * 0.002
        val = 0.0
        for k, w in enumerate((1.0, 0.5, 0.25)):
            f = res[k]
            o = f[2] * src + f[0] * f[3] + f[1] * f[4]
            f[4], f[3] = f[3], o
            val += w * o
        if fric and pos < syl // 4:
            val = val * 0.3 + (rng.random() - 0.5) * 0.6
        y = 0.7 * y + 0.3 * val
        out[i] = max(-32768, min(32767, int(peak * env * y)))
    return out


def _ncorr(a, b):
    """Normalised correlation of two equally long sequences."""
    ea = sum(map(operator.mul, a, a))
    eb = sum(map(operator.mul, b, b))
    if not ea or not eb:
        return 0.0
    return sum(map(operator.mul, a, b)) / math.sqrt(ea * eb)


def _decimate(samples, k):
    return [sum(samples[i:i + k]) / k for i in range(0, len(samples) - k + 1, k)]


class Aligner:
    """Finds where a piece of a reference signal lies in a recording: the
    lag d for which rec[at + d : at + d + len(ref)] looks most like ref
    (normalised correlation), searched on 4 times decimated copies first,
    then sample by sample around the best coarse lag."""

    K = 4

    def __init__(self, rec):
        self.rec = rec
        self.rec_k = _decimate(rec, self.K)

    def lag(self, ref, at, lo, hi):
        """(d, correlation) for d in [lo, hi]; (None, 0.0) when the range
        leaves the recording."""
        k, n = self.K, len(ref)
        lo = max(lo, -at)
        hi = min(hi, len(self.rec) - n - at)
        if hi < lo:
            return None, 0.0
        ref_k = _decimate(ref, k)
        m = len(ref_k)
        first = (at + lo) // k
        last = (at + hi) // k
        coarse = max(range(first, last + 1),
                     key=lambda i: _ncorr(ref_k, self.rec_k[i:i + m])) * k - at
        fine = range(max(lo, coarse - k), min(hi, coarse + k) + 1)
        best = max(fine, key=lambda d: _ncorr(ref, self.rec[at + d:at + d + n]))
        return best, _ncorr(ref, self.rec[at + best:at + best + n])


def seg_snr(ref, got, floor=-10.0, ceil=35.0):
    """Signal-to-noise ratio of one segment [dB], bounded as segmental
    SNR figures usually are."""
    es = sum(map(operator.mul, ref, ref))
    diff = [a - b for a, b in zip(ref, got)]
    en = sum(map(operator.mul, diff, diff))
    if not en:
        return ceil
    return max(floor, min(ceil, 10 * math.log10(es / en)))
