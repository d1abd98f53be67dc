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
