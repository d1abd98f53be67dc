"""Helpers of the voicemail tests: messages for the provider fake, WAV
bytes, and the greeting draft filter written out from its definition in
double precision (the reference the core's draft must match)."""
import array
import base64
import io
import math
import wave


def wav_bytes(samples, rate=8000, channels=1, width=2):
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(samples.tobytes() if hasattr(samples, "tobytes") else bytes(samples))
    return buf.getvalue()


def b64(data):
    return base64.b64encode(data).decode()


def read_wav(path):
    """(rate, channels, samples) of a 16-bit WAV; the data as far as it was
    written, whatever the header's sizes say (a player may still write)."""
    with open(path, "rb") as f:
        data = f.read()
    rate = int.from_bytes(data[24:28], "little")
    channels = int.from_bytes(data[22:24], "little")
    body = data[44:]
    s = array.array("h")
    s.frombytes(body[:len(body) - len(body) % 2])
    return rate, channels, s


def ramp(seconds, rate=8000):
    """A signal whose every sample tells where it is: a slow saw."""
    return array.array("h", ((i * 7) % 20000 - 10000 for i in range(int(seconds * rate))))


def voice(n, rate, start, length, amp=9000):
    """Silence with a voice-like tone from start for length [s]."""
    a, b = int(start * rate), int((start + length) * rate)
    out = array.array("h", bytes(2 * n))
    for i in range(a, min(b, n)):
        t = i / rate
        out[i] = int(amp * (0.6 + 0.4 * math.sin(2 * math.pi * 3 * t)) *
                     (0.7 * math.sin(2 * math.pi * 440 * t) + 0.3 * math.sin(2 * math.pi * 1250 * t)))
    return out


def message(ident, line=1, read=False, saved=False, duration_ms=3000, number="5145550100"):
    return {"id": ident, "line": line, "from": {"name": "Ana", "number": number},
            "received_at": "2026-12-10T09:30:00Z", "duration_ms": duration_ms,
            "read": read, "saved": saved}


def draft_reference(x, rate):
    """The 8 kHz draft of mono samples x at rate, or [] without voice."""
    blk, margin = rate // 50, rate * 15 // 100
    voiced = [b for b in range(0, len(x) - blk + 1, blk)
              if math.sqrt(sum(float(v) * v for v in x[b:b + blk]) / blk) > 183.5008]
    if not voiced:
        return []
    s, e = voiced[0], voiced[-1] + blk
    g, end = (s - margin if s > margin else 0), min(e + margin, len(x))
    f = 3400.0 / rate
    h = [(2 * f if i == 31 else math.sin(2 * math.pi * f * (i - 31)) / (math.pi * (i - 31))) *
         (0.54 - 0.46 * math.cos(2 * math.pi * i / 62)) for i in range(63)]
    total = sum(h)
    h = [v / total for v in h]
    q = rate / 8000.0
    n = min(int((end - g) / q), 960000)
    y = []
    for j in range(n):
        d = int(j * q + g)
        y.append(sum(x[d + k - 31] * h[k] for k in range(63) if g <= d + k - 31 < end))
    peak = max(abs(v) for v in y)
    gain = min(15.85, 23199.744 / peak) if peak > 0 else 1.0
    return [int(max(-32768.0, min(32767.0, gain * v))) for v in y]
