"""Photo share links through the real core against the provider fake: the
limits of a create, the announcement and its answers, uploads one at a time
without authorization, files that change before their upload, the list,
turning links off (ids checked), refs and the commands before provisioning
is active."""
import errno
import hashlib
import json
import os

MIB10 = 10 * 1024 * 1024


def photo(folder, name, size, fill=b"\xff"):
    path = os.path.join(str(folder), name)
    with open(path, "wb") as f:
        f.truncate(0)
        if size:
            f.seek(size - 1)
            f.write(fill)
    return path


def small(folder, name, data):
    path = os.path.join(str(folder), name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def jpeg(path, name=None):
    return {"path": path, "type": "image/jpeg", **({"name": name} if name else {})}


def failed(r, code, err):
    assert (r["ok"], r["error"]) == (False, code), r
    assert r["message"] == os.strerror(err)


def ended(p, ref, m=0):
    """The event that ends the job ref: "share.ready" or "share.failed"."""
    return p.wait_event(lambda e: e["ev"] in ("share.ready", "share.failed")
                        and e.get("ref") == ref, since=m, timeout=10)


def test_create_limits_and_modes(provider, active_phone, tmp_path):
    provider.configure()
    # no uploads here: the provider refuses every announcement
    provider.script("POST", "/v1/shares", status=403,
                    json_body={"error": {"code": "quota"}})
    p = active_phone("p")
    big = [photo(tmp_path, f"p{i}.jpg", MIB10) for i in range(21)]

    r = p.call("share.create", files=[jpeg(x) for x in big[:20]])
    assert r["ok"] and r["data"] == {"ref": "s1"}
    assert ended(p, "s1")["code"] == "quota"
    body = [x for x in provider.requests("/v1/shares") if x["method"] == "POST"][-1]
    sent = json.loads(body["body"])
    assert list(sent) == ["files", "mode"] and sent["mode"] == "hour"
    assert sent["files"][0] == {"name": "p0.jpg", "type": "image/jpeg", "size": MIB10}
    assert len(sent["files"]) == 20

    failed(p.call("share.create", files=[jpeg(x) for x in big]), "too_many", errno.E2BIG)
    over = photo(tmp_path, "over.jpg", MIB10 + 1)
    failed(p.call("share.create", files=[jpeg(big[0]), jpeg(over)]), "too_large", errno.EFBIG)
    empty = photo(tmp_path, "empty.jpg", 0)
    missing = os.path.join(str(tmp_path), "nowhere.jpg")
    for path in (empty, missing, str(tmp_path)):
        failed(p.call("share.create", **jpeg(path)), "file_missing", errno.ENOENT)

    one = small(tmp_path, "one.jpg", b"x" * 10)
    for params in ({"mode": "week", **jpeg(one)}, {"files": []}, {"files": ["a"]},
                   {"files": [{"path": one}]}, {"path": one}):
        failed(p.call("share.create", **params), "invalid", errno.EINVAL)

    # every job made counts, also those that failed at once (all but the
    # refused mode): s2 to s10, so the next is s11
    r = p.call("share.create", mode="days", **jpeg(one, "Beach"))
    assert r["data"]["ref"] == "s11"
    ended(p, "s11")
    sent = json.loads([x for x in provider.requests("/v1/shares")
                       if x["method"] == "POST"][-1]["body"])
    assert sent == {"files": [{"name": "Beach", "type": "image/jpeg", "size": 10}],
                    "mode": "days"}


def test_uploads_in_order_without_authorization(provider, active_phone, tmp_path):
    provider.configure()
    provider.shares(mode="days", expires_at=1_950_000_000)
    p = active_phone("p")
    data = [os.urandom(3000 + i) for i in range(3)]
    paths = [small(tmp_path, f"f{i}.jpg", d) for i, d in enumerate(data)]
    files = [jpeg(paths[0]), {"path": paths[1], "type": "image/png"}, jpeg(paths[2])]

    m = p.mark()
    ref = p.call("share.create", files=files, mode="once")["data"]["ref"]
    ev = ended(p, ref, m)
    assert ev["ev"] == "share.ready", ev
    assert {k: ev[k] for k in ("id", "url", "mode", "count", "expires_at")} == {
        "id": "sh1", "url": "https://p.example.com/sh1", "mode": "days", "count": 3,
        "expires_at": 1_950_000_000}
    st = provider.shares_state()
    assert [(u["index"], u["size"], u["sha256"], u["content_type"], u["authorization"])
            for u in st["uploads"]] == [
        (i, len(d), hashlib.sha256(d).hexdigest(), files[i]["type"], None)
        for i, d in enumerate(data)]
    assert st["max_in_flight"] == 1
    assert "share: sh1 ready (3 photos, days)" in p.logs()
    # the announcement carried the device's authorization
    post = [x for x in provider.requests("/v1/shares") if x["method"] == "POST"][-1]
    assert post["headers"]["Authorization"].startswith("Bearer ")


def test_upload_urls_must_match_the_files(provider, active_phone, tmp_path):
    provider.configure()
    p = active_phone("p")
    a, b, c = (small(tmp_path, f"{n}.jpg", n.encode() * 100) for n in "abc")
    cases = [  # (fake options, files, code or None for ready)
        ({"extra_urls": 1}, [a, b], None),
        ({"extra_urls": -1}, [a, b, c], "refused"),
        ({"extra_urls": 0, "style": "upload_url"}, [a], None),
        ({"style": "upload_url"}, [a, b], "refused"),
        ({"style": "uploads", "upload_base": "ftp://127.0.0.1:21"}, [a], "network"),
        ({"upload_base": "file://"}, [a], "network"),
        ({"upload_base": None, "upload_status": 500}, [a, b], "upload_failed"),
    ]
    for opts, paths, code in cases:
        provider.shares(**opts)
        n = len(provider.shares_state()["uploads"])
        m = p.mark()
        ref = p.call("share.create", files=[jpeg(x) for x in paths])["data"]["ref"]
        ev = ended(p, ref, m)
        if code is None:
            assert ev["ev"] == "share.ready" and ev["count"] == len(paths), (opts, ev)
            assert len(provider.shares_state()["uploads"]) == n + len(paths)
        else:
            assert (ev["ev"], ev["code"]) == ("share.failed", code), (opts, ev)
    # a failed upload stops the job at its first file
    assert provider.shares_state()["uploads"][-1]["index"] == 0
    assert "share: upload 0 failed (" in p.logs()


def test_file_changed_before_upload(provider, active_phone, tmp_path):
    provider.configure()
    p = active_phone("p")
    for change in ("larger", "gone"):
        # the announcement is held, so the file can change before its upload
        provider.script("POST", "/v1/shares", status=201, delay_ms=400, times=1, json_body={
            "id": "x1", "url": "https://l/x1", "uploads": ["https://127.0.0.1:1/u"]})
        path = small(tmp_path, "f.jpg", b"y" * 100)
        m = p.mark()
        ref = p.call("share.create", **jpeg(path))["data"]["ref"]
        if change == "larger":
            small(tmp_path, "f.jpg", b"y" * 101)
        else:
            os.remove(path)
        ev = ended(p, ref, m)
        assert (ev["ev"], ev["code"]) == ("share.failed", "file_missing"), change


def test_list_and_turn_off(provider, active_phone, tmp_path):
    provider.configure()
    provider.shares(shares=[{"id": "a1", "url": "https://l/a1", "state": "live"},
                            {"id": "a-2", "url": "https://l/a2", "state": "off"}])
    p = active_phone("p")
    m = p.mark()
    assert p.call("share.list")["ok"]
    assert [s["id"] for s in p.wait_event("share.list", since=m)["shares"]] == ["a1", "a-2"]

    m = p.mark()
    assert p.call("share.delete", share="a1")["ok"]
    assert p.wait_event("share.deleted", since=m)["id"] == "a1"
    assert "share: a1 turned off" in p.logs()
    assert provider.shares_state()["shares"][0]["state"] == "off"
    m = p.mark()
    assert p.call("share.delete", share="zz")["ok"]
    ev = p.wait_event("share.failed", since=m)
    assert (ev["id"], ev["code"]) == ("zz", "not_found")

    for bad in ("a/b", "a?b", "a#b", "a%2F", "a b", "a\rb", "a\nb", "a\tb", "a\x7fb",
                "", "..", "x" * 65):
        failed(p.call("share.delete", share=bad), "invalid", errno.EINVAL)
    failed(p.call("share.delete"), "invalid", errno.EINVAL)
    m = p.mark()
    assert p.call("share.delete", share="x" * 64)["ok"]
    assert p.wait_event("share.failed", since=m)["id"] == "x" * 64

    # list answers: 404, the provider's code, a body that is not JSON, none
    for status, body, code in ((404, {"error": "x"}, "attachments_off"),
                               (403, {"error": {"code": "blocked"}}, "blocked"),
                               (200, None, "refused")):
        provider.script("GET", "/v1/shares", status=status, json_body=body, times=1) \
            if body is not None else provider.script("GET", "/v1/shares", status=200,
                                                    body="oops", times=1)
        m = p.mark()
        assert p.call("share.list")["ok"]
        ev = p.wait_event("share.failed", lambda e: "op" in e, since=m)
        assert (ev["op"], ev["code"]) == ("list", code)
    provider.script("GET", "/v1/shares", status=200, json_body={}, times=1)
    m = p.mark()
    p.call("share.list")
    assert p.wait_event("share.list", since=m)["shares"] == []


def test_commands_before_activation(core_cli, tmp_path):
    c = core_cli("c")
    one = small(tmp_path, "one.jpg", b"z")
    for cmd, params in (("share.create", jpeg(one)), ("share.list", {}),
                        ("share.delete", {"share": "a1"})):
        failed(c.call(cmd, **params), "not_active", errno.ENOKEY)
