"""Identity sign-in against the provider fake's identity service: PKCE
through the loopback listener, token sharing and refresh, sign-out."""
import json
import os
import time
import urllib.parse
import urllib.request


def sign_in(provider, core):
    url = core.call("iam.login")["data"]["url"]
    assert url.startswith(provider.http_url + "/login?client_id=orkiv&return_to=http%3A%2F%2F127.0.0.1%3A")
    q = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
    assert q["code_challenge_method"] == ["S256"] and len(q["state"][0]) == 22
    assert len(q["code_challenge"][0]) == 43
    location = provider.browse(url)       # the browser at the identity service
    assert location.startswith("http://127.0.0.1:") and "/oauth?code=" in location
    with urllib.request.urlopen(location, timeout=5) as r:   # ... and back to the core
        page = r.read().decode()
        assert r.headers["Content-Type"] == "text/html; charset=utf-8"
    assert "Connecté — Orvane Kiv" in page
    return core.wait_event("iam.state", lambda e: e["signed_in"])


def test_sign_in_share_refresh_and_sign_out(provider, core_factory):
    provider.configure(token_expires_in=30, email="ana.r+tél@example.com")
    core = core_factory(ca_file=provider.ca_file, iam_url=provider.http_url)
    assert core.call("iam.state")["data"] == {"signed_in": False, "email": "", "pending": False}

    st = sign_in(provider, core)
    # the e-mail came out of the token's base64url payload
    assert st == {"ev": "iam.state", "signed_in": True, "email": "ana.r+tél@example.com",
                  "pending": False}
    token_req = provider.requests("/token")[0]
    form = urllib.parse.parse_qs(token_req["body"])
    assert form["grant_type"] == ["authorization_code"] and form["client_id"] == ["orkiv"]
    assert token_req["headers"]["Content-Type"] == "application/x-www-form-urlencoded"
    with open(os.path.join(core.options["data_dir"], "iam.json")) as f:
        stored = json.load(f)
    assert stored["refresh_token"] and stored["email"] == "ana.r+tél@example.com"
    assert "pending_verifier" not in stored

    # Three users of a token that has less than a minute left: one /refresh
    # before their requests, and one bearer on all three. The three commands
    # go in one write, so that they reach the core together. (The sign-in
    # turned text messaging on, which takes tokens of its own whenever it
    # needs them: only what comes after the three commands is counted, up
    # to their first request.)
    core.wait_event("sms.changed")
    assert core.call("prov.start", url=provider.https_url)["ok"]
    mark, before = core.mark(), len(provider.requests())
    core.send_together("prov.signin.list", 3)
    evs = core.wait_count("prov.signin.softphones", 3, since=mark)
    assert len(evs) == 3 and evs[0]["softphones"] == [{"endpoint_id": "ep-7", "name": "Desk"}]
    paths = [r["path"] for r in provider.requests()[before:]]
    assert paths[:paths.index("/v1/signin/softphones")].count("/refresh") == 1, paths
    bearers = {r["headers"]["Authorization"] for r in provider.requests("/v1/signin/softphones")}
    assert len(bearers) == 1

    # Sign-in enrolment with the user's token.
    mark = core.mark()
    assert core.call("prov.signin.enroll", endpoint_id="ep-7")["ok"]
    active = core.wait_event("prov.state", lambda e: e["state"] == "active", since=mark)
    assert active["endpoint_id"] == "ep-7"

    # Sign-out revokes the refresh token.
    rt = provider.state()["refresh_tokens"][0]
    mark = core.mark()
    assert core.call("iam.logout")["ok"]
    assert core.wait_event("iam.state", since=mark)["signed_in"] is False
    deadline = time.monotonic() + 5
    while not provider.requests("/revoke") and time.monotonic() < deadline:
        time.sleep(0.05)
    assert json.loads(provider.requests("/revoke")[0]["body"]) == {"refresh_token": rt}
    with open(os.path.join(core.options["data_dir"], "iam.json")) as f:
        assert json.load(f)["refresh_token"] == ""


def test_refresh_refused_signs_out(provider, core_factory):
    provider.configure(token_expires_in=30)
    core = core_factory(ca_file=provider.ca_file, iam_url=provider.http_url)
    sign_in(provider, core)
    assert core.call("prov.start", url=provider.https_url)["ok"]
    provider.script("POST", "/refresh", status=401, json_body={"error": "invalid_grant"}, times=1)

    mark = core.mark()
    assert core.call("prov.signin.list")["ok"]
    assert core.wait_event("iam.failed", since=mark) == {"ev": "iam.failed", "code": "refresh"}
    assert core.wait_event("iam.state", since=mark)["signed_in"] is False
    err = core.wait_event("prov.error", lambda e: e["op"] == "signin", since=mark)
    assert err["code"] == "signed_out"
    assert core.call("iam.state")["data"]["signed_in"] is False


def test_wrong_verifier_and_foreign_state_are_refused(provider, core_factory):
    provider.configure()
    core = core_factory(ca_file=provider.ca_file, iam_url=provider.http_url)

    # The application's own redirect; a second login replaces the first.
    first = core.call("iam.login", redirect="orkiv://cb")["data"]["url"]
    second = core.call("iam.login", redirect="orkiv://cb")["data"]["url"]
    state2 = urllib.parse.parse_qs(urllib.parse.urlsplit(second).query)["state"][0]
    assert core.named("iam.failed") == []
    with open(os.path.join(core.options["data_dir"], "iam.json")) as f:
        assert json.load(f)["pending_state"] == state2

    # The first login's state is no longer ours: refused, still pending.
    loc1 = provider.browse(first)
    r = core.call("iam.callback", url=loc1)
    assert r["ok"] is False and r["error"] == "invalid"
    assert core.call("iam.callback", url="orkiv://cb#code=x&state=" + state2)["error"] == "invalid"
    assert core.call("iam.state")["data"]["pending"] is True

    # The first login's code with our state: the service checks the verifier
    # against the first challenge and refuses the exchange.
    code1 = urllib.parse.parse_qs(urllib.parse.urlsplit(loc1).query)["code"][0]
    mark = core.mark()
    assert core.call("iam.callback", url=f"orkiv://cb?code={code1}&state={state2}")["ok"]
    assert core.wait_event("iam.failed", since=mark) == {"ev": "iam.failed", "code": "exchange"}
    assert core.call("iam.state")["data"] == {"signed_in": False, "email": "", "pending": False}

    # An error in the redirect ends the sign-in with its text.
    third = core.call("iam.login", redirect="orkiv://cb")["data"]["url"]
    state3 = urllib.parse.parse_qs(urllib.parse.urlsplit(third).query)["state"][0]
    mark = core.mark()
    r = core.call("iam.callback", url=f"orkiv://cb?error=access_denied&state={state3}")
    assert r["ok"] is False
    assert core.wait_event("iam.failed", since=mark)["code"] == "access_denied"
    assert core.call("iam.callback", url="orkiv://cb?code=a&state=b")["error"] == "not_pending"
    assert core.call("iam.login", redirect="x" * 96)["error"] == "invalid"


def test_pending_application_redirect_survives_a_restart(provider, core_factory):
    provider.configure()
    core = core_factory(ca_file=provider.ca_file, iam_url=provider.http_url)
    url = core.call("iam.login", redirect="orkiv://cb")["data"]["url"]
    core.restart()
    assert core.call("iam.state")["data"]["pending"] is True
    loc = provider.browse(url)
    assert core.call("iam.callback", url=loc)["ok"]
    assert core.wait_event("iam.state", lambda e: e["signed_in"])["email"] == "ana.r@example.com"

    # A loopback sign-in is not resumed.
    core.call("iam.login")
    core.restart()
    assert core.call("iam.state")["data"]["pending"] is False


def test_listener_ignores_an_error_without_our_state(provider, core_factory):
    """Any local process can reach the loopback listener: only a request
    carrying the pending state may end the sign-in."""
    provider.configure()
    core = core_factory(ca_file=provider.ca_file, iam_url=provider.http_url)
    url = core.call("iam.login")["data"]["url"]
    q = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
    redirect, state = q["return_to"][0], q["state"][0]
    assert redirect.startswith("http://127.0.0.1:") and redirect.endswith("/oauth")

    def visit(query):
        with urllib.request.urlopen(redirect + "?" + query, timeout=5) as r:
            return r.read().decode()

    mark = core.mark()
    for query in ("error=x", "error=x&state=" + "A" * 22, "state=&error=x",
                  "code=c&error=x&state=" + state[:-1]):
        assert "Connexion non terminée" in visit(query), query
    assert core.call("iam.state")["data"]["pending"] is True
    assert core.named("iam.failed") == []
    ignored = [e for e in core.named("log") if "redirect without our state, ignored" in e["msg"]]
    assert len(ignored) == 4

    # With the pending state the error ends the sign-in with its text.
    assert "Connexion non terminée" in visit("error=x&state=" + state)
    assert core.wait_event("iam.failed", since=mark) == {"ev": "iam.failed", "code": "x"}
    assert core.wait_event("iam.state", lambda e: not e["pending"], since=mark)["signed_in"] is False
