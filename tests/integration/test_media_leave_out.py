"""Judging a recorded tone while leaving out the time the machine did not
serve the test: a gap inside that time is not held against the product,
and a gap outside it still is (a fault there all along still shows)."""
from media_helpers import tone, tone_blocks, unserved_ranges

RATE = 48000


def with_gaps(*starts_s):
    """Four seconds of 1 kHz tone with 100 ms of silence at each start."""
    samples = tone(1000, 4.0)
    for s in starts_s:
        a = int(s * RATE)
        samples[a:a + RATE // 10] = tone(0, 0.1)
    return samples


def test_a_gap_in_unserved_time_is_left_out_and_one_outside_is_not():
    samples = with_gaps(1.0, 3.0)
    t_end = 100.0                       # the last sample's time
    # the machine did not serve 96.9-97.25 s: the recording's 0.9-1.25 s
    spans = [(96.9, 97.25)]
    leave = unserved_ranges(len(samples), RATE, t_end, spans, before=0.0)
    # (to a sample: the times are floats)
    assert len(leave) == 1 and abs(leave[0][0] - 0.9 * RATE) <= 1 \
        and abs(leave[0][1] - 1.25 * RATE) <= 1, leave
    flawed, _, n = tone_blocks(samples, RATE, 1000, leave_out=leave)
    whole = tone_blocks(samples, RATE, 1000)
    # the first gap's 10-12 blocks are gone from the count, the second's stay
    assert 10 <= whole[0] - flawed <= 12, (whole, flawed)
    assert flawed >= 10, flawed
    assert n == whole[2] - 35, (n, whole[2])


def test_ranges_are_cut_to_the_recording_and_the_time_before_is_added():
    count = 2 * RATE
    # before the recording began, after it ended, across its start
    spans = [(80.0, 81.0), (101.0, 102.0), (97.8, 98.3)]
    got = unserved_ranges(count, RATE, 100.0, spans, before=0.2)
    assert len(got) == 1 and got[0][0] == 0 and abs(got[0][1] - 0.3 * RATE) <= 1, got
