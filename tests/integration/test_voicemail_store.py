"""The voicemail page's store end to end with the real core: the steps run
in e2e_voicemail (Qt Test, the bridge, VoicemailStore and the core in one
process) against the provider fake; this side serves the mailbox and checks
what reached the provider and the "aufile" player."""
import os
import secrets
import subprocess

from harness.paths import program
from harness.procs import qtest_report
from voicemail_helpers import b64, message, ramp, read_wav, voice, wav_bytes


def test_store_refresh_play_and_save(tmp_path, home, provider):
    device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
    provider.add_device(device, secret)
    provider.configure(config={"revision": "r1"}, etag="r1")
    samples = ramp(2.0)
    provider.voicemail(messages=[message("a1", duration_ms=2000), message("b2", read=True)],
                       audio={"a1": b64(wav_bytes(samples))})
    src, out = str(tmp_path / "voice.wav"), str(tmp_path / "speaker.wav")
    with open(src, "wb") as f:
        f.write(wav_bytes(voice(10 * 48000, 48000, 0.5, 1.5), rate=48000))

    env = dict(os.environ, **home)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "LANG": "C.UTF-8",
        "OR_PROV_URL": provider.http_url,
        "E2E_DEVICE_ID": device,
        "E2E_DEVICE_SECRET": secret,
        "ORKIV_AUDIO_DRIVER": "aufile",
        "ORKIV_AUDIO_SOURCE": src,
        "ORKIV_AUDIO_PLAYER": out,
        "ORKIV_SIP_LISTEN": "127.0.0.1:0",
        "ORKIV_NET_INTERFACE": "lo",
    })
    env.pop("LC_ALL", None)
    proc = subprocess.run([str(program("e2e_voicemail"))], env=env, capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, qtest_report(proc)

    reqs = [(r["method"], r["path"], r["query"], r.get("body"))
            for r in provider.requests() if r["path"].startswith("/v1/voicemail/")]
    assert reqs[0] == ("GET", "/v1/voicemail/messages", "status=all", "")
    assert ("PATCH", "/v1/voicemail/messages/a1", "", '{"read":true}') in reqs
    assert ("GET", "/v1/voicemail/messages/a1/audio", "", "") in reqs
    puts = [r for r in reqs if r[0] == "PUT"]
    assert [r[1] for r in puts] == ["/v1/voicemail/greetings/2"]
    assert reqs.index(puts[0]) < len(reqs) - 1 and reqs[-1][:2] == ("GET", "/v1/voicemail/greetings")

    # the player wrote the message; the provider kept an 8 kHz greeting
    rate, ch, heard = read_wav(out)
    assert (rate, ch) == (8000, 1) and heard[:len(samples)] == samples
    slot = provider.voicemail_state()["mailboxes"][""]["slots"]["2"]
    assert (slot["rate"], slot["channels"], slot["bits"]) == (8000, 1, 16)
    assert slot["samples"] > 8000
