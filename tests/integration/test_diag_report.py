"""Diagnostic report bundles and their upload on the real core: the ZIP
archive (Python's zipfile and `unzip -t` read it), the gzip text, redacted
secrets in both, the 32 MiB cut, NUL bytes, missing and unwritable files;
then "prov.report" against the provider fake: the X-Report description,
the bundle, attachments with their types, names that may not go into a
path, the service's refusals, a revoking 401 and a phone not active."""
import base64
import gzip
import json
import os
import shutil
import subprocess
import zipfile

import pytest

from core_phone import CorePhone

SECRET = "hunter2-very-secret"
MIB = 1024 * 1024


def report(p, timeout=60, **params):
    return p.call("diag.report", timeout=timeout, **params)


def sections(text):
    """{name: text} of a gzip bundle's "===== name =====" sections."""
    out, name, lines = {}, None, []
    for line in text.split("\n"):
        if line.startswith("===== ") and line.endswith(" ====="):
            if name is not None:
                out[name] = "\n".join(lines)
            name, lines = line[6:-6], []
        else:
            lines.append(line)
    if name is not None:
        out[name] = "\n".join(lines)
    return out


@pytest.fixture
def phone(tmp_path):
    with CorePhone(str(tmp_path / "p")) as p:
        yield p


def test_zip_and_gzip_bundles(phone, tmp_path):
    p = phone
    logs = tmp_path / "logs"
    logs.mkdir()
    core_log = logs / "core.log"
    core_log.write_text(f"line one\nprov: login password={SECRET}\n"
                        f'{{"device_secret":"{SECRET}"}}\n')
    nul = logs / "state.bin"
    nul.write_bytes(b"before\0after\0\n")
    (logs / "ünï.txt").write_text("plain\n")
    missing = str(logs / "gone.log")
    zpath, gpath = str(tmp_path / "out" / "r.zip"), str(tmp_path / "out" / "r.gz")
    os.makedirs(os.path.dirname(zpath))
    # An older report of the same name, readable by everyone: its mode is not kept.
    with open(zpath, "wb") as f:
        f.write(b"old")
    os.chmod(zpath, 0o644)

    r = report(p, files=[str(core_log), missing, str(nul), 7, str(logs / "ünï.txt")],
               info={"app_version": "1.2.3", "token": SECRET}, zip=zpath, gz=gpath)
    assert r["ok"], r
    assert r["data"]["files"] == 4
    # The report carries the logs: it is the user's alone, like them.
    for path in (zpath, gpath):
        assert os.stat(path).st_mode & 0o777 == 0o600, oct(os.stat(path).st_mode)

    with zipfile.ZipFile(zpath) as z:
        assert z.testzip() is None
        infos = z.infolist()
        assert [i.filename for i in infos] == ["core.log", "state.bin", "ünï.txt", "info.json"]
        for i in infos:
            assert i.compress_type == zipfile.ZIP_STORED
            assert i.flag_bits & 0x0800
        texts = {i.filename: z.read(i) for i in infos}
    assert r["data"]["bytes"] == sum(len(t) for t in texts.values())
    assert SECRET.encode() not in b"".join(texts.values())
    assert b"password=<redacted>" in texts["core.log"]
    assert texts["state.bin"] == b"before\0after\0\n"
    info = json.loads(texts["info.json"])
    assert info["app_version"] == "1.2.3" and info["token"] == "<redacted>"
    if shutil.which("unzip"):
        t = subprocess.run(["unzip", "-t", zpath], capture_output=True)
        assert t.returncode == 0, (t.stdout + t.stderr).decode(errors="replace")

    with gzip.open(gpath, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    assert SECRET not in text
    sec = sections(text)
    assert list(sec) == ["core.log", "state.bin", "ünï.txt", "info.json"]
    assert sec["state.bin"] == "before\0after\0\n"
    assert "password=<redacted>" in sec["core.log"]


def test_big_file_is_cut(phone, tmp_path):
    big = tmp_path / "big.log"
    with open(big, "wb") as f:
        chunk = (b"x" * 1023 + b"\n") * 1024
        for _ in range(40):
            f.write(chunk)
    zpath = str(tmp_path / "big.zip")
    r = report(phone, files=[str(big)], zip=zpath)
    assert r["ok"], r
    assert r["data"] == {"files": 1, "bytes": 32 * MIB}
    with zipfile.ZipFile(zpath) as z:
        assert z.getinfo("big.log").file_size == 32 * MIB


def test_report_refusals(phone, tmp_path):
    f = tmp_path / "a.log"
    f.write_text("x\n")
    r = report(phone, files=[str(f)], info={"a": 1})
    assert (r["ok"], r["error"]) == (False, "invalid")
    for bad in ({"zip": str(tmp_path / "no" / "such" / "dir.zip")},
                {"gz": str(tmp_path / "no" / "such" / "dir.gz")},
                {"zip": str(tmp_path)}):
        r = report(phone, files=[str(f)], **bad)
        assert (r["ok"], r["error"]) == (False, "write_failed"), bad
    assert not os.path.exists(str(tmp_path) + ".part")

    # only info, no files
    r = report(phone, info={"a": 1}, gz=str(tmp_path / "i.gz"))
    assert r["ok"] and r["data"]["files"] == 1


@pytest.fixture
def uploader(provider, active_phone, tmp_path):
    p = active_phone("u")
    bundle = tmp_path / "report.gz"
    r = report(p, files=[], info={"app_version": "9.9"}, gz=str(bundle))
    assert r["ok"], r
    return p, bundle


def upload(p, timeout=15, **params):
    m = p.mark()
    r = p.call("prov.report", **params)
    assert r["ok"], r
    return p.wait_event("prov.report", since=m, timeout=timeout)


def reports_state(provider):
    return provider._control("GET", "/_fake/reports")


def test_upload_with_attachments(provider, uploader, tmp_path):
    p, bundle = uploader
    png = tmp_path / "shot.png"
    png.write_bytes(b"\x89PNG" + os.urandom(3000))
    m4a = tmp_path / "voice.m4a"
    m4a.write_bytes(os.urandom(2000))
    empty = tmp_path / "empty.m4a"
    empty.write_bytes(b"")
    atts = [{"name": "shot.png", "file": str(png)}, {"name": "voice.m4a", "file": str(m4a)},
            {"name": "", "file": str(png)}, {"name": "gone.png", "file": str(tmp_path / "x")},
            {"name": "empty.m4a", "file": str(empty)}, {"name": "nofile.png"},
            {"name": "a/../b.png", "file": str(png)}, {"name": "q?x=1", "file": str(png)},
            {"name": "h#f", "file": str(png)}, {"name": "p%2F", "file": str(png)},
            {"name": "sp ace", "file": str(png)}, {"name": "cr\r\nX: 1", "file": str(png)},
            {"name": "back\\slash", "file": str(png)}, "junk"]
    ev = upload(p, file=str(bundle), kind="audio", summary="No sound", note="since Monday",
                app_version="1.2.3", tag="rep-1", attachments=atts)
    assert (ev["ok"], ev["tag"], ev["ref"]) == (True, "rep-1", "r1")
    assert ev["attached"] == ["shot.png", "voice.m4a"]
    assert ev["missing"] == ["gone.png", "empty.m4a", "a/../b.png", "q?x=1", "h#f", "p%2F",
                             "sp ace", "cr\r\nX: 1", "back\\slash"]

    st = reports_state(provider)
    rep = st["reports"][-1]
    assert rep["x_report"] == {"summary": "No sound", "note": "since Monday",
                               "app_version": "1.2.3", "kind": "audio"}
    assert rep["headers"]["Content-Type"] == "application/gzip"
    assert base64.b64decode(rep["body_b64"]) == bundle.read_bytes()
    # standard base64 with its fill characters
    hdr = rep["headers"]["X-Report"]
    assert base64.b64encode(base64.b64decode(hdr)).decode() == hdr
    sent = {a["name"]: a for a in st["attachments"]}
    assert set(sent) == {"shot.png", "voice.m4a"}
    assert sent["shot.png"]["content_type"] == "image/png"
    assert sent["voice.m4a"]["content_type"] == "audio/mp4"
    assert base64.b64decode(sent["shot.png"]["body_b64"]) == png.read_bytes()
    assert sent["shot.png"]["raw_path"] == "/v1/reports/r1/attachments/shot.png"

    # an attachment the service refuses is missing; no kind when empty
    provider._control("POST", "/_fake/reports", {"attachment": {"voice.m4a": 500}})
    ev = upload(p, file=str(bundle), kind="", attachments=atts[:2])
    assert (ev["ok"], ev["attached"], ev["missing"]) == (True, ["shot.png"], ["voice.m4a"])
    assert "tag" not in ev
    assert reports_state(provider)["reports"][-1]["x_report"] == {}
    assert "not sent" in p.logs()


def test_upload_refused_answers(provider, uploader):
    p, bundle = uploader
    for answer, error, status in (({"status": 201, "json": {}}, "failed", 201),
                                  ({"status": 413, "json": {"error": {"code": "too_large"}}},
                                   "too_large", 413),
                                  ({"status": 500, "json": None}, "failed", 500)):
        provider._control("POST", "/_fake/reports", {"report": answer})
        ev = upload(p, file=str(bundle), tag="x")
        assert (ev["ok"], ev["error"], ev["status"]) == (False, error, status), answer
        assert "ref" not in ev

    for bad in ({}, {"file": ""}, {"file": "/nonexistent/report.gz"}):
        r = p.call("prov.report", **bad)
        assert (r["ok"], r["error"]) == (False, "no_file"), bad


def test_upload_revoked_device(provider, uploader):
    p, bundle = uploader
    provider.revoke_all("device_revoked")
    m = p.mark()
    assert p.call("prov.report", file=str(bundle))["ok"]
    p.wait_event("prov.revoked", since=m, timeout=10)
    import time
    time.sleep(0.5)
    assert not p.named("prov.report", since=m)


def test_upload_needs_an_active_phone(provider, tmp_path):
    bundle = tmp_path / "r.gz"
    bundle.write_bytes(gzip.compress(b"x"))
    provider.configure()
    with CorePhone(str(tmp_path / "c"), {"ca_file": provider.ca_file}) as p:
        r = p.call("prov.report", file=str(bundle))
        assert (r["ok"], r["error"]) == (False, "not_active")
        # while pairing
        assert p.call("prov.start", url=provider.https_url,
                      device={"hostname": "pc", "platform": "linux"})["ok"]
        p.wait_event("prov.pairing", timeout=10)
        r = p.call("prov.report", file=str(bundle))
        assert (r["ok"], r["error"]) == (False, "not_active")
