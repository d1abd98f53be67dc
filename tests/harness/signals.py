"""Signal measures shared by the tests."""


def dominant_frequency(samples, rate):
    """Frequency from the zero crossings of the loud part of a signal: the
    mean of the periods between them, leaving out those far from the usual
    one (a gap where a busy machine dropped a few milliseconds is no change
    of the tone's frequency; a wrong rate changes every period)."""
    loud = [i for i, s in enumerate(samples) if abs(s) > 2000]
    assert loud, "nothing loud was recorded"
    seg = samples[loud[0]:loud[-1]]
    crossings = [i for i, (a, b) in enumerate(zip(seg, seg[1:])) if a < 0 <= b]
    assert len(crossings) > 2, "no tone in the recording"
    periods = [b - a for a, b in zip(crossings, crossings[1:])]
    usual = sorted(periods)[len(periods) // 2]
    kept = [p for p in periods if abs(p - usual) <= 0.25 * usual]
    return rate * len(kept) / sum(kept)
