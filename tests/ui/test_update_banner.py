"""The update banner against a loopback HTTPS update server: offered at the
start-up check, downloading, installed and ready to restart, and a failed
verification; a screenshot of each state is kept."""
import asyncio
import base64
import hashlib
import os
import ssl
import threading

import pytest
from aiohttp import web
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

from harness.certs import CertAuthority
from harness.paths import program
from harness.procs import wait_until
from shot_checks import check_shot


class UpdateServer:
    """The feed, the package and its sidecars over HTTPS; the package is sent
    slowly so that its download can be seen."""

    def __init__(self, workdir, package, version="0.1.93", bad_digest=False):
        self.ca = CertAuthority(workdir, "Update Test CA")
        self.key = Ed25519PrivateKey.generate()
        self.package = package
        digest = hashlib.sha256(package).hexdigest()
        signed = f"Orvane Kiv update\n{version}\n{digest}\n".encode()
        self.files = {
            "/pkg/new.AppImage.sha256": (("0" * 64) if bad_digest else digest) + "  new.AppImage\n",
            "/pkg/new.AppImage.sig": base64.b64encode(self.key.sign(signed)).decode() + "\n",
        }
        self.version = version
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        assert self.ready.wait(10)
        self.files["/updates/orkiv-linux/RELEASE"] = f"{version}\t{self.url('/pkg/new.AppImage')}\n"

    @property
    def public_key(self):
        raw = self.key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        return base64.b64encode(raw).decode()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    async def _handle(self, request):
        if request.path == "/pkg/new.AppImage":
            resp = web.StreamResponse()
            resp.content_length = len(self.package)
            await resp.prepare(request)
            for at in range(0, len(self.package), 32768):
                await resp.write(self.package[at:at + 32768])
                await asyncio.sleep(0.1)
            return resp
        if request.path in self.files:
            return web.Response(text=self.files[request.path])
        return web.Response(status=404)

    def _run(self):
        asyncio.set_event_loop(self.loop)
        app = web.Application()
        app.router.add_get("/{tail:.*}", self._handle)
        self.runner = web.AppRunner(app)
        self.loop.run_until_complete(self.runner.setup())
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(self.ca.server_cert, self.ca.server_key)
        site = web.TCPSite(self.runner, "127.0.0.1", 0, ssl_context=tls)
        self.loop.run_until_complete(site.start())
        self.port = site._server.sockets[0].getsockname()[1]
        self.ready.set()
        self.loop.run_forever()

    def stop(self):
        asyncio.run_coroutine_threadsafe(self.runner.cleanup(), self.loop).result(10)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)


def new_appimage():
    """A small program standing for the new AppImage, marked as type 2 and
    padded so that its download lasts a few seconds."""
    data = bytearray(program("fake_appimage").read_bytes())
    data[8:11] = b"AI\x02"
    return bytes(data) + bytes(640 * 1024)


@pytest.fixture
def updates(tmp_path):
    started = []

    def start(**kw):
        s = UpdateServer(tmp_path, new_appimage(), **kw)
        started.append(s)
        return s
    yield start
    for s in started:
        s.stop()


def start_app(ui, tmp_path, server):
    appimage = tmp_path / "Orvane Kiv.AppImage"
    appimage.write_bytes(b"old version")
    env = {"APPIMAGE": os.fspath(appimage), "ORKIV_UPDATE_FEED": server.url("/updates/orkiv-linux/RELEASE"),
           "ORKIV_UPDATE_CA": server.ca.ca_cert, "ORKIV_UPDATE_HOSTS": "127.0.0.1",
           "ORKIV_UPDATE_KEY": server.public_key,
           "ORKIV_FAKE_APPIMAGE_LOG": os.fspath(tmp_path / "restart-args")}
    return ui(env=env).ready(), appimage


def keep_shot(app, artifact, name, *probes):
    check_shot(app, artifact(name), probes)


def test_offer_download_ready_and_restart(ui, tmp_path, updates, artifact):
    server = updates()
    app, appimage = start_app(ui, tmp_path, server)
    offer = app.wait_settled_probe("update-banner", lambda p: p["state"] == "available" and p["install"], timeout=20)
    keep_shot(app, artifact, "update-available.png")

    app.click(offer["install"])
    app.wait_probe("update-banner", lambda p: p["state"] == "downloading", timeout=10)
    keep_shot(app, artifact, "update-downloading.png")
    ready = app.wait_settled_probe("update-banner", lambda p: p["state"] == "ready" and p["restart"], timeout=30)
    keep_shot(app, artifact, "update-ready.png")
    assert appimage.read_bytes() == server.package
    assert os.stat(appimage).st_mode & 0o777 == 0o755

    app.click(ready["restart"])
    args = tmp_path / "restart-args"
    wait_until(lambda: args.exists() and args.read_text(), timeout=10, what="the new version started")
    assert args.read_text() == "--updated\n"
    wait_until(lambda: not app.service.alive(), timeout=10, what="the old version quits")


def test_failed_verification_shows_the_error(ui, tmp_path, updates, artifact):
    server = updates(bad_digest=True)
    app, appimage = start_app(ui, tmp_path, server)
    offer = app.wait_settled_probe("update-banner", lambda p: p["state"] == "available" and p["install"], timeout=20)
    app.click(offer["install"])
    app.wait_probe("update-banner", lambda p: p["state"] == "error", timeout=30)
    keep_shot(app, artifact, "update-error.png")
    assert appimage.read_bytes() == b"old version"
    assert not (tmp_path / ".Orvane Kiv.AppImage.update.part").exists()
    app.wait_log("update: verify_failed")
