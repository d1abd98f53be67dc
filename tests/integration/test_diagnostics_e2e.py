"""The diagnostics object with the real core: the network test of a manual
line, and of a managed setup (provisioning over HTTPS with the test's CA),
on Kamailio against a local STUN responder (answering, then silent), and a
support report saved as a ZIP file in the download folder with only the log
files that exist and a redacted info.json. The steps run in
e2e_diagnostics (Qt Test, the bridge, the diagnostics object and the core
in one process); this side runs the registrar and the responder."""
import base64
import gzip
import hashlib
import json
import os
import secrets
import subprocess
import zipfile

from harness.kamailio import DOMAIN, Kamailio
from harness.paths import program
from harness.procs import qtest_report
from harness.stun_responder import StunResponder


def env_of(home, primary, stun, silent):
    env = dict(os.environ, **home)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "LANG": "C.UTF-8",
        "ORKIV_AUDIO_DRIVER": "null",
        "ORKIV_SIP_LISTEN": "127.0.0.1:0",
        "ORKIV_NET_INTERFACE": "lo",
        "E2E_SIP_DOMAIN": DOMAIN,
        "E2E_SIP_PROXY": primary.uri,
        "E2E_SIP_USER": "bob",
        "E2E_SIP_PASSWORD": "bob-secret",
        "E2E_STUN": stun.server,
        "E2E_STUN_SILENT": "1" if silent else "0",
        "E2E_CORE_CLI": str(program("orkiv-core-cli")),
    })
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return env


def run_steps(env, *functions):
    proc = subprocess.run([str(program("e2e_diagnostics")), *functions], env=env,
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, qtest_report(proc)
    return proc.stdout + proc.stderr


def test_network_test_and_saved_report(home, kamailio):
    primary, _ = kamailio
    with StunResponder() as stun:
        run_steps(env_of(home, primary, stun, False), "networkTest")
        assert stun.sources
    with StunResponder("silent") as stun:
        run_steps(env_of(home, primary, stun, True), "networkTest")
        out = run_steps(env_of(home, primary, stun, True), "qualityTest")
        assert "QUALITY MOS " in out

        out = run_steps(env_of(home, primary, stun, True), "savedReport")
    def printed(word):
        return [line.split(word, 1)[1].strip() for line in out.splitlines() if word in line][0]
    path = printed("REPORT ")
    assert os.path.dirname(path) == os.path.join(home["HOME"], "Downloads")
    assert os.path.basename(path).startswith("orkiv-rapport-") and len(os.path.basename(path)) == len(
        "orkiv-rapport-20261214-0630.zip")
    logs = os.path.join(printed("DATA "), "logs")
    candidates = ["orkiv.log", "orkiv.log.1", "core.log", "core.log.1", "core.log.2",
                  "sip-trace.log", "sip-trace.log.1"]
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        info = json.loads(z.read("info.json"))
    assert names[-1] == "info.json"
    assert "orkiv.log" in names and "core.log" in names
    assert [n for n in names if n != "info.json"] == [n for n in candidates if n in names]
    assert all(os.path.exists(os.path.join(logs, n)) for n in names if n != "info.json")
    assert info["mode"] == "manual" and "note" not in info
    assert [s["id"] for s in info["network_test"]] == []  # a new process: no test ran
    assert all(line.get("line") for line in info["lines"])
    assert "bob-secret" not in json.dumps(info)


def managed_env(home, provider, base_url):
    """The bridge on the provider at base_url, with a device the provider
    knows, stored before the core starts so that choosing the managed mode
    activates at once."""
    device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
    provider.add_device(device, secret)
    env = dict(os.environ, **home)
    env.update({"QT_QPA_PLATFORM": "offscreen", "LANG": "C.UTF-8", "ORKIV_AUDIO_DRIVER": "null",
                "ORKIV_SIP_LISTEN": "127.0.0.1:0", "ORKIV_NET_INTERFACE": "lo",
                "OR_PROV_URL": base_url,
                "E2E_PROV_IDENTITY": json.dumps({"base_url": base_url, "device_id": device,
                                                 "device_secret": secret, "endpoint_id": "ep-1"})})
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return env


def test_managed_network_test(home, provider, tmp_path):
    """Managed: the provisioning server over HTTPS with the test's CA handed
    to the bridge's core, its provisioned line on a registrar whose domain
    resolves here ("localhost": the system's resolver is what the name
    lookups use), then the responder answering and silent."""
    domain = "localhost"
    registrar = Kamailio(tmp_path, "primary", users={"bob": "bob-secret"}, domain=domain)
    try:
        ha1 = hashlib.md5(f"bob:{domain}:bob-secret".encode()).hexdigest()
        line = {"line_id": "a1", "username": "bob", "domain": domain, "ha1": ha1,
                "transport": "udp", "proxy": registrar.uri}
        provider.configure(config={"revision": "r1", "accounts": [line]}, etag="r1")
        env = managed_env(home, provider, provider.https_url)
        env.update({"ORKIV_EXTRA_CA_FILE": provider.ca_file, "E2E_SIP_DOMAIN": domain,
                    "E2E_LINE": "prov:a1"})
        for silent in (False, True):
            with StunResponder("silent" if silent else "ok") as stun:
                env.update({"E2E_STUN": stun.server, "E2E_STUN_SILENT": "1" if silent else "0"})
                run_steps(env, "managedNetworkTest")
                assert stun.sources
        # the HTTPS step reached the provider over TLS: its "/v1/me"
        assert provider.requests("/v1/me")
    finally:
        registrar.stop()


def test_managed_reports_reach_the_provider(home, provider):
    """Managed and active: report.gz POSTed to "/v1/reports" with its
    reference shown, no note for a note of blanks; a notice's logs go the
    same way, then to the notice with their reference."""
    seq = provider.notices(notices=[{"id": "n-1", "kind": "message", "status": "open", "logs": "asked",
                                     "posts": [{"seq": 1, "from": "orvane", "text": "Your logs, please"}]}])["seq"]
    provider.configure(config={"revision": "r1", "accounts": [], "notices_seq": seq}, etag="r1")
    out = run_steps(managed_env(home, provider, provider.http_url), "managedReports")
    ref = [line.split("SUPPORT_REF", 1)[1].strip() for line in out.splitlines() if "SUPPORT_REF" in line][0]

    reports = provider._control("GET", "/_fake/reports")["reports"]
    assert len(reports) == 2, reports
    support, notice = reports
    assert support["ref"] == ref
    assert support["headers"]["Content-Type"] == "application/gzip"
    assert gzip.decompress(base64.b64decode(support["body_b64"]))
    assert "note" not in support["x_report"] or support["x_report"]["note"] == ""
    assert notice["x_report"].get("note") == "notice n-1"
    logs = provider.notices_state()["logs"]
    assert logs == [["n-1", {"ref": notice["ref"]}]]
