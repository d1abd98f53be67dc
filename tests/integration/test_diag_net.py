"""Network diagnostics on the real core: name look-ups (duplicates, bad
hosts, a name that does not exist, a look-up still running at the stop),
web requests (any status is ok, a certificate of another CA is not), SIP
OPTIONS to Kamailio and to a SIPp answering 404, the line states, STUN
against a local responder (mapped ports, errors, the RTP port range) and
the MOS estimate."""
import os
import subprocess
import time

import pytest

from core_phone import CorePhone, account
from harness.sippeer import SipPeer
from harness.stun_responder import StunResponder
from test_calls_sipp import SIPP, free_port, finish, scen, sipp


def result(p, tag, timeout=10):
    return p.wait_event("diag.result", lambda e: e["tag"] == tag, timeout=timeout)


def start(p, cmd, **params):
    r = p.call(cmd, **params)
    assert r["ok"], r
    return r["data"]["tag"]


@pytest.fixture
def phone(tmp_path):
    with CorePhone(str(tmp_path / "p")) as p:
        yield p


def test_dns_lookups_and_bad_hosts(phone):
    p = phone
    tag = start(p, "diag.dns", host="localhost")
    assert tag.startswith("t") and int(tag[1:]) >= 1
    ev = result(p, tag)
    assert ev["ok"] is True and ev["test"] == "dns" and ev["host"] == "localhost"
    assert "127.0.0.1" in ev["addresses"]
    assert len(ev["addresses"]) == len(set(ev["addresses"]))
    assert ":" not in ev["addresses"][0] and ev["ms"] >= 0

    # tags count up, one per job, and each job reports once
    t2 = start(p, "diag.dns", host="127.0.0.1")
    assert int(t2[1:]) == int(tag[1:]) + 1
    assert result(p, t2)["addresses"] == ["127.0.0.1"]
    time.sleep(0.2)
    assert len([e for e in p.named("diag.result") if e["tag"] in (tag, t2)]) == 2

    for host in ("", " ", "a b", "a/b", "a\\b", "a@b", "a\rb", "a\nb", "h" * 256):
        r = p.call("diag.dns", host=host)
        assert (r["ok"], r["error"]) == (False, "invalid"), repr(host)
    assert p.call("diag.dns")["error"] == "invalid"
    assert p.call("diag.dns", host="h" * 255)["ok"]


def test_unknown_name_is_not_found(tmp_path, monkeypatch):
    # in a network namespace with only loopback, the look-up that reaches
    # for the system's name server goes nowhere
    if subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode:
        pytest.skip("no network namespaces here")
    wrapper = ["unshare", "-rn", "sh", "-c", 'ip link set lo up; exec "$0" "$@"']
    monkeypatch.setattr("harness.corecli.wrapper", lambda: list(wrapper))
    with CorePhone(str(tmp_path / "n")) as p:
        tag = start(p, "diag.dns", host="nothing-here.invalid")
        ev = result(p, tag, timeout=20)
        assert (ev["ok"], ev["error"], ev["host"]) == (False, "not_found",
                                                       "nothing-here.invalid")
        assert "addresses" not in ev


def test_lookup_running_at_stop_reports_nothing(tmp_path):
    # a look-up held for 30 s: a stop that waited for it would outlast the
    # 10 s stop() gives the core and be killed
    p = CorePhone(str(tmp_path / "d"), {"diag_dns_delay_ms": 30000})
    tag = start(p, "diag.dns", host="localhost")
    t0 = time.monotonic()
    p.stop()
    # the stop does not wait for the look-up
    assert time.monotonic() - t0 < 15
    assert p.proc.returncode == 0, p.stderr[-2000:]
    assert not [e for e in p.events if e.get("ev") == "diag.result" and e["tag"] == tag]
    assert "LeakSanitizer" not in p.stderr and "AddressSanitizer" not in p.stderr


def test_https_any_status_and_foreign_ca(tmp_path, provider):
    provider.script("GET", "/busy", status=503, body="down")
    with CorePhone(str(tmp_path / "a"), {"ca_file": provider.ca_file}) as p:
        tag = start(p, "diag.https", url=provider.https_url + "/busy")
        ev = result(p, tag)
        assert (ev["ok"], ev["test"], ev["status"]) == (True, "https", 503)
        assert ev["ms"] >= 0
        got = [r for r in provider.requests("/busy")]
        assert got and got[-1]["headers"]["Accept"] == "*/*"

        # nothing listens
        port = free_port()
        tag = start(p, "diag.https", url=f"https://127.0.0.1:{port}/")
        ev = result(p, tag)
        assert (ev["ok"], ev["error"]) == (False, "unreachable") and ev["message"]

        for url in ("", "ftp://x/", "https://a b/", "https://x/\r\n", 'https://x/"',
                    "https://x/<", "https://x/>", "example.com"):
            r = p.call("diag.https", url=url)
            assert (r["ok"], r["error"]) == (False, "invalid"), repr(url)

    # the provider's certificate comes from a CA this core does not trust
    with CorePhone(str(tmp_path / "b")) as p:
        tag = start(p, "diag.https", url=provider.https_url + "/busy")
        ev = result(p, tag)
        assert (ev["ok"], ev["error"]) == (False, "unreachable")


def test_options_lines_and_refused_line(tmp_path, kamailio):
    primary, _ = kamailio
    with CorePhone(str(tmp_path / "p")) as p, SipPeer("refuser") as refuser:
        assert p.call("account.add", account=account("alice", server=primary))["ok"]
        assert p.call("account.add", account={
            "id": "ann", "uri": "sip:ann@orkiv.test", "password": "x",
            "proxy": refuser.uri})["ok"]
        reg = refuser.request("REGISTER", timeout=10)
        refuser.reply(reg, 403, "Forbidden", to_tag="r1")
        p.wait(lambda e: e["ev"] == "account.state" and e["account"] == "alice" and
               e["state"] == "registered")
        p.wait(lambda e: e["ev"] == "account.state" and e["account"] == "ann" and
               e["state"] == "failed")

        lines = p.call("diag.lines")["data"]["lines"]
        by = {ln["account"]: ln for ln in lines}
        assert by["alice"]["registered"] is True and by["alice"]["last"]
        assert by["ann"]["registered"] is False and "403" in by["ann"]["last"]

        tag = start(p, "diag.options", account="alice")
        ev = result(p, tag)
        assert ev["ok"] is True and ev["test"] == "options"
        assert isinstance(ev["code"], int) and ev["code"] >= 200
        assert isinstance(ev["reason"], str) and ev["rtt_ms"] >= 0

        assert p.call("diag.options", account="nobody")["error"] == "no_account"
        assert p.call("diag.options")["error"] == "no_account"


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
def test_options_404_from_sipp(tmp_path):
    sipp_port = free_port()
    with CorePhone(str(tmp_path / "p")) as p:
        assert p.call("account.add", account={
            "id": "alice", "uri": f"sip:alice@127.0.0.1:{sipp_port}", "password": "x",
            "register": False})["ok"]
        s = sipp(scen("uas_options_404.xml"), sipp_port)
        time.sleep(0.3)
        tag = start(p, "diag.options", account="alice")
        ev = result(p, tag)
        finish(s)
        assert (ev["ok"], ev["code"], ev["reason"]) == (True, 404, "Not Found Here")


def stun_result(p, server, **extra):
    tag = start(p, "diag.stun", server=server, **extra)
    return result(p, tag, timeout=15)


def test_stun_binding_outcomes(phone):
    p = phone
    with StunResponder() as stun:
        ev = stun_result(p, stun.server)
        port = stun.sources[-1][1]
        assert ev["ok"] is True and ev["test"] == "stun"
        assert ev["public"] == f"127.0.0.1:{port}"
        assert ev["local"] == f"127.0.0.1:{port}"
        assert (ev["nat"], ev["port_kept"], ev["rtp"]) == (False, True, False)

        stun.mode = "mapped"
        ev = stun_result(p, stun.server)
        assert ev["ok"] and ev["public"] == f"127.0.0.1:{stun.sources[-1][1]}"

        stun.mode = "other_port"
        ev = stun_result(p, stun.server)
        assert (ev["ok"], ev["port_kept"], ev["nat"]) == (True, False, False)

        stun.mode = "error"
        ev = stun_result(p, stun.server)
        assert (ev["ok"], ev["error"]) == (False, "failed") and ev["message"]

        stun.mode = "no_address"
        ev = stun_result(p, stun.server)
        assert (ev["ok"], ev["error"]) == (False, "no_address")

    for server in ("", ":3478", "a b", "h" * 256 + ":1", "host:port", "a:1:2"):
        r = p.call("diag.stun", server=server)
        assert (r["ok"], r["error"]) == (False, "invalid"), server
    assert p.call("diag.stun")["error"] == "invalid"


def test_stun_unknown_host_and_silence(phone):
    p = phone
    ev = stun_result(p, "bad..host..:1")
    assert (ev["ok"], ev["error"]) == (False, "not_found") and ev["message"]
    with StunResponder("silent") as stun:
        ev = stun_result(p, stun.server)
        # 500 ms, 4 retransmissions and a final wait: about 9.5 s
        assert (ev["ok"], ev["error"]) == (False, "timeout")


def test_stun_rtp_range_binds_even_ports(tmp_path):
    with CorePhone(str(tmp_path / "r"), {"rtp_ports": {"min": 20000, "max": 20010}}) as p, \
         StunResponder() as stun:
        for _ in range(12):
            ev = stun_result(p, stun.server, rtp=True)
            assert ev["ok"] and ev["rtp"] is True
        ports = {src[1] for src in stun.sources}
        assert ports <= {20000, 20002, 20004, 20006, 20008}, ports
        assert len(ports) >= 2


@pytest.mark.parametrize("params,mos,r,verdict", [
    ({"rtt_ms": 0, "jitter_ms": 0, "loss_pct": 0, "codec": "opus"}, 4.36, 90.7, "excellent"),
    ({"rtt_ms": 0, "jitter_ms": 0, "loss_pct": 5, "codec": "opus"}, 3.91, 77.1, "good"),
    # 60 ms of jitter counts as 5 points of loss
    ({"rtt_ms": 0, "jitter_ms": 60, "loss_pct": 0, "codec": "OPUS/48000"}, 3.91, 77.1, "good"),
    ({"loss_pct": 5, "codec": "pcmu"}, None, None, None),
    ({"loss_pct": 5, "codec": "g722"}, None, None, None),
    ({"loss_pct": 5, "codec": "speex"}, None, None, None),
    ({}, 4.36, 90.7, "excellent"),
])
def test_mos_table(phone, params, mos, r, verdict):
    got = phone.call("diag.mos", **params)["data"]
    if mos is not None:
        assert (got["mos"], got["r"], got["verdict"]) == (mos, r, verdict)
    else:
        # codec robustness: G.722 suffers most, unknown codecs count as G.711
        pcmu = phone.call("diag.mos", loss_pct=5, codec="pcmu")["data"]
        g722 = phone.call("diag.mos", loss_pct=5, codec="g722")["data"]
        opus = phone.call("diag.mos", loss_pct=5, codec="opus")["data"]
        assert g722["r"] < pcmu["r"] < opus["r"]
        assert got["r"] == (g722["r"] if params["codec"] == "g722" else pcmu["r"])
