"""Sound files at rates or channel counts that the players do not take
(8 Hz, 49 Hz, three channels, 192 kHz) are refused with a clear error on
every way in: a voicemail message and a greeting downloaded from the
provider, a greeting import, the ring tone and the ring test. They run on
the PulseAudio fixture, where a rate below 50 Hz left the stream without a
period: its write callback looped for ever and the core stopped answering."""
import array

import pytest

from core_phone import CorePhone
from voicemail_helpers import b64, message, wav_bytes

# (rate, channels) of files no player takes
REFUSED = [(8, 1), (49, 1), (8000, 3), (192000, 1)]


def wav_of(rate, channels, seconds=2):
    return wav_bytes(array.array("h", [1000] * max(rate * seconds, 1) * channels),
                     rate=rate, channels=channels)


def still_answers(p):
    """The core still answers: nothing is stuck on the core thread (the
    fault blocked it for good, so no answer came at all)."""
    r = p.call("call.list", timeout=10)
    assert r["ok"], r


def refusal_logged(p, since, rate, channels):
    wanted = f"{rate} Hz, {channels} channels"
    p.wait_event("log", lambda e: wanted in e.get("msg", ""), timeout=5, since=since)


@pytest.fixture
def pulse_env(pulse, monkeypatch):
    for k, v in pulse.client_env.items():
        monkeypatch.setenv(k, v)
    return pulse


AUDIO = {"audio": {"driver": "pulse", "player": "orkiv_sink", "source": "orkiv_mic"}}


def test_downloads_at_refused_rates_give_an_error_and_the_core_goes_on(pulse_env, provider,
                                                                       active_phone, tmp_path):
    ids = [f"a{i}" for i in range(len(REFUSED))]   # message ids are hexadecimal
    provider.voicemail(messages=[message(i) for i in ids] + [message("b0")],
                       audio=dict({i: b64(wav_of(rate, ch)) for i, (rate, ch) in zip(ids, REFUSED)},
                                  b0=b64(wav_of(8000, 1))),
                       greetings={"": {"slots": {"1": b64(wav_of(49, 1)), "2": b64(wav_of(8, 1))},
                                       "active": 1}})
    p = active_phone("p", options=AUDIO)

    for ident, (rate, ch) in zip(ids, REFUSED):
        m = p.mark()
        r = p.call("voicemail.play", message=ident, tag=ident)
        assert r["ok"], r
        ev = p.wait_event("voicemail.error", since=m, timeout=10)
        assert (ev["op"], ev["code"], ev["tag"]) == ("play", "device_error", ident)
        refusal_logged(p, m, rate, ch)
        assert not [e for e in p.named("voicemail.playback", m) if e["state"] == "playing"]
        still_answers(p)

    for slot, rate in (("1", 49), ("2", 8)):
        m = p.mark()
        assert p.call("voicemail.greeting_play", slot=slot)["ok"]
        ev = p.wait_event("voicemail.error", since=m, timeout=10)
        assert (ev["op"], ev["code"]) == ("greeting_play", "device_error")
        refusal_logged(p, m, rate, 1)
        still_answers(p)

    # a file the player takes still plays on the same sink
    m = p.mark()
    assert p.call("voicemail.play", message="b0")["ok"]
    p.wait_event("voicemail.playback", lambda e: e["state"] == "playing", since=m, timeout=10)
    assert p.call("voicemail.stop")["ok"]


def test_imports_and_ring_tones_at_refused_rates(pulse_env, tmp_path):
    with CorePhone(str(tmp_path / "m"), AUDIO) as p:
        for rate, ch in REFUSED:
            path = tmp_path / f"f{rate}c{ch}.wav"
            path.write_bytes(wav_of(rate, ch))

            r = p.call("voicemail.greeting_import", file=str(path))
            assert (r["ok"], r["error"]) == (False, "unsupported"), r

            # a ring tone the player refuses leaves no call silent: the
            # built-in ring plays instead
            m = p.mark()
            assert p.call("audio.ring", file=str(path))["ok"]
            refusal_logged(p, m, rate, ch)
            assert any("built-in ring" in e["msg"] for e in p.named("log", m))
            assert p.call("audio.ring", stop=True)["ok"]
            still_answers(p)

            m = p.mark()
            r = p.call("audio.ring_test", file=str(path))
            assert (r["ok"], r["error"]) == (False, "device_error"), r
            refusal_logged(p, m, rate, ch)
            still_answers(p)

        # an 8 kHz mono tone rings as before
        ok = tmp_path / "ok.wav"
        ok.write_bytes(wav_of(8000, 1))
        assert p.call("audio.ring", file=str(ok))["ok"]
        still_answers(p)
        assert p.call("audio.ring", stop=True)["ok"]
