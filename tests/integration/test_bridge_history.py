"""The call history through the bridge with the real core: a call from an
unknown ten-digit number leaves a history row and a voice clip found from
that row; choosing the provider then shows its call log in place of the
local list, with the call made here until the provider lists it. The steps run in e2e_bridge_history (Qt Test, the bridge and
its core in one process, an orkiv-core-cli far end it starts itself); this
side runs the registrar and the provider fake."""
import json
import secrets
import subprocess
import time

from harness.kamailio import Kamailio
from harness.paths import program
from harness.procs import qtest_report

from test_bridge_calls import bridge_calls_env

FAR_USER = "5145550123"


def test_history_and_clip_then_server_log(home, provider, tmp_path):
    registrar = Kamailio(tmp_path, "primary",
                         users={"bob": "bob-secret", FAR_USER: f"{FAR_USER}-secret"})
    try:
        now = int(time.time() * 1000)
        # a day old and older: the call made in the test is newer than all
        entries = [{"id": f"s{i}", "at": now - 86_400_000 - i * 60_000, "dir": "out",
                    "number": f"51455599{i:02d}", "outcome": "answered", "talk_s": 30}
                   for i in range(3)]
        provider.configure()
        seq = provider.calls(entries=entries)["seq"]
        device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
        provider.add_device(device, secret)
        provider.configure(config={"revision": "r1", "calls_seq": seq}, etag="r1")

        env = bridge_calls_env(home, registrar.uri)
        env.update({
            "E2E_FAR_USER": FAR_USER,
            "E2E_PROV_IDENTITY": json.dumps({"base_url": provider.http_url, "device_id": device,
                                             "device_secret": secret, "endpoint_id": "ep-1"}),
            "E2E_SERVER_IDS": ",".join(e["id"] for e in entries),
            "OR_PROV_URL": provider.http_url,
        })
        proc = subprocess.run([str(program("e2e_bridge_history"))], env=env,
                              capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, qtest_report(proc)
        assert "PASS   : E2eBridgeHistory::serverLogReplacesLocalView()" in proc.stdout, proc.stdout
        assert "PASS   : E2eBridgeHistory::deleteThenClearReachTheProvider()" in proc.stdout, proc.stdout
        state = provider.calls_state()
        assert entries[0]["id"] in state["deleted"]
        assert state["clears"]
    finally:
        registrar.stop()
