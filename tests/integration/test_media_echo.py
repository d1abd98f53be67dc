"""The echo glue in a call: B talks through the loop-back driver, whose
microphone hears what B plays 60 ms later at -6 dB. A plays speech and
records what B sends back; with echo cancellation on B, that returned echo
is much quieter than without it, and B's own voice (the driver's near-end
voice file) reaches A whole while A talks over it."""
import array
import math
import os
import re
import time

import pytest

from core_phone import CorePhone, account
from harness.realtime import check_audio_threads, not_judged
from media_helpers import rms_dbfs, speech
from test_calls_basic import call_state, read_wav_now, registered, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

TALK_S = 9
# the loop-back driver's threads name each spell in which they ran late
LATE_SPELL_RE = re.compile(r"echoloop: echoloop \w+ \d+ ms (?:late|behind)[^\n]*")
LATE_RE = re.compile(r"echoloop: echoloop (play|src) (\d+) ms (?:late|behind, restarted) at (\d+\.\d+) s")


def echo_run(kamailio, folder, b_audio, during=None, far=None, talk_s=TALK_S, info=None):
    """A (WAV source and recorder) calls B (echoloop); returns (A's
    recording, B's "call.stats" events, B's log text). info, when given,
    gets "t0": the monotonic time A's call was established (its recording
    starts then)."""
    primary, _ = kamailio
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    src = os.path.join(folder, "speech.wav")
    write_wav(src, speech(4.0, seed=3) if far is None else far)
    out = os.path.join(folder, "a-heard.wav")
    with CorePhone(os.path.join(folder, "a"), {"audio": {
            "driver": "aufile", "source": src, "player": out}}) as a, \
         CorePhone(os.path.join(folder, "b"), {"stats_interval": 1, "audio": {
            "driver": "echoloop", **b_audio}}) as b:
        assert a.call("account.add", account=account("alice", server=primary))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        registered(a, "alice")
        registered(b, "bob")
        ma, mb = a.mark(), b.mark()
        a.call("call.dial", to="bob")
        inc = call_state(b, "incoming", mb)
        assert b.call("call.answer", call=inc["call"])["ok"]
        est = call_state(a, "established", ma)
        # both phones play and record as on a desktop
        check_audio_threads({"A": (a.proc.pid, "aufile"), "B": (b.proc.pid, "echoloop")})
        if info is not None:
            info["t0"] = est["_t"]
        if during:
            during(b, inc["call"])
        time.sleep(talk_s)
        samples, rate = read_wav_now(out)
        stats = [e for e in b.named("call.stats", mb) if e["call"] == inc["call"]]
        return samples, rate, stats, b.logs()


def echo_down_by_second(on, off, rate):
    """How much quieter the returned echo is with cancellation than
    without, second by second of A's recording [dB]."""
    return [rms_dbfs(off[k * rate:(k + 1) * rate]) - rms_dbfs(on[k * rate:(k + 1) * rate])
            for k in range(min(len(on), len(off)) // rate)]


def test_echo_cancellation_removes_the_loop_back_echo(kamailio, tmp_path):
    quiet = {"noise_suppression": False, "auto_gain": False}

    def louder_ns(b, cid):
        time.sleep(4)
        assert b.call("settings.set", key="audio.noise_reduction", value="max")["ok"]

    info = {}
    on, rate, st_on, log_on = echo_run(kamailio, tmp_path / "on",
                                       {"echo_cancel": True, **quiet}, louder_ns, info=info)
    off, _, st_off, _ = echo_run(kamailio, tmp_path / "off",
                                 {"echo_cancel": False, **quiet})

    n = min(len(on), len(off)) // rate
    down = echo_down_by_second(on, off, rate)
    print("echo down by second of the call: " +
          ", ".join(f"{k} s {d:.1f} dB" for k, d in enumerate(down)))
    # what the loop-back driver said of its threads, and what the glue did
    spells = LATE_SPELL_RE.findall(log_on)
    print("the driver's late spells: " + "; ".join(spells))
    echo = [e["echo"] for e in st_on if "echo" in e]
    print("delay estimates: " + " ".join(str(e.get("delay_ms")) for e in echo) +
          f"; far-end blocks given as silence {echo[-1].get('ren_filled') if echo else None}, "
          f"left out {echo[-1].get('ren_dropped') if echo else None}")
    # the seconds after a spell in which the driver's threads ran late (the
    # loop put the echo at another delay than the canceller had found) are
    # left out of each stretch judged below, as in the other echo tests
    late = late_seconds(log_on, info["t0"], n)
    if late:
        print(f"seconds left out: {sorted(late)}")

    def levels(secs):
        """The two calls' levels over the seconds of secs the driver kept
        in time [dBFS], or None when it kept none of them."""
        kept = [k for k in secs if k not in late]
        if not kept:
            return None
        return tuple(rms_dbfs([v for k in kept for v in x[k * rate:(k + 1) * rate]])
                     for x in (on, off))

    # from the first echo on (it returns a round trip after A's player
    # started) it is far down: the legacy canceller this replaced took
    # only 10-24 dB off it in the first second, while it converged; 2 s
    # after A's player started it is at least 40 dB down
    first, early = levels(range(0, 2)), levels(range(2, 4))
    if first is None and early is None:
        not_judged(f"the machine served the loop-back too badly: none of the first 4 s "
                   f"left to judge, {len(spells)} late spells")
    if first:
        print(f"echo in the first 2 s: {first[1] - first[0]:.1f} dB down")
        assert first[0] < first[1] - 35
    if early:
        print(f"echo 2-4 s into the call: {early[1]:.1f} dBFS without, "
              f"{early[0]:.1f} dBFS with cancellation")
        assert early[1] > -45
        assert early[0] < early[1] - 40
    # the last 4 s, after the canceller converged (noise reduction "max"
    # from 4 s on)
    tail = levels(range(n - 4, n))
    if tail:
        lv_on, lv_off = tail
        print(f"returned echo: {lv_off:.1f} dBFS without, {lv_on:.1f} dBFS with "
              f"cancellation ({lv_off - lv_on:.1f} dB less)")
        assert lv_off > -45, "the loop-back did not return the speech"
        assert lv_on < lv_off - 10

    echo = [e["echo"] for e in st_on if "echo" in e]
    assert echo, "no echo statistics"
    assert echo[-1]["aec"] is True and echo[-1]["agc"] is False
    # 20 ms frames at 48 kHz go straight through, never through the FIFOs
    assert all(e["cap_fifo_pct"] == 0 and e["cap_block"] == 960 for e in echo)
    assert any("erle_db" in e for e in echo), echo[-1]
    # the noise-reduction setting reached the running call's instance
    assert echo[0]["ns_level"] == 2 and echo[-1]["ns_level"] == 3

    # every flag off: no instance, no "echo"
    assert st_off and not any("echo" in e for e in st_off)
    # the canceller in use is AEC3, named once in the log
    assert log_on.count("echo: echo canceller (AEC3)") == 1, log_on[-2000:]


def envelope_db(samples, step):
    """Level of each step-long slice [dB re 1 LSB]."""
    out = []
    for i in range(0, len(samples) - step + 1, step):
        sl = samples[i:i + step]
        out.append(10 * math.log10(sum(v * v for v in sl) / step + 1e-3))
    return out


def onset(env, threshold):
    return next(i for i, v in enumerate(env) if v > threshold)


def test_double_talk_keeps_the_near_voice(kamailio, tmp_path):
    """B's microphone hears B's user (the near voice, from 3.5 s on) and
    the echo of A's speech at once. What A hears of B's voice while A
    talks is compared with what A hears of it when A is silent: the
    canceller may take the echo, not the voice."""
    rate = 48000
    quiet = {"echo_cancel": True, "noise_suppression": False, "auto_gain": False}
    voice = speech(8.0, seed=7)
    near = array.array("h", bytes(2 * int(3.5 * rate))) + voice
    near_wav = tmp_path / "near.wav"
    write_wav(near_wav, near)
    far = speech(12.0, seed=3)
    silence = array.array("h", bytes(2 * 4 * rate))

    info_b, info_a = {}, {}
    both, _, st_both, log = echo_run(kamailio, tmp_path / "both",
                                   {**quiet, "source": str(near_wav)},
                                   far=far, talk_s=12, info=info_b)
    alone, _, _, log_a = echo_run(kamailio, tmp_path / "alone",
                                  {**quiet, "source": str(near_wav)},
                                  far=silence, talk_s=12, info=info_a)

    # the near voice starts at a different time in each recording: align
    # them on its onset (10 ms slices; the echo before it is far quieter)
    step = rate // 100
    env_b, env_a = envelope_db(both, step), envelope_db(alone, step)
    top = max(env_a)
    i_a = onset(env_a, top - 20)
    i_b = onset(env_b, top - 20)
    # refine: the shift (+-50 ms) that best matches the two envelopes
    def mismatch(shift):
        pairs = [(env_a[i_a + k], env_b[i_b + shift + k]) for k in range(600)
                 if i_b + shift + k < len(env_b) and i_a + k < len(env_a)]
        return sum(abs(x - y) for x, y in pairs) / max(len(pairs), 1)
    shift = min(range(-5, 6), key=mismatch)
    i_b += shift

    # seconds of either recording the loop-back driver mis-timed (its
    # threads ran late: the echo came back at another delay than the
    # canceller had found) are left out, as in the default gain's test
    late_b = late_seconds(log, info_b["t0"], len(both) // rate + 1)
    late_a = late_seconds(log_a, info_a["t0"], len(alone) // rate + 1)
    spells = LATE_SPELL_RE.findall(log) + LATE_SPELL_RE.findall(log_a)
    if spells:
        print(f"the driver ran late {len(spells)} times: {spells}; seconds left out: "
              f"{sorted(late_b)} of the double talk, {sorted(late_a)} of the voice alone")

    # 100 ms windows of voice (not the pauses), from 1 s after its onset
    # while A talks (A's 12 s of speech outlast the window)
    w = 10
    atts = []
    left_out = 0
    for k in range(100, 650, w):
        a_sl = env_a[i_a + k:i_a + k + w]
        b_sl = env_b[i_b + k:i_b + k + w]
        if len(a_sl) < w or len(b_sl) < w:
            break
        if ((i_b + k) // 100 in late_b or (i_b + k + w - 1) // 100 in late_b
                or (i_a + k) // 100 in late_a or (i_a + k + w - 1) // 100 in late_a):
            left_out += 1
            continue
        la = 10 * math.log10(sum(10 ** (v / 10) for v in a_sl) / w)
        lb = 10 * math.log10(sum(10 ** (v / 10) for v in b_sl) / w)
        if la < top - 25:
            continue
        atts.append(la - lb)
    if left_out and len(atts) < 25:
        not_judged(f"the machine served the loop-back too badly: {len(atts)} windows of "
                   f"the voice left to judge, {left_out} left out")
    assert len(atts) >= 25, atts
    # the levels compared are the voice's: what is left of the echo
    # before the voice starts (A talking alone, 2 s into the call) lies far
    # below it, in the seconds the driver kept in time as above
    pre = [env_b[i] for i in range(max(i_b - 130, 0), i_b - 30) if i // 100 not in late_b]
    if pre:
        residual = 10 * math.log10(sum(10 ** (v / 10) for v in pre) / len(pre))
        assert residual < top - 35, (residual, top)
    atts.sort()
    mean = sum(atts) / len(atts)
    # a late packet or concealment in either call costs a window or two:
    # the judgement leaves out the worst tenth
    kept = atts[:len(atts) - len(atts) // 10]
    trimmed = sum(kept) / len(kept)
    print(f"near voice in double talk: {mean:.2f} dB down on average "
          f"({trimmed:.2f} dB without the worst tenth), {atts[-1]:.1f} dB "
          f"at worst over {len(atts)} windows ({left_out} left out)")
    echo = [e["echo"] for e in st_both if "echo" in e]
    print(f"delay estimates: {[e.get('delay_ms') for e in echo]}")
    assert echo and "erle_db" in echo[-1], echo[-1:]
    # the legacy canceller this replaced took 20-26 dB of the voice here
    assert mean <= 6.0, atts
    # (the canceller's own spread: 1.2-1.6 dB on an idle machine, 1.2-2.0
    # beside two loaded test runs, where 2.0 failed now and then)
    assert trimmed <= 3.0, atts
    # no window of the voice taken to (near) digital silence: where the
    # canceller's suppressor takes a syllable in long double talk it
    # leaves it 35-50 dB down, and no stage of ours may take more of it
    # (the gate held such blocks to a silent room's floor: 94-99 dB)
    assert atts[-1] < 70, atts
    assert "echo: echo canceller (AEC3)" in log


DEFAULT_S = 22


def late_seconds(log, t0, n):
    """Seconds of A's recording that may hold echo the loop-back driver
    mis-timed: its threads report every spell in which a period started
    more than one period late (the machine did not serve them), with the
    monotonic time. The loop then put the far end's sound at a time other
    than when the player handed it over, as no sound card does, and the
    canceller takes up to 2 s to find the echo's delay again. Each spell
    covers the recording from half a second before it (the way back to A)
    to 2.5 s after."""
    out = set()
    for m in LATE_RE.finditer(log):
        at = float(m.group(3)) - t0
        for k in range(int(math.floor(at - 0.5)), int(math.floor(at + 2.5)) + 1):
            if 0 <= k < n:
                out.add(k)
    return out


def per_second_dbfs(samples, rate, n):
    return [rms_dbfs(samples[k * rate:(k + 1) * rate]) for k in range(n)]


def test_the_default_gain_keeps_the_echo_down(kamailio, tmp_path, monkeypatch):
    """The loop at 0 dB (a loud speaker) and B's user silent, for 22 s:
    with the defaults a user gets (echo cancellation, noise suppression,
    automatic gain) and with noise suppression "off", every second from
    2 s on returns the echo at least 40 dB under what the same loop
    returns without processing. The old gain adapted on the canceller's
    residual and brought the echo back within about 10 s (12-36 dB down);
    the unprocessed call run beside it is what the machine did."""
    monkeypatch.setenv("ORKIV_ECHOLOOP_GAIN_DB", "0")
    far = speech(DEFAULT_S + 2.0, seed=3)
    none = {"echo_cancel": False, "noise_suppression": False, "auto_gain": False}
    off, rate, _, _ = echo_run(kamailio, tmp_path / "none", none, far=far, talk_s=DEFAULT_S)
    ref = per_second_dbfs(off, rate, DEFAULT_S)
    assert min(ref[1:]) > -25, ("the loop-back did not return the speech", ref)

    def ns_off(b, cid):
        assert b.call("settings.set", key="audio.noise_reduction", value="off")["ok"]

    for name, during in (("defaults", None), ("noise reduction off", ns_off)):
        info = {}
        on, _, stats, log = echo_run(kamailio, tmp_path / name.replace(" ", "-"), {},
                                     during, far=far, talk_s=DEFAULT_S, info=info)
        got = per_second_dbfs(on, rate, DEFAULT_S)
        down = [r - g for r, g in zip(ref, got)]
        print(f"{name}: echo down by second: " +
              ", ".join(f"{k} s {d:.1f}" for k, d in enumerate(down)))
        echo = [e["echo"] for e in stats if "echo" in e]
        assert echo and echo[-1]["agc"] is True and echo[-1]["aec"] is True, echo[-1:]
        assert "automatic gain (AGC2)" in log
        # seconds after a spell in which the driver's threads ran late are
        # left out; they must be few, and every other second holds 40 dB
        late = late_seconds(log, info["t0"], DEFAULT_S)
        spells = LATE_SPELL_RE.findall(log)
        print(f"{name}: the driver ran late {len(spells)} times: {spells}; seconds left "
              f"out: {sorted(late)}; delay estimates: {[e.get('delay_ms') for e in echo]}")
        judged = [k for k in range(2, DEFAULT_S) if k not in late]
        if len(judged) < 14:
            not_judged(f"the machine served the loop-back too badly ({name}): "
                       f"{len(judged)} seconds left to judge, {len(spells)} late spells")
        assert all(down[k] >= 40 for k in judged), (name, down, sorted(late))


def test_room_noise_with_the_defaults_is_no_louder_than_unprocessed(kamailio, tmp_path):
    """B's microphone hears a steady quiet room (-65 dBFS) and nobody
    talks, for 20 s: with the defaults the far end gets no more of it, in
    any second, than without processing (the old gain climbed from -84 to
    -54 dBFS within 10 s of silence)."""
    import random
    rate, secs = 48000, 20
    rng = random.Random(5)
    raw, y = [], 0.0
    for _ in range((secs + 2) * rate):
        y = 0.6 * y + 0.4 * rng.gauss(0, 1)
        raw.append(y)
    k = 32768 * 10 ** (-65 / 20) / math.sqrt(sum(v * v for v in raw) / len(raw))
    room = array.array("h", (max(-32768, min(32767, int(v * k))) for v in raw))
    room_wav = tmp_path / "room.wav"
    write_wav(room_wav, room)
    silent = array.array("h", bytes(2 * (secs + 2) * rate))
    none = {"echo_cancel": False, "noise_suppression": False, "auto_gain": False,
            "source": str(room_wav)}
    off, _, _, _ = echo_run(kamailio, tmp_path / "none", none, far=silent, talk_s=secs)
    on, _, stats, _ = echo_run(kamailio, tmp_path / "defaults", {"source": str(room_wav)},
                               far=silent, talk_s=secs)
    ref = per_second_dbfs(off, rate, secs)
    got = per_second_dbfs(on, rate, secs)
    print("room noise per second, unprocessed: " + ", ".join(f"{v:.1f}" for v in ref))
    print("room noise per second, defaults:    " + ", ".join(f"{v:.1f}" for v in got))
    assert min(ref[1:]) > -68, ("the room did not reach the far end", ref)
    echo = [e["echo"] for e in stats if "echo" in e]
    assert echo and echo[-1]["agc"] is True, echo[-1:]
    # the unprocessed level of the same second is the bound
    assert all(g <= r + 0.5 for g, r in zip(got[1:], ref[1:])), (got, ref)


def test_a_late_player_leaves_the_echo_down(kamailio, tmp_path, monkeypatch):
    """B's player thread stalls once for 100 ms mid-call, as a busy machine
    leaves it: the loop plays nothing for part of that time and its late
    frames come in a burst. The canceller used to restart its search for
    the echo's delay there, and for 2-3 s the echo came back, as loud as
    unprocessed. B has the processing a user gets by default."""
    none = {"echo_cancel": False, "noise_suppression": False, "auto_gain": False}
    far = speech(4.0, seed=3)
    monkeypatch.setenv("ORKIV_ECHOLOOP_PLAYER_STALL", "4.5:100")
    on, rate, st_on, log_on = echo_run(kamailio, tmp_path / "on", {}, far=far)
    monkeypatch.delenv("ORKIV_ECHOLOOP_PLAYER_STALL")
    off, _, _, _ = echo_run(kamailio, tmp_path / "off", none, far=far)
    stall = re.search(r"echoloop: echoloop play (\d+) ms late", log_on)
    assert stall, "the player did not stall"
    echo = [e["echo"] for e in st_on if "echo" in e]
    down = echo_down_by_second(on, off, rate)
    print(f"stalled {stall.group(1)} ms; far-end blocks given as silence "
          f"{echo[-1].get('ren_filled')}, late ones left out {echo[-1].get('ren_dropped')}; "
          "echo down by second of the call: " +
          ", ".join(f"{k} s {d:.1f} dB" for k, d in enumerate(down)))
    # the second of the stall itself depends on what the loop played of
    # the late frames (the canceller was given silence for them): it is
    # only never louder than unprocessed; every other second from 2 s on
    # is far down
    assert min(down[2:]) >= 0
    assert sorted(down[2:])[1] >= 20
    assert echo[-1]["ren_filled"] > 0
