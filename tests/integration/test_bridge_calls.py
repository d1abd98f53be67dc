"""Calls through the bridge with the real core: a dial answered and hung up
by the far end, an incoming call answered, an incoming call declined. The
steps run in e2e_bridge_calls (Qt Test, the bridge and its core in one
process, an orkiv-core-cli far end it starts itself); this side runs the
registrar."""
import os
import subprocess

from harness.kamailio import DOMAIN
from harness.paths import program


def bridge_calls_env(home, proxy_uri):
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
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return env


def test_calls_through_the_bridge(home, kamailio):
    primary, _ = kamailio
    proc = subprocess.run([str(program("e2e_bridge_calls"))], env=bridge_calls_env(home, primary.uri),
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
