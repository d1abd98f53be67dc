"""The provider fake answers scripted requests over HTTPS with the test CA,
logs them, and is refused by a client that does not trust that CA."""
import json
import ssl
import urllib.error
import urllib.request

import pytest

from harness.certs import CertAuthority


def get(url, context=None, data=None, method=None, headers=None):
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    with urllib.request.urlopen(req, context=context, timeout=5) as r:
        return r.status, r.read()


def test_scripted_answer_over_https_is_logged(provider):
    provider.script("POST", "/v1/enroll", status=201, json_body={"device_id": "d1"}, times=1)
    status, body = get(provider.https_url + "/v1/enroll", provider.client_context(),
                       data=b'{"code":"123"}', method="POST",
                       headers={"Authorization": "Bearer a.b", "Content-Type": "application/json"})
    assert status == 201 and json.loads(body) == {"device_id": "d1"}

    # The entry was for one request only: the next one is unscripted.
    with pytest.raises(urllib.error.HTTPError) as e:
        get(provider.https_url + "/v1/enroll", provider.client_context(), data=b"{}", method="POST")
    assert e.value.code == 404

    log = provider.requests()
    assert [(r["scheme"], r["method"], r["path"]) for r in log] == [
        ("https", "POST", "/v1/enroll"), ("https", "POST", "/v1/enroll")]
    assert log[0]["body"] == '{"code":"123"}'
    assert log[0]["headers"]["Authorization"] == "Bearer a.b"


def test_plain_http_and_reset(provider):
    provider.script("GET", path_re=r"/v1/agent/[^/]+/status", json_body={"status": "ready"})
    status, body = get(provider.http_url + "/v1/agent/42/status")
    assert status == 200 and json.loads(body)["status"] == "ready"
    provider.reset()
    assert provider.requests() == []


def test_client_with_another_ca_is_refused(provider, tmp_path):
    other = CertAuthority(tmp_path, name="Other CA")
    with pytest.raises(urllib.error.URLError) as e:
        get(provider.https_url + "/v1/config", ssl.create_default_context(cafile=other.ca_cert))
    assert isinstance(e.value.reason, ssl.SSLCertVerificationError)
    assert provider.requests() == []


def test_call_history_pages_and_changes(provider):
    """The fake's call history: newest pages with more, changes since a
    counter continuing page by page (removals as deleted), older pages,
    clip links and device authorization."""
    provider.add_device("dev-9", "s9")
    auth = {"Authorization": "Bearer dev-9.s9", "Content-Type": "application/json"}
    ctx = provider.client_context()

    def calls(query="", method="GET", path="/v1/calls", data=None):
        status, body = get(provider.https_url + path + query, ctx, data=data, method=method,
                           headers=auth)
        return status, (json.loads(body) if body else None)

    seq = provider.calls(entries=[{"id": f"e{i}", "at": i, "sip_call_ids": [f"l{i}"]}
                                  for i in range(5)])["seq"]
    assert seq == 5
    _, full = calls("?limit=3")
    assert [e["id"] for e in full["entries"]] == ["e4", "e3", "e2"]
    assert full["more"] is True and full["seq"] == 5 and full["device"] == "dev-9"
    _, older = calls("?before=2&limit=3")
    assert [e["id"] for e in older["entries"]] == ["e1", "e0"] and older["more"] is False

    assert calls(path="/v1/calls/e1", method="DELETE")[0] == 204
    provider.calls(add=[{"id": "e9", "at": 9}])
    _, page = calls("?since=5&limit=1")
    assert page["entries"] == [{"id": "e1", "deleted": True}] and page["more"] is True
    _, rest = calls(f"?since={page['seq']}&limit=5")
    assert [e["id"] for e in rest["entries"]] == ["e9"] and rest["seq"] == 7

    status, _ = calls(path="/v1/calls/clips", method="PUT",
                      data=json.dumps({"sip_call_id": "l3", "clip": "m1", "seconds": 4,
                                       "at": 1}).encode())
    assert status == 200
    state = provider.calls_state()
    assert [e for e in state["entries"] if e["id"] == "e3"][0]["clips"][0]["id"] == "m1"
    assert calls(path="/v1/calls/clips/m1", method="DELETE")[0] == 204
    with pytest.raises(urllib.error.HTTPError) as e:
        calls(path="/v1/calls/clips/m1", method="DELETE")
    assert e.value.code == 404

    with pytest.raises(urllib.error.HTTPError) as e:
        get(provider.https_url + "/v1/calls", ctx, headers={"Authorization": "Bearer dev-9.x"})
    assert e.value.code == 401
