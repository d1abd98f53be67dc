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
