"""The whole program on the real core: the setup page shows the code the
provider fake handed out, the fake claims it, the page closes and the
provisioned line registers on Kamailio."""
import hashlib

from harness.kamailio import DOMAIN
from harness.procs import wait_until

from setup_probes import click, mark, page, page_gone


def test_claimed_code_closes_the_page_and_the_line_registers(ui, kamailio, provider):
    primary, _ = kamailio
    ha1 = hashlib.md5(f"alice:{DOMAIN}:alice-secret".encode()).hexdigest()
    line = {"line_id": "a1", "username": "alice", "domain": DOMAIN, "ha1": ha1, "transport": "udp",
            "proxy": primary.uri, "display_name": "Alice"}
    provider.configure(config={"revision": "r1", "accounts": [line]}, etag="r1")
    app = ui(prog="orkiv", setup_done=False,
             env={"OR_PROV_URL": provider.http_url, "ORKIV_AUDIO_DRIVER": "null",
                  "ORKIV_SIP_LISTEN": "127.0.0.1:0"}).ready(timeout=30)

    p = page(app, lambda p: p["view"] == "choice" and p["activate"], timeout=20)
    m = click(app, p["activate"])
    page(app, lambda p: p["view"] == "code", after=m)
    tiles = app.wait_probe("code-tiles", lambda t: t["code"], timeout=20)
    assert tiles["code"] in str(provider.state())

    before = mark(app, "line-dot")
    provider.claim(tiles["code"])
    wait_until(lambda: page_gone(app), timeout=20, what="setup page closed")
    app.wait_probe("line-dot", lambda d: d["main"] == "registered", after=before, timeout=20)
