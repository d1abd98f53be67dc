"""The messages page in the whole program on the real core, against the
provider fake (signed in with one mailbox, enrolled): a text with a large
PNG goes out as a picture message carrying the shrunk JPEG; a link made by
the fake's share service is put in the message box and sent."""
import hashlib
import json
import os
import secrets
import struct
import time
import zlib

from harness.procs import wait_until
from harness.uibench import UiApp
from test_messages import click_until, open_first, page, settled, type_text
from test_messages_thread import shot

REFRESH = "rt-messages-e2e"
BOX, REMOTE = "15145551234", "15145550199"
CONV = f"sms:{BOX}/{REMOTE}"


def photo_png(path, w, h):
    """A photo-like PNG: a vertical gradient with a little noise, so it
    compresses about as badly as a camera picture."""
    rows = []
    for y in range(h):
        base = 40 + 160 * y // h
        table = bytes(min(255, base + (b & 15)) for b in range(256))
        rows.append(b"\x00" + os.urandom(w * 3).translate(table))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
    return path


def jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame segment."""
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    i = 2
    while i + 9 < len(data):
        assert data[i] == 0xFF
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise AssertionError("no frame header")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def sent_frames(provider):
    return [f["frame"] for f in provider.sms()["frames"]
            if f["did"] == BOX and f["frame"].get("action") == "send"]


def attach_picture(app):
    """The attach menu's "Photo or file" (the test hook's picture); gives the
    settled "Send the photo as…" probe."""
    click_until(app, lambda: page(app, lambda p: p["attach"] is not None)["attach"],
                lambda: app.probes("sms")[-1]["page"]["attachMenu"] is not None)
    app.click(page(app, lambda p: p["attachMenu"] is not None)["attachMenu"]["file"])
    return app.wait_settled_probe("send-as", lambda s: s["count"] == 1, timeout=15)


def test_picture_message_and_link_through_the_provider(tmp_path, screen, provider, artifact):
    device, secret = "dev-" + secrets.token_hex(4), secrets.token_hex(8)
    provider.add_device(device, secret)
    provider.configure(config={"revision": "r1"}, etag="r1")
    provider.sms(signin=REFRESH, mailboxes=[{"did": BOX, "label": "", "tenant_name": "Acme",
                                             "perms": ["read", "send"]}])
    pic = photo_png(str(tmp_path / "plan.png"), 1600, 1200)
    png_bytes = open(pic, "rb").read()
    assert len(png_bytes) > 614400

    app = UiApp(tmp_path, screen, prog="orkiv", conf={"mode": "managed"},
                env={"OR_PROV_URL": provider.http_url, "ORKIV_IAM_URL": provider.http_url,
                     "ORKIV_SMS_API_URL": provider.http_url,
                     "ORKIV_SMS_MMS_URL": provider.http_url + "/client/chat-mms-send.php",
                     "ORKIV_AUDIO_DRIVER": "null", "ORKIV_SIP_LISTEN": "127.0.0.1:0",
                     "ORKIV_NET_INTERFACE": "lo", "ORKIV_TEST_ATTACH": pic})
    # A stored device identity (provisioning active at start) and sign-in.
    core = os.path.join(app.data_dir, "core")
    os.makedirs(os.path.join(core, "prov"), exist_ok=True)
    with open(os.path.join(core, "prov", "identity.json"), "w") as f:
        json.dump({"base_url": provider.http_url, "device_id": device, "device_secret": secret,
                   "endpoint_id": "ep-1"}, f)
    with open(os.path.join(core, "iam.json"), "w") as f:
        json.dump({"refresh_token": REFRESH, "email": "ana@example.com"}, f)
    try:
        app.start()
        app.wait_log("core.ready", timeout=30)
        wait_until(lambda: provider.sms()["open"].get(BOX), timeout=30, what="the mailbox's socket")
        provider.sms(push={"did": BOX, "frames": {
            "type": "msg", "msg_id": "in1", "remote": REMOTE, "direction": "in",
            "body": "Send me the floor plan?", "status": "delivered", "created": int(time.time())}})
        click_until(app, lambda: settled(app, "sms", lambda p: p["messagesNav"] is not None,
                                         timeout=30)["messagesNav"],
                    lambda: app.probes("sms")[-1]["page"] is not None)
        open_first(app, 1, CONV)

        # The picture as a picture message: shrunk to a JPEG on its way out.
        s = attach_picture(app)
        app.click(s["at"]["mms"])
        page(app, lambda p: p["staged"] == 1)
        type_text(app, "the plan")
        app.keys("Return")
        form = wait_until(lambda: provider.sms()["mms"], timeout=20, what="the picture message")[0]
        values = {p["name"]: p.get("value") for p in form["parts"] if "value" in p}
        assert (values["dst"], values["body"]) == (REMOTE, "the plan") and form["ticket_ok"]
        media = [p for p in form["parts"] if p["name"] == "media_file[]"]
        assert len(media) == 1 and media[0]["content_type"] == "image/jpeg"
        assert media[0]["filename"].startswith("plan-") and media[0]["filename"].endswith(".jpg")
        assert media[0]["size"] <= 614400 < len(png_bytes)
        # The bytes the fake got are the program's shrunk copy: 1280 px wide, aspect kept.
        sent = [os.path.join(d, n) for d, _, names in os.walk(app.home["XDG_CACHE_HOME"])
                if os.path.basename(d) == "mms" for n in names]
        shrunk = [open(f, "rb").read() for f in sent]
        match = [b for b in shrunk if sha256(b) == media[0]["sha256"]]
        assert match, sent
        assert jpeg_size(match[0]) == (1280, 960)
        assert open(pic, "rb").read() == png_bytes, "the user's file stays as it was"
        page(app, lambda p: p["staged"] == 0 and p["text"] == "")

        # The same picture as an original-quality link: made by the fake's
        # share service, put in the message box, sent as a plain text.
        s = attach_picture(app)
        app.click(s["at"]["link"])
        o = app.wait_settled_probe("link-options", lambda o: o["count"] == 1)
        assert o["one"] is None and o["mode"] == "hour"
        assert page(app)["staged"] == 0
        app.click(o["create"])
        shares = wait_until(lambda: provider.shares_state()["uploads"] and provider.shares_state(),
                            timeout=20, what="the upload")
        url = shares["shares"][0]["url"]
        assert [(f["name"], a["mode"]) for a in shares["announced"] for f in a["files"]] == [("plan.png", "hour")]
        assert shares["uploads"][0]["sha256"] == sha256(png_bytes), "the original goes up unchanged"
        p = page(app, lambda p: p["text"] == url, timeout=20)
        assert p["mine"] == [url]
        app.keys("Return")
        wait_until(lambda: any(f.get("body") == url for f in sent_frames(provider)), timeout=20,
                   what="the link sent")
        assert [f["dst"] for f in sent_frames(provider) if f.get("body") == url] == [REMOTE]
        assert len(provider.sms()["mms"]) == 1, "a link alone is a plain text"
        # My text holding my link shows the switch that turns it off.
        p = page(app, lambda p: [l["url"] for l in p["linkOff"]] == [url], timeout=20)
        assert p["text"] == "" and p["rows"][-1]["date"].endswith("Original-quality link")
        shot(app, artifact, "messages-e2e.png")
    finally:
        app.stop()
