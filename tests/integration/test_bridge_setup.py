"""The bridge end to end with the real core: a managed setup against the
provider fake (pairing, lines registering on Kamailio, "Sync now", the
sign-in page), a restart that resumes without pairing, and a manual
account. The steps run in e2e_bridge_setup (Qt Test, the bridge and the
core in one process); this side plays the administrator who claims the
pairing code and the user's browser."""
import hashlib
import json
import os
import subprocess
import threading
import urllib.request

from harness.kamailio import DOMAIN
from harness.paths import program
from harness.procs import qtest_report


def ha1(user, password):
    return hashlib.md5(f"{user}:{DOMAIN}:{password}".encode()).hexdigest()


class Helper(threading.Thread):
    """Claims every pending pairing code and opens the sign-in page once
    its address lands in the hook file."""

    def __init__(self, provider, url_file):
        super().__init__(daemon=True)
        self.provider = provider
        self.url_file = url_file
        self.stopping = threading.Event()
        self.claims = 0
        self.browsed = 0

    def run(self):
        while not self.stopping.wait(0.1):
            state = self.provider.state()
            for p in state["pairings"].values():
                if p["status"] == "pending":
                    self.provider.claim(p["code"])
                    self.claims += 1
            if not self.browsed and os.path.exists(self.url_file):
                with open(self.url_file) as f:
                    url = f.read()
                location = self.provider.browse(url)
                with urllib.request.urlopen(location, timeout=5) as r:
                    r.read()
                self.browsed += 1

    def stop(self):
        self.stopping.set()
        self.join(5)


def run_steps(env, *functions):
    proc = subprocess.run([str(program("e2e_bridge_setup")), *functions], env=env,
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, qtest_report(proc)


def test_managed_and_manual_setups(tmp_path, home, kamailio, provider):
    primary, _ = kamailio
    lines = [
        {"line_id": "a1", "username": "alice", "domain": DOMAIN, "display_name": "Alice",
         "ha1": ha1("alice", "alice-secret"), "transport": "udp", "proxy": primary.uri},
        {"line_id": "c1", "username": "carol", "domain": DOMAIN,
         "ha1": ha1("carol", "carol-secret"), "transport": "udp", "proxy": primary.uri},
    ]
    provider.configure(config={"revision": "r1", "accounts": lines}, etag="r1")
    url_file = str(tmp_path / "open-url.txt")
    env = dict(os.environ, **home)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "LANG": "C.UTF-8",
        "OR_PROV_URL": provider.http_url,
        "ORKIV_IAM_URL": provider.http_url,
        "ORKIV_OPEN_URL_FILE": url_file,
        "ORKIV_AUDIO_DRIVER": "null",
        "ORKIV_SIP_LISTEN": "127.0.0.1:0",
        "ORKIV_NET_INTERFACE": "lo",
        "E2E_LINE_LABELS": "Alice (alice),carol",
        "E2E_LINE_STATUS": "Line alice, carol",
        "E2E_SIP_DOMAIN": DOMAIN,
        "E2E_SIP_PROXY": primary.uri,
        "E2E_SIP_USER": "bob",
        "E2E_SIP_PASSWORD": "bob-secret",
    })
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)

    helper = Helper(provider, url_file)
    helper.start()
    try:
        run_steps(env, "managedSetup")
        assert helper.claims == 1 and helper.browsed == 1
        pairings = [r for r in provider.requests("/v1/pairing") if r["method"] == "POST"]
        assert len(pairings) == 1
        device = json.loads(pairings[0]["body"])["device"]
        assert device["platform"] == "linux" and device["app_version"] == "0.1.92"
        assert "/" in device["os"] and not device["os"].startswith("/")

        # A restart resumes the enrolment: no new pairing.
        provider.clear_requests()
        run_steps(env, "managedRestart")
        assert [r for r in provider.requests("/v1/pairing") if r["method"] == "POST"] == []
        assert helper.claims == 1

        run_steps(env, "manualAccount")
    finally:
        helper.stop()
    # The manual line's password lives in a file only its owner reads.
    conf = os.path.join(home["XDG_CONFIG_HOME"], "Orvane", "Orvane Kiv", "or-kiv.conf")
    assert os.stat(conf).st_mode & 0o777 == 0o600
