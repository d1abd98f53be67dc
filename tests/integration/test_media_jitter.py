"""The receive path through a UDP relay in the media path: A plays a steady
1 kHz tone to B, whose loop-back driver sends it back; A records what it
hears. The relay reorders, delays, drops and pauses packets; the recording
is judged in 10 ms blocks (wrong level or click = flawed), and "call.stats"
shows the jitter buffer's counters and the MOS estimate."""
import contextlib
import math
import os
import time

import pytest

from core_phone import CorePhone, SipTap, account
from harness.baresip_peer import BARESIP, Baresip
from harness.kamailio import DOMAIN
from harness.realtime import check_audio_threads, disturbed, not_judged
from harness.rtp_relay import RtpRelay
from media_helpers import first_loud, tone, tone_blocks, unserved_ranges
from test_calls_basic import call_state, read_wav_now, registered, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime


@contextlib.contextmanager
def relayed_pair(kamailio, a_audio, b_audio, folder, seed=1, settings=None, codecs=None, a_extra=None):
    """A (audio options a_audio) calls B (b_audio) with the relay in the
    media path; yields (a, b, a's call id, b's call id, relay) once the
    call is established; settings are set on A before it dials, codecs
    (a list) are A's account's; a_extra adds start options of A's."""
    primary, _ = kamailio
    folder = str(folder)
    relay = RtpRelay(seed)
    tap = SipTap(primary)
    tap.rewrite = relay.rewrite_sip
    try:
        with CorePhone(os.path.join(folder, "a"), {"stats_interval": 1, "audio": a_audio,
                                                  **(a_extra or {})}) as a, \
             CorePhone(os.path.join(folder, "b"), {"stats_interval": 1, "audio": b_audio}) as b:
            extra = {"codecs": codecs} if codecs else {}
            assert a.call("account.add", account=account("alice", server=tap.uri, **extra))["ok"]
            assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
            registered(a, "alice")
            registered(b, "bob")
            for key, value in (settings or {}).items():
                assert a.call("settings.set", key=key, value=value)["ok"]
            ma, mb = a.mark(), b.mark()
            cid = a.call("call.dial", to="bob")["data"]["call"]
            inc = call_state(b, "incoming", mb)
            call_state(a, "ringing", ma)
            assert b.call("call.answer", call=inc["call"])["ok"]
            call_state(a, "established", ma)
            assert relay.addr_a and relay.addr_b, "the SDP did not pass the tap"
            # both phones play and record as on a desktop
            check_audio_threads({"A": (a.proc.pid, a_audio["driver"]),
                                 "B": (b.proc.pid, b_audio["driver"])})
            yield a, b, cid, inc["call"], relay
    finally:
        tap.close()
        relay.close()


@contextlib.contextmanager
def relayed_call(kamailio, folder, jb_type="fixed", jb_ms=None, seed=1, source=None,
                 settings=None):
    """A calls B with the relay in the media path; yields (a, cid, relay,
    out, (b, b's call id)) once the call is established. A plays source
    (samples at 48 kHz, looped; a 1 kHz tone by default) and records into
    out; B's loop-back driver sends back what it hears."""
    import array
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    src = os.path.join(folder, "tone.wav")
    write_wav(src, tone(1000, 1.0) if source is None else array.array("h", source))
    out = os.path.join(folder, "a-heard.wav")
    jb = {"type": jb_type}
    if jb_ms:
        jb["ms"] = jb_ms
    with relayed_pair(kamailio, {"driver": "aufile", "source": src, "player": out,
                                 "jitter_buffer": jb},
                      {"driver": "echoloop", "echo_cancel": False, "noise_suppression": False,
                       "auto_gain": False, "jitter_buffer": jb}, folder, seed,
                      settings) as (a, b, cid, bcid, relay):
        yield a, cid, relay, out, (b, bcid)


def judge(out, since, skip_s=1.5):
    """(flawed, clicks, blocks) of the recording after its first skip_s
    seconds of tone, leaving out the time from `since` (monotonic) that the
    machine did not serve the test (its processors gone, or the test's or
    the phones' deciding threads kept waiting by other processes: the
    relay's packets or the players' periods then came late by more than
    any jitter under test)."""
    samples, rate = read_wav_now(out)
    t_end = time.monotonic()
    start = first_loud(samples)
    assert start is not None, "no tone came back"
    first = start + int(skip_s * rate)
    spans = disturbed(since, t_end)
    leave = [(max(0, f - first), e - first)
             for f, e in unserved_ranges(len(samples), rate, t_end, spans) if e > first]
    result = tone_blocks(samples[first:], rate, 1000, leave_out=leave)
    whole = (len(samples) - first) // (rate // 100)
    if leave:
        print(f"left out {whole - result[2]} of {whole} blocks the machine did not serve: "
              f"{[(round(a - since, 2), round(b - since, 2)) for a, b in spans]} s")
    if result[2] < whole // 2:
        not_judged(f"the machine did not serve {whole - result[2]} of {whole} blocks")
    return result


def stats(a, cid, after):
    return a.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid and
                  e["duration"] >= after, after + 6)


def run_profile(kamailio, folder, jb_type, setup, seconds=6.0, seed=1):
    """((flawed, clicks, blocks), A's last "call.stats", the relay's counts
    (a2b, b2a)); the tone crosses both packet buffers, and what each saw
    (late, lost, underruns) is printed, so a flawed block can be put on
    its side of the loop."""
    with relayed_call(kamailio, folder, jb_type, seed=seed) as (a, cid, relay, out, (b, bcid)):
        since = time.monotonic()
        setup(relay)
        time.sleep(seconds)
        st = stats(a, cid, int(seconds))
        bst = stats(b, bcid, int(seconds))
        result = judge(out, since)
        counts = relay.counts("a2b"), relay.counts("b2a")
    print(f"{jb_type}: packet buffers: A {buffer_figures(st)}, B {buffer_figures(bst)}")
    return result, st, counts


def buffer_figures(st):
    return {k: v for k, v in st.items() if k.startswith("jb_")}


def jitter_and_swap(relay):
    for d in ("a2b", "b2a"):
        relay.profile(d).delay_ms = (0, 60)
        relay.profile(d).swap = 0.1


def test_reordering_and_jitter_fixed_against_off(kamailio, tmp_path):
    (f_flawed, f_clicks, f_n), fst, _ = run_profile(
        kamailio, tmp_path / "fixed", "fixed", jitter_and_swap)
    (o_flawed, o_clicks, o_n), ost, counts = run_profile(
        kamailio, tmp_path / "off", "off", jitter_and_swap)
    print(f"fixed: {f_flawed}/{f_n} flawed, {f_clicks} clicks; "
          f"off: {o_flawed}/{o_n} flawed, {o_clicks} clicks; relay {counts}")
    assert counts[0]["swapped"] > 10
    # the packet buffer moved: packets held, arrivals out of order put back
    for k in ("jb_delay_ms", "jb_packets", "jb_late", "jb_lost", "jb_overflow"):
        assert k in fst, k
    # (a snapshot: the set 80 ms, less the packet just played and what a
    # late packet takes out, all of it now in the packet buffer)
    assert fst["jb_delay_ms"] >= 20
    assert "jb_delay_ms" not in ost, "off plays in arrival order"
    # jitter within the buffer's range costs little with "fixed" (the tone
    # crosses the relay twice, through B's buffer and A's); out-of-order
    # decoding in "off" shows as blocks of the wrong level. A busy machine
    # adds late packets of its own to the relay's jitter (seen on 2 cores:
    # 42 of 500 blocks against 246 of 510 with "off").
    assert f_flawed <= 0.12 * f_n
    assert f_flawed * 4 < max(o_flawed, 4)


def test_uniform_jitter_of_20ms_costs_nothing(kamailio, tmp_path):
    def jitter(relay):
        for d in ("a2b", "b2a"):
            relay.profile(d).delay_ms = (0, 20)
    (flawed, clicks, n), st, counts = run_profile(kamailio, tmp_path, "fixed", jitter)
    print(f"20 ms jitter, fixed: {flawed}/{n} flawed, {clicks} clicks; relay {counts}")
    assert flawed <= 0.01 * n


@pytest.mark.parametrize("jb_type", ["fixed", "off"])
def test_random_loss_costs_about_the_lost_audio(kamailio, tmp_path, jb_type):
    def loss(relay):
        relay.profile("a2b").loss = 0.02
    (flawed, clicks, n), st, counts = run_profile(
        kamailio, tmp_path, jb_type, loss, seconds=8.0, seed=3)
    lost = counts[0]["dropped"] / max(1, counts[0]["dropped"] + counts[0]["sent"])
    share = flawed / n
    print(f"2 % loss, {jb_type}: {share:.3f} flawed blocks for {lost:.3f} lost; relay {counts}")
    assert lost > 0.01
    if jb_type == "fixed":
        # a lost packet costs its own 20 ms plus a short cross-fade
        assert share <= 1.5 * lost + 0.01


def test_jitter_buffer_setting_applies_to_the_next_call(kamailio, tmp_path):
    with relayed_call(kamailio, tmp_path, "fixed",
                      settings={"audio.jitter_buffer_ms": "200"}) as (a, cid, relay, out, _):
        # the buffer's fill is read once a second, three times: a player
        # or relay the machine held back drains it for a moment
        sts = [stats(a, cid, k) for k in (3, 4, 5)]
        assert "core: jitter buffer 200 ms from the next call" in a.logs()
        counts = relay.counts("a2b"), relay.counts("b2a")
    print(f"200 ms buffer: {[(st['jb_packets'], st['jb_delay_ms']) for st in sts]} "
          f"(packets, ms); relay {counts}")
    # a reading counts where the machine served the second before it: the
    # relay's packets held back drain the buffer until they come
    served = [st for st in sts if not disturbed(st["_t"] - 1.0, st["_t"], after=0)]
    if len(served) < len(sts):
        print(f"readings in a second the machine did not serve: {len(sts) - len(served)}")
    if not served:
        not_judged("the machine did not serve the second before any reading of the buffer")
    # 200 ms wait in the packet buffer, less the packet being played
    # right after the player took it
    st = max(served, key=lambda st: st["jb_delay_ms"])
    assert st["jb_delay_ms"] >= 180, served
    assert st["jb_packets"] >= 9, served


def e_model(rtt_ms, jitter_ms, loss_pct, bpl=30.0):
    loss = loss_pct + max(0.0, jitter_ms - 40) * 0.25
    loss = min(loss, 100.0)
    d = rtt_ms / 2 + 80 + 25
    r = 93.2 - (0.024 * d + (0.11 * (d - 177.3) if d > 177.3 else 0)) \
        - 95 * loss / (bpl + loss)
    r = min(max(r, 0.0), 100.0)
    return max(1.0, 1 + 0.035 * r + r * (r - 60) * (100 - r) * 7e-6)


def test_mos_follows_the_e_model_and_drops_with_loss(kamailio, tmp_path):
    with relayed_call(kamailio, tmp_path / "clean") as (a, cid, relay, out, _):
        clean = stats(a, cid, 4)
    with relayed_call(kamailio, tmp_path / "lossy", seed=5) as (a, cid, relay, out, _):
        relay.profile("b2a").loss = 0.05
        lossy = stats(a, cid, 8)
    for st in (clean, lossy):
        # rtt and jitter are reported cut to whole ms: allow for that
        want = e_model(st["rtt_ms"] + 0.5, st["rx_jitter_ms"] + 0.5, st["loss_pct"])
        assert abs(st["mos"] - want) < 0.03, (st, want)
    assert clean["mos"] > 4.3
    assert 2.5 <= lossy["loss_pct"] <= 8.5, lossy
    assert lossy["mos"] < clean["mos"] - 0.2


def chirps(period_s=0.25, burst_s=0.03, seconds=1.0, rate=48000, amplitude=12000):
    """Short 1 kHz bursts, one at the start of every period."""
    out = []
    n = int(burst_s * rate)
    for i in range(int(seconds * rate)):
        j = i % int(period_s * rate)
        if j < n:
            w = min(1.0, j / 48, (n - j) / 48)
            out.append(int(w * amplitude * math.sin(2 * math.pi * 1000 * j / rate)))
        else:
            out.append(0)
    return out


def onsets(samples, rate, loud=3000, quiet_s=0.1):
    """Times [s] at which bursts begin (after at least quiet_s of quiet)."""
    found, last = [], -1e9
    for i, s in enumerate(samples):
        if abs(s) > loud:
            if (i - last) / rate > quiet_s:
                found.append(i / rate)
            last = i
    return found


def test_delay_comes_back_after_a_stall(kamailio, tmp_path):
    """Chirps go round the echo loop; the relay holds A's packets for
    250 ms once. The round trip is back where it was (10 ms above at most)
    within 5 s, and no send backlog stands."""
    period = 0.25
    with relayed_call(kamailio, tmp_path, "fixed", seed=7,
                      source=chirps(period)) as (a, cid, relay, out, _):
        t0 = time.monotonic()
        time.sleep(4.0)
        relay.pause("a2b", 0.25)
        stall_at = time.monotonic() - t0
        time.sleep(6.5)
        samples, rate = read_wav_now(out)
        ast = stats(a, cid, 9)
        counts = relay.counts("a2b"), relay.counts("b2a")

    times = onsets(samples, rate)
    assert len(times) > 30, "too few chirps came back"
    # each onset against the chirp grid: the round trip up to a constant
    base = times[0]
    rt = [(t, ((t - base) % period)) for t in times]
    rt = [(t, d - period if d > period * 0.8 else d) for t, d in rt]
    first = times[0]
    # the settled delay is the least of a window: a loaded machine stalls the
    # threads now and then on its own, and each such stall lifts a few chirps
    # for a second or two; a standing backlog would lift them all
    before = [d for t, d in rt if stall_at - 1.5 < t - first < stall_at - 0.25]
    after = [d for t, d in rt if stall_at + 3.0 < t - first < stall_at + 6.0]
    assert before and after, (rt, stall_at)
    b_ms, a_ms = 1000 * min(before), 1000 * min(after)
    print(f"round trip (relative) before {b_ms:.1f} ms, after {a_ms:.1f} ms; relay {counts}")
    # no higher than before, give or take the one packet the buffer may keep
    # after the jitter a loaded machine adds (unloaded: within 10 ms); lower by
    # at most a packet (the catch-up may take the buffer below where it sat)
    assert -25 <= a_ms - b_ms <= 20, [(round(t - first, 2), round(1000 * d)) for t, d in rt]
    assert ast["tx_buffer_ms"] <= 20


@pytest.mark.skipif(not BARESIP, reason="baresip is not installed (Debian package baresip-core)")
@pytest.mark.parametrize("rtcp_mux", [True, False])
def test_rtcp_reaches_a_peer_without_rtcp_mux(kamailio, tmp_path, rtcp_mux):
    """baresip offers no rtcp-mux and drops RTCP on its RTP port: our
    reports go to its RTCP port, its reports are taken from there, and the
    round trip shows the 2 x 50 ms the relay adds (whether our account
    offers rtcp-mux or not)."""
    primary, _ = kamailio
    relay = RtpRelay(3, rtcp_ports=True)
    for d in ("a2b", "b2a"):
        relay.profile(d).delay_ms = (50, 50)
    tap = SipTap(primary)
    tap.rewrite = relay.rewrite_sip
    src = tmp_path / "tone.wav"
    write_wav(src, tone(1000, 1.0))
    b = None
    try:
        with CorePhone(tmp_path / "a", {"stats_interval": 1, "audio": {
                "driver": "aufile", "source": str(src), "player": str(tmp_path / "heard.wav")}}) as a:
            assert a.call("account.add", account=account(
                "alice", server=tap.uri, codecs=["PCMU/8000/1"], rtcp_mux=rtcp_mux))["ok"]
            registered(a, "alice")
            b = Baresip(str(tmp_path / "bob"), f"sip:bob@{DOMAIN}", "bob-secret", primary.uri)
            b.registered()
            m, bm = a.mark(), b.mark()
            cid = a.call("call.dial", to="bob")["data"]["call"]
            b.event("CALL_INCOMING", start=bm)
            assert b.command("accept")["ok"]
            call_state(a, "established", m)
            offer = tap.requests("INVITE")[0].text
            # baresip reports every few seconds: wait for a round trip
            deadline = time.monotonic() + 20
            rtt = 0
            while time.monotonic() < deadline and not rtt:
                st = a.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid, 5,
                            a.mark())
                rtt = st.get("rtt_ms", 0)
            log = b.log_text()
            counts = dict(relay.rtcp_counts)
            assert a.call("call.hangup", call=cid)["ok"]
    finally:
        if b:
            b.close()
        tap.close()
        relay.close()
    print(f"rtt {rtt} ms; RTCP through the relay's RTCP ports {counts}")
    assert "drop incoming RTCP packet on RTP port" not in log
    assert counts["a2b"] > 0 and counts["b2a"] > 0, counts
    # 100 ms added on the way; the ends' own report handling adds little
    assert 95 <= rtt <= 250, (rtt, counts)
    # the account's rtcp-mux is offered; baresip's answer leaves it out
    assert ("a=rtcp-mux" in offer) == rtcp_mux


# the default "fixed" buffer: 80 ms held in the packet buffer, which the
# player takes from as it plays
SET_DELAY_MS = 80
MAX_DELAY_MS = 250


@pytest.fixture
def pulse_call(kamailio, pulse, tmp_path, monkeypatch):
    """A plays through PulseAudio (its microphone fed silence) and hears
    B's tone through the relay; yields (a, cid, relay)."""
    from audio_devices_helpers import Feeder
    from harness.pulse import SINK, SOURCE
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    src = tmp_path / "b-tone.wav"
    write_wav(src, tone(600, 1.0))
    feeder = Feeder(pulse.fifo)
    try:
        with relayed_pair(kamailio, {"driver": "pulse", "source": SOURCE, "player": SINK},
                          {"driver": "aufile", "source": str(src),
                           "player": str(tmp_path / "b-heard.wav")},
                          tmp_path, seed=5) as (a, b, cid, bcid, relay):
            yield a, cid, relay
    finally:
        feeder.stop()


def delays(a, cid, start, end, served=False):
    """jb_delay_ms of A's "call.stats" with durations start..end [s]; with
    served, only the readings after a second the machine served the test
    (a relay or player it held back drains the buffer until it runs)."""
    return [e["jb_delay_ms"] for e in a.events
            if e["ev"] == "call.stats" and e["call"] == cid and "jb_delay_ms" in e
            and start <= e["duration"] <= end
            and not (served and disturbed(e["_t"] - 1.0, e["_t"], after=0))]


def served_or_not_judged(every, *kept):
    """Each stretch of served readings must hold one: else the machine
    did not serve the test where it reads the buffer."""
    if not all(kept):
        not_judged(f"the machine did not serve the seconds before the buffer's readings: "
                   f"{every} (the served ones {list(kept)})")


def test_pulse_call_start_burst_and_stall_go_back_to_the_set_delay(pulse_call):
    """The far end's packets are held 0.4 s right after the answer (and
    the player and microphone open meanwhile) and again 7 s in: each time
    the delay is back near the buffer's set delay within 2 s, and never
    above the maximum. A loaded machine may lift a second now and then:
    the standing level (the median of the seconds after) is judged."""
    a, cid, relay = pulse_call
    relay.pause("b2a", 0.4)
    time.sleep(7.0)
    relay.pause("b2a", 0.4)
    time.sleep(6.0)
    stats(a, cid, 12)
    start_after = delays(a, cid, 3, 6)
    stall_after = delays(a, cid, 10, 12)
    every = delays(a, cid, 0, 13)
    print(f"jb_delay_ms per second: {every}; relay {relay.counts('b2a')}")
    assert start_after and stall_after, every
    med = lambda v: sorted(v)[len(v) // 2]
    assert med(start_after) <= SET_DELAY_MS + 20, every
    assert med(stall_after) <= SET_DELAY_MS + 20, every
    assert max(every) <= MAX_DELAY_MS, every


@contextlib.contextmanager
def busy_machine(count=8, nice=5):
    """count processes that spin on every core they may run on, at a nice
    level that still takes most of a core each from an ordinary thread.
    They are other programs on the user's machine: a session of their own,
    as the phones have. In the test's session they would weigh as the test
    does while it runs (its session is lifted over every other one), and
    take nearly every processor's time from the phone's ordinary threads:
    the core thread would send no statistics for seconds at a time."""
    import subprocess
    procs = [subprocess.Popen(["nice", "-n", str(nice), "yes"], stdout=subprocess.DEVNULL,
                              start_new_session=True)
             for _ in range(count)]
    try:
        yield procs
    finally:
        for p in procs:
            p.kill()
        for p in procs:
            p.wait(5)


def test_pulse_call_plays_without_gaps_on_a_loaded_machine(pulse_call):
    """Eight busy processes beside a call through PulseAudio: the player
    never runs dry while packets wait in the buffer, whatever the core
    thread's timing. The far end's own sending may be late under the load
    (the buffer then is empty: that gap is the network's, not counted)."""
    a, cid, relay = pulse_call
    time.sleep(2.0)
    before = stats(a, cid, 2)
    with busy_machine():
        time.sleep(10.0)
        after = stats(a, cid, 12)
    waiting = after.get("jb_underruns", 0) - before.get("jb_underruns", 0)
    gaps = [line for line in a.logs().splitlines() if "audio_recv: underrun" in line]
    print(f"underruns while packets waited: {waiting}; every underrun line: {len(gaps)}; "
          f"relay {relay.counts('b2a')}; jb_delay_ms {delays(a, cid, 0, 13)}")
    # a core without the count never told underruns with packets waiting
    # from those of an empty buffer
    assert "jb_underruns" in after, gaps
    assert waiting == 0, gaps



def median(values):
    return sorted(values)[len(values) // 2]


def next_stats(a, cid):
    """The call's next "call.stats" from now on."""
    return a.wait(lambda e: e["ev"] == "call.stats" and e["call"] == cid, 5, a.mark())


def test_hold_and_resume_keeps_the_set_delay(kamailio, tmp_path):
    """A holds the call for 2 s and resumes it: both ends stop sending and
    go on with the next sequence numbers, so A's buffer runs dry. It waits
    for its set delay again before it plays, as at the start of the call:
    the delay after the resume is where it stood before the hold (the old
    buffer went on playing at once and kept 20-40 ms for the rest of the
    call). The re-INVITEs take the route Kamailio recorded, past the tap:
    after the resume the media goes straight between the two ends."""
    with relayed_call(kamailio, tmp_path, "fixed", seed=11) as (a, cid, relay, out, _):
        time.sleep(3.0)
        assert a.call("call.hold", call=cid)["ok"]
        held_at = next_stats(a, cid)["duration"]
        time.sleep(2.0)
        assert a.call("call.hold", call=cid, hold=False)["ok"]
        resumed_at = next_stats(a, cid)["duration"]
        stats(a, cid, resumed_at + 4)
        assert a.call("call.hangup", call=cid)["ok"]
    before = delays(a, cid, 1, held_at - 1, served=True)
    after = delays(a, cid, resumed_at + 2, resumed_at + 4, served=True)
    every = delays(a, cid, 0, resumed_at + 4)
    print(f"jb_delay_ms per second: {every} (held at {held_at} s, resumed at "
          f"{resumed_at} s); before the hold {before}, after the resume {after} "
          f"(where the machine served the second before)")
    served_or_not_judged(every, before, after)
    assert median(after) >= median(before) - 20, every
    assert median(after) >= SET_DELAY_MS - 20, every


def test_sender_pause_then_jitter_keeps_the_set_delay(kamailio, tmp_path):
    """Both ends stop sending for 2 s and go on with the next sequence
    numbers (the relay drops their packets and numbers the later ones on),
    then 0-60 ms of jitter comes: the buffer is back at its set delay after
    the pause, and the jitter costs no more than in a call without one
    (the old buffer, left at 20-40 ms, discarded packets as late and ran
    dry: 30 of 699 blocks flawed)."""
    with relayed_call(kamailio, tmp_path, "fixed", seed=11) as (a, cid, relay, out, _):
        # four readings before the pause: a busy machine leaves some out
        time.sleep(5.0)
        for d in ("a2b", "b2a"):
            relay.pause(d, 2.0, drop=True, renumber=True)
        paused_at = next_stats(a, cid)["duration"]
        resumed = stats(a, cid, paused_at + 2)
        mid = stats(a, cid, resumed["duration"] + 3)
        for d in ("a2b", "b2a"):
            relay.profile(d).delay_ms = (0, 60)
        end = stats(a, cid, mid["duration"] + 6)
        samples, rate = read_wav_now(out)
        t_end = time.monotonic()
        counts = relay.counts("a2b"), relay.counts("b2a")

    before = delays(a, cid, 1, paused_at - 1, served=True)
    after = delays(a, cid, resumed["duration"] + 1, mid["duration"], served=True)
    every = delays(a, cid, 0, end["duration"])
    # the last 5 s of the recording, all of them with jitter, but for the
    # time the machine did not serve
    first = len(samples) - 5 * rate
    leave = [(max(0, f - first), e - first) for f, e in
             unserved_ranges(len(samples), rate, t_end, disturbed(t_end - 5.5, t_end))
             if e > first]
    flawed, clicks, n = tone_blocks(samples[first:], rate, 1000, leave_out=leave)
    late = end["jb_late"] - mid["jb_late"]
    print(f"jb_delay_ms per second: {every}; before the pause {before}, after it "
          f"{after} (where the machine served the second before); with jitter: {late} "
          f"late, {flawed}/{n} flawed blocks ({5 * 100 - n} left out), {clicks} clicks; "
          f"relay {counts}")
    served_or_not_judged(every, before, after)
    if n < 250:
        not_judged(f"the machine did not serve {5 * 100 - n} of the jitter's 500 blocks")
    assert median(after) >= median(before) - 20, every
    assert median(after) >= SET_DELAY_MS - 20, every
    # within the set delay the jitter's packets all play in their turn (a
    # busy machine adds some late packets of its own, as in the jitter test)
    assert flawed <= 0.05 * n, (flawed, n, every)
