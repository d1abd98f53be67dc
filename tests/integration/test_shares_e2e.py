"""Photo links end to end: the bridge, the real core and `Shares` in one
process (e2e_shares) against the provider fake: a picture becomes a link,
uploaded without authorization, listed with its thumbnail and turned off."""
import json
import os
import secrets
import subprocess

from harness.paths import program
from harness.procs import qtest_report


def test_link_made_listed_turned_off(home, provider):
    provider.configure(config={"revision": "r1"}, etag="r1")
    device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
    provider.add_device(device, secret)
    data = os.path.join(home["XDG_DATA_HOME"], "Orvane", "Orvane Kiv")
    os.makedirs(os.path.join(data, "core", "prov"), exist_ok=True)
    with open(os.path.join(data, "core", "prov", "identity.json"), "w") as f:
        json.dump({"base_url": provider.http_url, "device_id": device,
                   "device_secret": secret, "endpoint_id": "ep-1"}, f)
    conf = os.path.join(home["XDG_CONFIG_HOME"], "Orvane", "Orvane Kiv")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "or-kiv.conf"), "w") as f:
        f.write("[General]\nmode=managed\n")

    env = dict(os.environ, **home)
    env.update({"QT_QPA_PLATFORM": "offscreen", "LANG": "C.UTF-8",
                "OR_PROV_URL": provider.http_url, "ORKIV_AUDIO_DRIVER": "null",
                "ORKIV_SIP_LISTEN": "127.0.0.1:0", "ORKIV_NET_INTERFACE": "lo"})
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    proc = subprocess.run([str(program("e2e_shares"))], env=env, capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, qtest_report(proc)

    st = provider.shares_state()
    assert [(a["files"][0]["name"], a["mode"]) for a in st["announced"]] == [("beach.jpg", "days")]
    assert len(st["uploads"]) == 1 and st["uploads"][0]["authorization"] is None
    assert st["uploads"][0]["content_type"] == "image/jpeg"
    assert st["shares"][0]["state"] == "off"
