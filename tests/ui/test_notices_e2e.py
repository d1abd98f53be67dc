"""The whole program on the real core, provisioned by the provider fake: an
incident the provider posts becomes the banner and a tray balloon, and an
answer typed on the notices page reaches the provider and comes back as
the user's own post."""
import json
import os
import secrets

from harness.uibench import UiApp


def test_posted_incident_and_answer_round_trip(tmp_path, screen, tray, provider):
    device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
    provider.add_device(device, secret)
    provider.configure(config={"revision": "r1"}, etag="r1")
    app = UiApp(tmp_path, screen, prog="orkiv", conf={"mode": "managed"}, name="e2e",
                env={"OR_PROV_URL": provider.http_url, "ORKIV_AUDIO_DRIVER": "null",
                     "ORKIV_SIP_LISTEN": "127.0.0.1:0"})
    prov_dir = os.path.join(app.data_dir, "core", "prov")
    os.makedirs(prov_dir, exist_ok=True)
    with open(os.path.join(prov_dir, "identity.json"), "w") as f:
        json.dump({"base_url": provider.http_url, "device_id": device, "device_secret": secret,
                   "endpoint_id": "ep-1"}, f)
    try:
        app.start()
        app.wait_log("core.ready", timeout=30)
        app.wait_log('"state":"active"', timeout=30)

        # The provider posts an incident and says so in the configuration.
        incident = {"id": "inc 7", "kind": "incident", "status": "open", "replies": True,
                    "title": {"en": "Calls fail", "fr": "Appels en échec"},
                    "posts": [{"seq": 1, "from": "orvane", "text": {"en": "We are on it.", "fr": "On s'en occupe."},
                               "at": 1_765_000_000}]}
        seq = provider.notices(notices=[incident])["seq"]
        provider.configure(config={"revision": "r2", "notices_seq": seq}, etag="r2")
        app.cmd("syncProvisioning")
        banner = app.wait_settled_probe("notice-banner", lambda b: b["id"] == "inc 7", timeout=30)
        assert banner["text"] == "Incident · Calls fail" and banner["incident"]
        balloon = app.wait_probe("balloon")
        assert (balloon["title"], balloon["text"]) == ("Calls fail", "We are on it.")

        # Details opens the notice; the answer goes to the provider and comes back as an own post.
        app.click(banner["details"])
        page = app.wait_settled_probe("notices-page", lambda p: p["current"] == "inc 7" and p["reply"])
        app.click(page["reply"])
        app.xdotool("type", "--delay", "30", "Same here")
        app.wait_probe("notices-page", lambda p: p["replyText"] == "Same here")
        app.keys("Return")
        page = app.wait_settled_probe("notices-page", lambda p: p["posts"][-1:] == ["Same here"], timeout=30)
        assert page["metas"][-1]["mine"] and page["replyText"] == ""
        assert provider.notices_state()["posted"] == [["inc 7", {"text": "Same here"}]]
    finally:
        app.stop()
