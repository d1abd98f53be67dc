"""Attended transfer against SIPp far ends: the REFER on the first call's
dialog names the consult call's peer with that dialog's Call-ID and tags;
once it is out the transfer can no longer be cancelled."""
import re
import urllib.parse

import pytest

from core_phone import CorePhone
from test_calls_sipp import SIPP, finish, scen, sipp_on_free_port

pytestmark = pytest.mark.skipif(not SIPP, reason="sipp is not installed")


def test_attended_refer_names_the_consult_dialog(tmp_path):
    with CorePhone(tmp_path / "a") as a:
        assert a.call("account.add", account={
            "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
            "register": False})["ok"]
        assert a.call("sip.trace", enable=True)["ok"]
        sb, pb = sipp_on_free_port(scen("uas_refer_pending.xml"))
        try:
            sc, pc = sipp_on_free_port(scen("uas_answer.xml"))
        except AssertionError:
            sb.kill()
            raise
        try:
            m = a.mark()
            ab = a.call("call.dial", to=f"sip:bob@127.0.0.1:{pb}")["data"]["call"]
            a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "established", 10, m)
            r = a.call("call.transfer", call=ab, to=f"sip:carol@127.0.0.1:{pc}", attended=True)
            assert r["ok"], r
            ac = r["data"]["consult"]
            refer = a.wait(lambda e: e["ev"] == "sip.trace" and e["dir"] == "tx" and
                           e["msg"].startswith("REFER "), 10, m)["msg"]
            assert f"Call-ID: {ab}" in refer
            ok = next(e["msg"] for e in a.events[m:] if e["ev"] == "sip.trace" and
                      e["dir"] == "rx" and e["msg"].startswith("SIP/2.0 200") and
                      f"Call-ID: {ac}" in e["msg"] and "INVITE" in e["msg"])
            c_tag = re.search(r"^To:.*;tag=([^;\r\n]+)", ok, re.M).group(1)
            a_tag = re.search(r"^From:.*;tag=([^;\r\n]+)", ok, re.M).group(1)
            refer_to = re.search(r"^Refer-To: <(.*)>\r$", refer, re.M).group(1)
            uri, _, hdrs = refer_to.partition("?")
            assert uri == f"sip:carol@127.0.0.1:{pc}"
            name, _, value = hdrs.partition("=")
            assert name == "Replaces"
            assert urllib.parse.unquote(value) == f"{ac};to-tag={c_tag};from-tag={a_tag}"

            r = a.call("call.transfer_cancel", call=ac)
            assert r["error"] == "too_late"
            assert a.call("call.hangup", call=ac)["ok"]
            assert a.call("call.hangup", call=ab)["ok"]
            finish(sb)
            finish(sc)
        finally:
            for s in (sb, sc):
                if s.poll() is None:
                    s.kill()
