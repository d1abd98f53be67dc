"""Calls through the bridge with the real core: a dial answered and hung up
by the far end, an incoming call answered, an incoming call declined, a
headset plugged into the core's endpoint list offered by the bridge. The
steps run in e2e_bridge_calls (Qt Test, the bridge and its core in one
process, an orkiv-core-cli far end it starts itself); this side runs the
registrar."""
import os
import subprocess

from audio_devices_helpers import FakeMixer, builtin

from harness.kamailio import DOMAIN
from harness.paths import program
from harness.procs import qtest_report


def bridge_calls_env(home, proxy_uri, mixer=None):
    """The environment of e2e_bridge_calls: the private folders of home,
    the bridge's core on loop-back audio, the registrar and the far end."""
    env = dict(os.environ, **home)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "LANG": "C.UTF-8",
        "ORKIV_AUDIO_DRIVER": "echoloop",
        "ORKIV_SIP_LISTEN": "127.0.0.1:0",
        "ORKIV_NET_INTERFACE": "lo",
        "E2E_SIP_DOMAIN": DOMAIN,
        "E2E_SIP_PROXY": proxy_uri,
        "E2E_CORE_CLI": str(program("orkiv-core-cli")),
    })
    if mixer:
        env["ORKIV_FAKE_MIXER"] = mixer
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return env


def test_calls_through_the_bridge(home, kamailio, tmp_path):
    primary, _ = kamailio
    mixer = FakeMixer(tmp_path / "mixer.json")
    mixer.set(*builtin())
    proc = subprocess.run([str(program("e2e_bridge_calls"))],
                          env=bridge_calls_env(home, primary.uri, mixer.path),
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, qtest_report(proc)
    assert "PASS   : E2eBridgeCalls::headsetPluggedIsOffered()" in proc.stdout, proc.stdout
