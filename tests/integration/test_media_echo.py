"""The echo glue in a call: B talks through the loop-back driver, whose
microphone hears what B plays 60 ms later at -6 dB. A plays speech and
records what B sends back; with echo cancellation on B, that returned echo
is much quieter than without it."""
import os
import time

import pytest

from core_phone import CorePhone, account
from media_helpers import rms_dbfs, speech
from test_calls_basic import call_state, read_wav_now, registered, write_wav

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

TALK_S = 9


def echo_run(kamailio, folder, b_audio, during=None):
    """A (WAV source and recorder) calls B (echoloop); returns (A's
    recording, B's "call.stats" events, B's log text)."""
    primary, _ = kamailio
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    src = os.path.join(folder, "speech.wav")
    write_wav(src, speech(4.0, seed=3))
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
        call_state(a, "established", ma)
        if during:
            during(b, inc["call"])
        time.sleep(TALK_S)
        samples, rate = read_wav_now(out)
        stats = [e for e in b.named("call.stats", mb) if e["call"] == inc["call"]]
        return samples, rate, stats, b.logs()


def test_echo_cancellation_removes_the_loop_back_echo(kamailio, tmp_path):
    quiet = {"noise_suppression": False, "auto_gain": False}

    def louder_ns(b, cid):
        time.sleep(4)
        assert b.call("settings.set", key="audio.noise_reduction", value="max")["ok"]

    on, rate, st_on, log_on = echo_run(kamailio, tmp_path / "on",
                                       {"echo_cancel": True, **quiet}, louder_ns)
    off, _, st_off, _ = echo_run(kamailio, tmp_path / "off",
                                 {"echo_cancel": False, **quiet})

    # the last 4 s, after the canceller converged
    tail = 4 * rate
    lv_on, lv_off = rms_dbfs(on[-tail:]), rms_dbfs(off[-tail:])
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
    assert log_on.count("echo: echo canceller") == 1

    # every flag off: no instance, no "echo"
    assert st_off and not any("echo" in e for e in st_off)
