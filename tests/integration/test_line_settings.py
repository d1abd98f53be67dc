"""Cell-phone and redirect settings and feedback through the real core
against the provider fake: the line rule, the keys passed through with
their types, answers copied into events (an "ev" member never renames the
event), the failure codes, the feedback tag and error mapping, and every
command before provisioning is active."""
import errno
import json
import os

import pytest

TRUNCATED = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"x"


def last(provider, path):
    return provider.requests(path)[-1]


def answer(phone, cmd, events, **params):
    """Runs a command that must start, and returns the event answering it."""
    m = phone.mark()
    r = phone.call(cmd, **params)
    assert r["ok"], r
    ev = phone.wait_event(lambda e: e["ev"] in events, since=m, timeout=15)
    ev.pop("_t", None)
    return ev


def cell(phone, cmd="cell.get", **params):
    return answer(phone, cmd, ("cell.state", "cell.failed"), **params)


def test_cell_line_rule_and_keys(provider, active_phone):
    provider.configure()
    provider.lines(cell={"": {"number": "+15145550100", "ring": "both"}})
    p = active_phone("p")

    line = "L" * 64
    assert cell(p, line=line) == {"ev": "cell.state", "line": line}
    req = last(provider, "/v1/cell")
    assert (req["method"], req["query"]) == ("GET", "line=" + line)

    for params in ({"line": ""}, {}):
        assert cell(p, **params) == {"ev": "cell.state", "line": "",
                                     "number": "+15145550100", "ring": "both"}
        assert last(provider, "/v1/cell")["raw_path"] == "/v1/cell"

    n = len(provider.requests("/v1/cell"))
    for bad in (" ", "a b", "a\rb", "a\nb", "a\tb", "L" * 65, "a/b", "a?b", "a#b", "a%b",
                "a&b", "a=b", 5):
        for cmd in ("cell.get", "cell.set"):
            r = p.call(cmd, line=bad, number="1")
            assert (r["ok"], r["error"], r["message"]) == (False, "invalid",
                                                           os.strerror(errno.EINVAL)), bad
    assert len(provider.requests("/v1/cell")) == n

    # null keys left out, types kept, other members not sent
    ev = cell(p, "cell.set", line="desk", number="+15145550111", ring=None, after_s=20,
              move=True, extra="no")
    req = last(provider, "/v1/cell")
    assert (req["method"], req["query"]) == ("PUT", "line=desk")
    assert json.loads(req["body"]) == {"number": "+15145550111", "after_s": 20, "move": True}
    assert ev == {"ev": "cell.state", "line": "desk", "number": "+15145550111",
                  "after_s": 20, "move": True}
    cell(p, "cell.set", ring=["a", {"b": 1}], after_s=1.5, move={"to": None}, number=None)
    assert json.loads(last(provider, "/v1/cell")["body"]) == {
        "ring": ["a", {"b": 1}], "after_s": 1.5, "move": {"to": None}}


@pytest.mark.parametrize("script, code", [
    (dict(status=204, body=""), "refused"),
    (dict(status=404, json_body={"message": "no"}), "unavailable"),
    (dict(status=404, body=""), "unavailable"),
    (dict(status=403, json_body={"error": {"code": "not_allowed"}}), "not_allowed"),
    (dict(status=200, body="not json"), "refused"),
    (dict(status=302, body=""), "refused"),
    (dict(raw=TRUNCATED), "network"),
])
def test_cell_and_redirect_failures(provider, active_phone, script, code):
    provider.configure()
    p = active_phone("p")
    provider.script("*", "/v1/cell", times=2, **script)
    provider.script("*", "/v1/redirect-targets", times=2, **script)
    assert cell(p) == {"ev": "cell.failed", "op": "get", "code": code}
    assert cell(p, "cell.set", number="1") == {"ev": "cell.failed", "op": "set", "code": code}
    assert answer(p, "redirect.get", ("redirect.targets", "redirect.failed")) == \
        {"ev": "redirect.failed", "op": "get", "code": code}
    assert answer(p, "redirect.set", ("redirect.targets", "redirect.failed"), mine=[]) == \
        {"ev": "redirect.failed", "op": "set", "code": code}
    assert f"cell.failed: get failed: {code}" in p.logs()


def test_redirect_targets_and_an_ev_member(provider, active_phone):
    provider.configure()
    provider.lines(redirect={"mine": ["+15145550100"], "hidden": []})
    p = active_phone("p")
    ev = answer(p, "redirect.get", ("redirect.targets", "redirect.failed"))
    assert ev == {"ev": "redirect.targets", "mine": ["+15145550100"], "hidden": []}

    ev = answer(p, "redirect.set", ("redirect.targets", "redirect.failed"),
                mine=["+15145550199"], hidden=None)
    assert json.loads(last(provider, "/v1/redirect-targets")["body"]) == {"mine": ["+15145550199"]}
    assert ev["mine"] == ["+15145550199"]

    # an answer member named "ev" cannot rename the event
    provider.script("GET", "/v1/cell", times=1,
                    json_body={"ev": "call.state", "number": "9", "n": 1.25})
    m = p.mark()
    assert p.call("cell.get")["ok"]
    ev = p.wait_event("cell.state", since=m)
    assert ev["number"] == "9" and ev["n"] == 1.25 and ev["ev"] == "cell.state"
    assert p.named("call.state", since=m) == []


def sent(phone, **params):
    return answer(phone, "feedback.send", ("feedback.sent",), **params)


def test_feedback(provider, active_phone):
    provider.configure()
    p = active_phone("p")
    ev = sent(p, kind="feature", title="Dark mode", app_version="1.2.0", platform="linux",
              tag="t1", extra="no", body=None)
    assert ev == {"ev": "feedback.sent", "ok": True, "ref": "fb-1", "tag": "t1"}
    req = last(provider, "/v1/feedback")
    assert json.loads(req["body"]) == {"kind": "feature", "title": "Dark mode",
                                       "app_version": "1.2.0", "platform": "linux"}
    sent(p, kind="change", title="Bigger keys", body="Please")
    assert json.loads(last(provider, "/v1/feedback")["body"]) == {
        "kind": "change", "title": "Bigger keys", "body": "Please"}

    ev = answer(p, "feedback.list", ("feedback.list",), tag="L")
    assert ev["ok"] and ev["tag"] == "L" and [i["ref"] for i in ev["items"]] == ["fb-1", "fb-2"]

    cases = [
        (dict(status=200, json_body={"ref": "x"}), "failed"),
        (dict(status=200, json_body={"error": {"code": "duplicate"}}), "duplicate"),
        (dict(status=201, json_body={"ref": 5}), "failed"),
        (dict(status=429, body=""), "rate_limited"),
        (dict(status=429, json_body={"error": {"code": "slow_down"}}), "slow_down"),
        (dict(status=500, body=""), "failed"),
        (dict(raw=TRUNCATED), "unreachable"),
    ]
    for script, code in cases:
        provider.script("POST", "/v1/feedback", times=1, **script)
        ev = sent(p, kind="feature", title="t", tag=code)
        assert ev == {"ev": "feedback.sent", "ok": False, "error": code, "tag": code}, script

    provider.script("GET", "/v1/feedback", times=1, status=200, json_body={"feedback": {}})
    ev = answer(p, "feedback.list", ("feedback.list",))
    assert ev == {"ev": "feedback.list", "ok": False, "error": "failed"}

    for params in ({"kind": "bug", "title": "t"}, {"title": "t"}, {"kind": "feature"},
                   {"kind": "change", "title": ""}, {"kind": "Feature", "title": "t"}):
        r = p.call("feedback.send", **params)
        assert (r["ok"], r["error"]) == (False, "invalid"), params


def test_commands_before_activation(core_cli):
    c = core_cli("c")
    for cmd, params in (("cell.get", {}), ("cell.set", {"number": "1"}),
                        ("redirect.get", {}), ("redirect.set", {"mine": []}),
                        ("feedback.send", {"kind": "feature", "title": "t"}),
                        ("feedback.list", {})):
        r = c.call(cmd, **params)
        assert (r["ok"], r["error"], r["message"]) == (False, "not_active",
                                                       os.strerror(errno.ENOKEY)), cmd
