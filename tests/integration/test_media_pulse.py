"""The "pulse" driver against a headless PulseAudio daemon: what it plays
reaches the null sink's monitor, what the pipe source is fed is captured,
and the device lists come from the server."""
import array
import contextlib
import math
import os
import subprocess
import threading
import time

import pytest

from media_helpers import dominant_frequency, rms_dbfs, tone

# judges audio or timing in real time: CTest runs this file alone, and a
# case that fails while the machine was starved runs again (harness/realtime.py)
pytestmark = pytest.mark.realtime

TOOL = os.path.join(os.environ.get("ORKIV_BIN_DIR", "build/bin"), "orkiv-audio-tool")


def tool(pulse, *args, timeout=20):
    env = {**os.environ, **pulse.client_env}
    return subprocess.run([TOOL, *args], env=env, capture_output=True, text=True,
                          timeout=timeout)


def test_device_lists_come_from_the_server(pulse):
    r = tool(pulse, "list", "pulse")
    assert r.returncode == 0, r.stderr
    rows = [line.split("\t") for line in r.stdout.splitlines()]
    sources = {row[1]: row for row in rows if row[0] == "source"}
    players = {row[1]: row for row in rows if row[0] == "player"}
    assert "orkiv_mic" in sources and sources["orkiv_mic"][2] == "OrkivTestMic"
    assert "orkiv_sink" in players and players["orkiv_sink"][2] == "OrkivTestSink"
    assert "orkiv_sink.monitor" not in sources, "monitors are not microphones"
    assert players["orkiv_sink"][3] == "default"


def test_tone_played_reaches_the_null_sink_monitor(pulse, tmp_path):
    rec_path = tmp_path / "monitor.raw"
    rec, out = pulse.record_monitor(rec_path)
    with out:
        try:
            # the null sink may render ahead for a second when a stream
            # starts, so play long enough to see the tone arrive live
            r = tool(pulse, "play", "pulse", "orkiv_sink", "700", "3000")
            assert r.returncode == 0, r.stderr
            time.sleep(0.3)
        finally:
            rec.terminate()
            rec.wait(5)
    got = array.array("h", rec_path.read_bytes()[: (rec_path.stat().st_size // 2) * 2])
    assert abs(dominant_frequency(got, 48000) - 700) < 10
    loud = [s for s in got if abs(s) > 2000]
    assert len(loud) > 48000 * 0.5, "too little of the tone arrived"


def test_tone_fed_into_the_pipe_source_is_captured(pulse, tmp_path):
    out = tmp_path / "mic.raw"
    samples = tone(440, 1.0).tobytes()
    env = {**os.environ, **pulse.client_env}
    proc = subprocess.Popen([TOOL, "record", "pulse", "orkiv_mic", "1500", str(out)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "recording"

        def feed():
            with open(pulse.fifo, "wb") as f:
                f.write(samples)

        writer = threading.Thread(target=feed)
        writer.start()
        writer.join(10)
        _, err = proc.communicate(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 0, err
    got = array.array("h", out.read_bytes()[: (out.stat().st_size // 2) * 2])
    assert abs(dominant_frequency(got, 48000) - 440) < 10
    loud = [s for s in got if abs(s) > 2000]
    assert rms_dbfs(loud) > -12


def test_unknown_device_is_refused(pulse, tmp_path):
    r = tool(pulse, "play", "pulse", "no_such_sink", "440", "100")
    assert r.returncode != 0



def answer_ms(phone, cmd, **params):
    """(result, ms from the send to the answer's arrival)."""
    t0 = time.monotonic()
    r = phone.result(phone.send(cmd, **params), 15)
    return r, (r["_t"] - t0) * 1000


def answers_meanwhile(phone, seconds):
    """Answer times [ms] of "call.list" sent every 50 ms for seconds."""
    waits = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, ms = answer_ms(phone, "call.list")
        assert r["ok"], r
        waits.append(ms)
        time.sleep(0.05)
    return waits


@contextlib.contextmanager
def stopped(pulse):
    """The daemon alive but not answering (SIGSTOP) for the block."""
    pulse.service.pause()
    try:
        yield
    finally:
        pulse.service.resume()


def test_core_answers_while_the_sound_server_is_stopped(pulse, tmp_path, monkeypatch):
    """A PulseAudio daemon that is alive but does not answer (SIGSTOP): a
    device listing and a key tone wait for it off the core thread, so the
    core answers "call.list" as fast as with the server running (the old
    core waited 3-6 s: two 3 s listing timeouts, a 3 s open). The key
    tone's open fails after its time-out and says so; the listing answers
    with the devices last known, marked "stale", and once the server runs
    again a new one lists its devices."""
    from core_phone import CorePhone
    from harness.pulse import SINK, SOURCE
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    with CorePhone(tmp_path / "a", {"audio": {"driver": "pulse", "source": SOURCE,
                                              "player": SINK}}) as a:
        names = [d["name"] for d in a.call("audio.devices", 15)["data"]["players"]]
        assert SINK in names, names
        # what an answer takes on this machine now, with the server running
        base = max(answer_ms(a, "call.list")[1] for _ in range(10))
        with stopped(pulse):
            listing = a.send("audio.devices")
            # the setup assistant's list and its unmute ask the server too
            setup = a.send("audio.setup_devices")
            unmute = a.send("audio.unmute", name=SOURCE)
            assert a.call("audio.key_tone", key="5")["ok"]
            waits = answers_meanwhile(a, 3.5)
            tone_failed = "play: the device failed" in a.logs()
            early = [e for e in a.named("result") if e.get("id") == listing]
            assert early and early[0]["ok"], "the listing waited for the server"
            assert early[0]["data"].get("stale") is True, early
        print(f"call.list with the server running: up to {base:.1f} ms; stopped: "
              f"up to {max(waits):.1f} ms ({len(waits)} answers)")
        # every answer came while the server was stopped without waiting for
        # it: the shortest wait on the server is a second (a listing's), the
        # old core's 3-6 s; a busy machine alone was seen to hold one answer
        # of a core thread that waited for nothing 0.2 s
        assert max(waits) <= base + 500, (waits, base)
        assert tone_failed, a.logs()
        r = a.result(listing, 15)
        assert r["ok"], r
        names = [d["name"] for d in a.call("audio.devices", 15)["data"]["players"]]
        assert SINK in names, names
        # the two asked while stopped are answered once the server can say
        assert a.result(setup, 15)["ok"]
        a.result(unmute, 15)
        inputs = [d["name"] for d in a.call("audio.setup_devices", 15)["data"]["inputs"]]
        assert SOURCE in inputs, inputs
        assert a.call("audio.unmute", 15, name=SOURCE)["ok"]


def test_call_audio_failure_is_an_event_and_never_holds_up_the_core(
        kamailio, pulse, tmp_path, monkeypatch):
    """A call answered while the sound server does not answer: "call.list"
    is answered meanwhile as fast as before (the old core opened the player
    and microphone on its own thread and waited 3 s for each), and the
    failed opens come as "call.audio_error" events."""
    from core_phone import CorePhone, account
    from harness.pulse import SINK, SOURCE
    from test_calls_basic import call_state, registered
    primary, _ = kamailio
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    with CorePhone(tmp_path / "a", {"audio": {"driver": "pulse", "source": SOURCE,
                                              "player": SINK}}) as a, \
         CorePhone(tmp_path / "b", {"audio": {"driver": "null"}}) as b:
        assert a.call("account.add", account=account("alice", server=primary))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        registered(a, "alice")
        registered(b, "bob")
        base = max(answer_ms(a, "call.list")[1] for _ in range(10))
        with stopped(pulse):
            ma, mb = a.mark(), b.mark()
            assert b.call("call.dial", to="alice")["ok"]
            inc = call_state(a, "incoming", ma)
            answer = a.send("call.answer", call=inc["call"])
            # the call's audio starts with the answer
            waits = answers_meanwhile(a, 3.5)
            assert a.result(answer, 5)["ok"]
            call_state(a, "established", ma)
            errors = a.wait(lambda e: e["ev"] == "call.audio_error", 5, ma)
            # the hang-up closes the devices, still without the server
            hangup = a.send("call.hangup", call=inc["call"])
            waits += answers_meanwhile(a, 0.5)
            assert a.result(hangup, 5)["ok"]
        print(f"call.list with the server running: up to {base:.1f} ms; stopped, "
              f"in the call: up to {max(waits):.1f} ms; {errors}")
        assert max(waits) <= base + 50, (waits, base)
        assert errors["call"] == inc["call"]


def test_call_whose_devices_fail_at_the_answer_recovers(kamailio, pulse, tmp_path, monkeypatch):
    """The sound server stops answering (SIGSTOP) for 4.5 s around the
    answer, so the microphone's and the speaker's opens time out. The call
    sends silence meanwhile (the old core sent no RTP at all, and the far
    end would end the call), and once the server answers again both open:
    A's speaker plays B's tone and B hears A's microphone (the old call
    stayed silent for good)."""
    from core_phone import CorePhone, account
    from harness.pulse import SINK, SOURCE
    from test_calls_basic import call_state, read_wav_now, registered, write_wav
    from media_helpers import tone_windows
    primary, _ = kamailio
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    env = {**os.environ, **pulse.client_env}
    b_src = tmp_path / "b-tone.wav"
    write_wav(b_src, tone(700, 30.0))
    b_out = tmp_path / "b-heard.wav"
    # no processing: noise suppression would take the steady tone away
    with CorePhone(tmp_path / "a", {"stats_interval": 1, "audio": {
            "driver": "pulse", "source": SOURCE, "player": SINK, "echo_cancel": False,
            "noise_suppression": False, "auto_gain": False}}) as a, \
         CorePhone(tmp_path / "b", {"audio": {
            "driver": "aufile", "source": str(b_src), "player": str(b_out)}}) as b:
        assert a.call("account.add", account=account("alice", server=primary))["ok"]
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        registered(a, "alice")
        registered(b, "bob")
        with stopped(pulse):
            ma, mb = a.mark(), b.mark()
            assert b.call("call.dial", to="alice")["ok"]
            inc = call_state(a, "incoming", ma)
            assert a.call("call.answer", call=inc["call"])["ok"]
            call_state(a, "established", ma)
            time.sleep(4.5)
            sent = [e["tx_packets"] for e in a.named("call.stats", ma)
                    if e["call"] == inc["call"]]
            errors = [e for e in a.named("call.audio_error", ma)]
        print(f"while the server was stopped: tx_packets {sent}, {len(errors)} audio errors")
        # silence went out from the answer on (the old core: 0)
        assert sent and sent[-1] >= 100, sent
        assert errors, "the failed opens were not reported"

        # the server answers again: the devices open within a few seconds
        rec_path = tmp_path / "monitor.raw"
        with open(rec_path, "wb") as out:
            rec = subprocess.Popen(["parec", "-d", f"{SINK}.monitor", "--raw",
                                    "--format=s16le", "--rate=48000", "--channels=1",
                                    "--latency-msec=20"], stdout=out, env=env)
            try:
                def feed():
                    # the microphone hears a tone, in real time, for 6 s
                    chunk = tone(440, 0.1).tobytes()
                    with open(pulse.fifo, "wb") as f:
                        for _ in range(60):
                            f.write(chunk)
                            f.flush()
                            time.sleep(0.1)

                writer = threading.Thread(target=feed, daemon=True)
                writer.start()
                time.sleep(7)
                writer.join(10)
            finally:
                rec.terminate()
                rec.wait(5)
        played = array.array("h", rec_path.read_bytes()[: (rec_path.stat().st_size // 2) * 2])
        heard, hr = read_wav_now(b_out)
        print(f"after the server came back: {tone_windows(played, 48000, 700)} windows of "
              f"B's tone played, {tone_windows(heard, hr, 440)} of A's microphone at B")
        assert tone_windows(played, 48000, 700) >= 20, "A's speaker never came back"
        # (A sent only silence before: the tone is the reopened microphone)
        assert tone_windows(heard, hr, 440) >= 20, "A's microphone never came back"
        # a single report of the outage, not one per attempt to open again
        assert len([e for e in a.named("call.audio_error", ma)]) <= 2
        assert a.call("call.hangup", call=inc["call"])["ok"]


def test_device_list_of_a_stopped_server_is_the_last_known_marked_stale(pulse, tmp_path,
                                                                      monkeypatch):
    """"audio.devices" while the sound server does not answer: the old core
    answered ok with no players at all after 6 s, as if the computer had no
    speaker. The answer now gives the last list the server gave, each of
    its devices and the answer marked "stale"; once the server answers
    again the list is fresh."""
    from core_phone import CorePhone
    from harness.pulse import SINK, SOURCE
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    with CorePhone(tmp_path / "a", {"audio": {"driver": "pulse", "source": SOURCE,
                                              "player": SINK}}) as a:
        fresh = a.call("audio.devices", 15)
        assert fresh["ok"] and "stale" not in fresh["data"], fresh
        assert SINK in [d["name"] for d in fresh["data"]["players"]]
        with stopped(pulse):
            old = a.call("audio.devices", 20)
        print(old)
        assert old["ok"], old
        assert old["data"].get("stale") is True, old
        players = {d["name"]: d for d in old["data"]["players"] if d["driver"] == "pulse"}
        sources = {d["name"]: d for d in old["data"]["sources"] if d["driver"] == "pulse"}
        assert SINK in players and players[SINK].get("stale") is True, old
        assert SOURCE in sources and sources[SOURCE].get("stale") is True, old
        assert players[SINK]["default"] is True
        again = a.call("audio.devices", 15)
        assert again["ok"] and "stale" not in again["data"], again
        assert not any(d.get("stale") for d in again["data"]["players"])


def test_devices_lost_twice_in_a_call_are_reported_each_time(kamailio, pulse, tmp_path,
                                                            monkeypatch):
    """The sound server goes away and comes back twice during a call (as
    when it crashes and is started again): the call's microphone and
    speaker fail each time. Each loss is one "call.audio_error" naming the
    device and each return one "call.audio_restored" (the old core reported
    only the first loss and never a return). Then the microphone gives
    nothing for a while without any error (its pipe gets no data): the far
    end still receives RTP all along (the old core sent none)."""
    from core_phone import CorePhone, account
    from harness.pulse import SINK, SOURCE
    from test_calls_basic import call_state, registered
    primary, _ = kamailio
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    stop, quiet = threading.Event(), threading.Event()

    def feed():
        # the microphone hears silence, in real time, unless told quiet;
        # the pipe is opened again after the server went away
        chunk = bytes(2 * 4800)
        while not stop.is_set():
            try:
                fd = os.open(pulse.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.1)
                continue
            try:
                while not stop.is_set():
                    if not quiet.is_set():
                        try:
                            os.write(fd, chunk)
                        except BlockingIOError:
                            pass
                    time.sleep(0.1)
            except OSError:
                pass
            finally:
                os.close(fd)

    def rx_now(b, call):
        """(RTP packets B received, when) from B's next statistics."""
        m = b.mark()
        e = b.wait(lambda e: e["ev"] == "call.stats" and e["call"] == call, 5, m)
        return e.get("rx_packets", 0), e["_t"]

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    try:
        with CorePhone(tmp_path / "a", {"audio": {
                "driver": "pulse", "source": SOURCE, "player": SINK, "echo_cancel": False,
                "noise_suppression": False, "auto_gain": False}}) as a, \
             CorePhone(tmp_path / "b", {"stats_interval": 1,
                                        "audio": {"driver": "null"}}) as b:
            assert a.call("account.add", account=account("alice", server=primary))["ok"]
            assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
            registered(a, "alice")
            registered(b, "bob")
            ma, mb = a.mark(), b.mark()
            assert a.call("call.dial", to="bob")["ok"]
            inc = call_state(b, "incoming", mb)
            assert b.call("call.answer", call=inc["call"])["ok"]
            est = call_state(a, "established", ma)
            call_a, call_b = est["call"], inc["call"]
            time.sleep(2)

            def device_events(name, device):
                return [e for e in a.named(name, ma)
                        if e["call"] == call_a and e.get("device") == device]

            for outage in (1, 2):
                pulse.restart()
                for device in ("microphone", "speaker"):
                    a.wait(lambda e: len(device_events("call.audio_error", device)) >= outage,
                           10, ma)
                    a.wait(lambda e: len(device_events("call.audio_restored", device))
                           >= outage, 10, ma)
                time.sleep(1)

            # quiet without an error for 3 s, then back
            quiet.set()
            time.sleep(0.5)
            n1, t1 = rx_now(b, call_b)
            n2, _ = rx_now(b, call_b)
            n3, t3 = rx_now(b, call_b)
            quiet.clear()
            time.sleep(1.5)
            rate = (n3 - n1) / (t3 - t1)
            report = {(name, device): len(device_events(name, device))
                      for name in ("call.audio_error", "call.audio_restored")
                      for device in ("microphone", "speaker")}
            print(f"while the microphone was quiet: {rate:.1f} packets/s at B; {report}")
            assert set(report.values()) == {2}, report
            assert all(e.get("reason") for e in a.named("call.audio_error", ma))
            # 50 packets a second; the old core sent none
            assert rate >= 35, (n1, n2, n3)
            assert a.call("call.hangup", call=call_a)["ok"]
    finally:
        stop.set()
        writer.join(5)


def test_device_lists_of_a_server_stopped_at_start_come_again_when_it_answers(
        pulse, tmp_path, monkeypatch):
    """The sound server stopped (SIGSTOP) before the core starts: the old core
    answered "audio.setup_devices" (what Settings shows) and "audio.devices"
    after 6 s, ok with no speaker and nothing marked, and said nothing when
    the server came back. The answers now come while the server still does
    not answer, marked "stale", and once it answers the complete lists
    follow as the event "audio.devices"."""
    from core_phone import CorePhone
    from harness.pulse import SINK, SOURCE
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    pulse.service.pause()
    try:
        with CorePhone(tmp_path / "a", {"audio": {"driver": "pulse", "source": SOURCE,
                                                  "player": SINK}}) as a:
            setup = a.send("audio.setup_devices")
            listing = a.send("audio.devices")
            # both answered with the server still stopped
            r = a.result(setup, 20)
            d = a.result(listing, 20)
            assert r["ok"] and r["data"].get("stale") is True, r
            assert d["ok"] and d["data"].get("stale") is True, d
            assert not any(e.get("ev") == "audio.devices" for e in a.events)
            mark = a.mark()
            pulse.service.resume()
            ev = a.wait(lambda e: e["ev"] == "audio.devices", 20, mark)
            print(ev)
            assert "stale" not in ev, ev
            assert SINK in [o["name"] for o in ev["outputs"]], ev
            assert SOURCE in [i["name"] for i in ev["inputs"]], ev
            again = a.call("audio.setup_devices", 15)
            assert again["ok"] and "stale" not in again["data"], again
    finally:
        pulse.service.resume()
