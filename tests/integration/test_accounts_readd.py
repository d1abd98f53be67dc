"""A line saved again stays reachable: the application saves an edited
account as "account.remove" and "account.add" of the same id at once. The
line keeps its REGISTER Call-ID, so its new REGISTERs must go on above
every CSeq the removed line sent, its un-REGISTER included: Kamailio takes
the requests of one Call-ID in CSeq order, and an un-REGISTER sent again
after its answer was lost, reaching it after the new REGISTER, must not
remove the new binding. The numbers go on above those of the run before
after a restart too."""
import json
import re
import threading
import time

from core_phone import CorePhone, SipTap, account


def first_line_and_cseq(data):
    text = data.decode("utf-8", errors="replace")
    m = re.search(r"^CSeq\s*:\s*(\d+)\s+(\S+)", text, re.IGNORECASE | re.MULTILINE)
    return text.split("\r\n", 1)[0], (int(m.group(1)), m.group(2)) if m else None


class LoseUnregisterAnswers:
    """Tap rewrite: the first 200 to each un-REGISTER is lost on its way
    to the phone, which then sends the un-REGISTER again after the new
    REGISTER of the line."""

    def __init__(self, tap):
        self.tap = tap
        self.lost = []
        self.lock = threading.Lock()

    def __call__(self, data, from_phone):
        if from_phone:
            return data
        first, cseq = first_line_and_cseq(data)
        if not first.startswith("SIP/2.0 200") or not cseq or cseq[1] != "REGISTER":
            return data
        unreg = [m for m in self.tap.requests() if m.cseq == cseq[0] and m.expires == 0]
        with self.lock:
            if not unreg or cseq[0] in self.lost:
                return data
            self.lost.append(cseq[0])
        return b"\r\n\r\n"     # a keep-alive in its place


def branch(msg):
    m = re.search(r"branch=([^;,\s]+)", msg.header("Via") or "")
    return m.group(1) if m else None


def test_line_removed_and_added_at_once_stays_reachable(kamailio, tmp_path):
    primary, _ = kamailio
    with SipTap(primary) as tap, CorePhone(tmp_path / "a") as a, CorePhone(tmp_path / "b") as b:
        line = account("alice", server=tap.uri)
        assert a.call("account.add", account=line)["ok"]
        a.state("alice", "registered")
        assert b.call("account.add", account=account("bob", "bob", server=primary))["ok"]
        b.state("bob", "registered")
        lose = LoseUnregisterAnswers(tap)
        tap.rewrite = lose

        # saved once, again, then twice in one go
        for rnd, times in enumerate((1, 1, 2)):
            m = a.mark()
            # "save account": remove and add in one write, handled at once
            ids = list(range(9000 + 10 * rnd, 9000 + 10 * rnd + 2 * times))
            a.send_raw("\n".join(
                '{"cmd":"account.remove","id":%d,"account":"alice"}\n'
                '{"cmd":"account.add","id":%d,"account":%s}'
                % (ids[2 * i], ids[2 * i + 1], json.dumps(line)) for i in range(times)))
            for i in ids:
                assert a.result(i)["ok"]
            a.state("alice", "registered", start=m)
            # the un-REGISTER whose answer was lost goes again after 0.5 s
            time.sleep(1.5)
            assert lose.lost, "no un-REGISTER's answer was lost"
            assert a.accounts()["alice"]["registered"]

            ma, mb = a.mark(), b.mark()
            r = b.call("call.dial", to="alice")
            assert r["ok"], r
            ev = b.wait(lambda e: e["ev"] == "call.state" and e["state"] in ("ringing", "ended"),
                        10, mb)
            assert ev["state"] == "ringing", f"round {rnd}: the call to the line got {ev}"
            inc = a.wait(lambda e: e["ev"] == "call.state" and e["state"] == "incoming", 5, ma)
            assert a.call("call.hangup", call=inc["call"], code=486)["ok"]
            b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, mb)

        # every REGISTER under the line's one Call-ID above all sent before
        # it (a retransmission keeps its branch and its number)
        regs = tap.requests()
        assert len({m.header("Call-ID") for m in regs}) == 1
        seen, top, sequence = {}, 0, []
        for msg in regs:
            br = branch(msg)
            if br in seen:
                assert seen[br] == msg.cseq
                continue
            seen[br] = msg.cseq
            sequence.append((msg.cseq, msg.expires))
            assert msg.cseq > top, f"CSeq went back: {sequence}"
            top = msg.cseq
        print("REGISTER CSeq (expires):", sequence)


def test_restart_goes_on_above_every_cseq_sent(kamailio, tmp_path):
    """A run that sent more REGISTERs than the seconds since its start
    account for (40 "register now" in a row), killed and started again at
    once: the first REGISTER of the new run is above every one of the run
    before, which a first CSeq made from the clock alone is not."""
    primary, _ = kamailio
    with SipTap(primary) as tap, CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account("alice", server=tap.uri))["ok"]
        ph.state("alice", "registered")
        for _ in range(40):
            m = ph.mark()
            assert ph.call("account.register", account="alice")["ok"]
            ph.state("alice", "registered", start=m)
        before = [msg.cseq for msg in tap.requests()]
        ph.kill()
        ph._init_io()
        ph.start()
        n = len(tap.requests())
        assert ph.call("account.add", account=account("alice", server=tap.uri))["ok"]
        ph.state("alice", "registered")
        after = tap.requests()[n:]
        assert {m.header("Call-ID") for m in tap.requests()} == {tap.requests()[0].header("Call-ID")}
        assert after[0].cseq > max(before), (max(before), [m.cseq for m in after])
        assert [m.cseq for m in after] == sorted(m.cseq for m in after)
