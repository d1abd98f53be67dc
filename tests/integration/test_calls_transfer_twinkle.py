"""A blind transfer to twinkle-console with its default profile: it
accepts the REFER (202), reports "pending" with "100 Trying" and then
waits for its user, who never answers; its console may also turn the
transfer down, and whether that final NOTIFY ("603 Decline") gets out
before the phone's own wait ends depends on twinkle's threads. The phone
settles the transfer as failed with what it was told: the final report's
status when one came, or "408 Request Timeout" once the referred call has
shown no progress for 2*64*T1 (2 s with the SIP waits run 32 times
faster)."""
import re
import shutil

import pytest

from core_phone import CorePhone, account
from harness.kamailio import DOMAIN
from harness.twinkle_peer import TWINKLE, Twinkle
from test_calls_basic import call_state, registered

pytestmark = pytest.mark.skipif(not (TWINKLE and shutil.which("script")),
                                reason="twinkle-console is not installed")


def test_transfer_twinkle_leaves_pending_fails(kamailio, tmp_path):
    primary, _ = kamailio
    tw = Twinkle(str(tmp_path / "bob"), "bob", "bob-secret", DOMAIN, primary.uri)
    try:
        with CorePhone(tmp_path / "a", {"audio": {"driver": "null", "rtp_timeout": 0}},
                       timer_div=32) as p:
            assert p.call("account.add", account=account(
                "alice", server=primary, codecs=["PCMU/8000/1"]))["ok"]
            registered(p, "alice")
            tw.registered()
            assert p.call("sip.trace", enable=True)["ok"]
            m, tm = p.mark(), tw.mark()
            cid = p.call("call.dial", to="bob")["data"]["call"]
            tw.wait_line(r"incoming call", tm)
            tw.command("answer")
            call_state(p, "established", m)

            assert p.call("call.transfer", call=cid, to="carol")["ok"]
            ev = p.wait(lambda e: e["ev"] == "call.transfer_failed", 10, m)
            assert ev["call"] == cid
            # what twinkle had said of it when the phone gave up
            upto = next(i for i in range(m, len(p.events)) if p.events[i] is ev)
            notes = [e["msg"] for e in p.events[m:upto] if e["ev"] == "sip.trace" and
                     e["dir"] == "rx" and e["msg"].startswith("NOTIFY ") and
                     "Event: refer" in e["msg"]]
            print(f"\ntransfer failed with {ev['reason']} after {len(notes)} reports")
            # (once, on a loaded machine, twinkle refused the REFER at once
            # with "500 Request received out of order": what went each way
            # says which request it took the REFER to have overtaken)
            assert notes, ("no report of the transfer before it failed", [
                (e["dir"], e["msg"].split("\r\n", 1)[0],
                 next((l for l in e["msg"].split("\r\n") if l.lower().startswith("cseq:")), ""))
                for e in p.events[m:upto] if e["ev"] == "sip.trace"])
            if ev["reason"] == "408 Request Timeout":
                # pending, and nothing final
                assert all("Subscription-State: pending" in n for n in notes), notes
            else:
                # the final report, as the last NOTIFY had it
                final = re.search(r"^SIP/2\.0 ([3-6][0-9][0-9] [^\r\n]*)", notes[-1], re.M)
                assert final and final.group(1) == ev["reason"], (ev["reason"], notes[-1])
                assert all("Subscription-State: pending" in n for n in notes[:-1]), notes

            # twinkle takes no console hang-up in this state: the phone
            # ends the call
            assert p.call("call.hangup", call=cid)["ok"]
            call_state(p, "ended", m)
    finally:
        tw.close()
