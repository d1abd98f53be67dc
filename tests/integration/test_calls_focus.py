"""One call in focus: answering a second call holds the first through a
re-INVITE, resuming the first holds the second; dialling while a call is
established holds and silences that call."""
import time

from core_phone import CorePhone, account


def registered(phone, acc):
    phone.wait(lambda e: e["ev"] == "account.state" and e["account"] == acc and
               e["state"] == "registered")


def state(phone, st, start=0, timeout=10.0):
    return phone.wait(lambda e: e["ev"] == "call.state" and e["state"] == st, timeout, start)


def remote_hold(phone, hold, start):
    return phone.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == hold, 10, start)


def header(msg, *names):
    for line in msg.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() in names:
            return value.strip()
    return None


def reinvites_acked(phone, start):
    """The INVITEs the phone sent from start on, each with its ACK sent
    (by Call-ID and CSeq number): none of its re-INVITEs still runs."""
    sent = [e["msg"] for e in phone.events[start:] if e["ev"] == "sip.trace" and
            e["dir"] == "tx"]

    def key(msg):
        return (header(msg, "call-id", "i"), (header(msg, "cseq") or "").split(" ")[0])

    invites = {key(m) for m in sent if m.startswith("INVITE ")}
    acks = {key(m) for m in sent if m.startswith("ACK ")}
    return invites, invites <= acks


def records(phone):
    return {c["call"]: c for c in phone.call("call.list")["data"]["calls"]}


def test_focus_holds_and_resumes(kamailio, tmp_path):
    primary, _ = kamailio
    with CorePhone(tmp_path / "a") as a, CorePhone(tmp_path / "b") as b, \
            CorePhone(tmp_path / "c") as c:
        for p, u in ((a, "alice"), (b, "bob"), (c, "carol")):
            assert p.call("account.add", account=account(u, u, server=primary))["ok"]
            registered(p, u)
        assert b.call("sip.trace", enable=True)["ok"]

        mb = b.mark()
        ca = a.call("call.dial", to="bob")["data"]["call"]
        b_a = state(b, "incoming", mb)["call"]
        assert b.call("call.answer", call=b_a)["ok"]
        state(a, "established")

        mb, ma = b.mark(), a.mark()
        cc = c.call("call.dial", to="bob")["data"]["call"]
        b_c = state(b, "incoming", mb)["call"]
        # an incoming call keeps ringing: the established one is untouched
        assert records(b)[b_a]["on_hold"] is False
        assert b.call("call.answer", call=b_c)["ok"]
        state(c, "established")
        remote_hold(a, "true", ma)
        r = records(b)
        assert r[b_a]["on_hold"] and r[b_a]["silenced"]
        assert not r[b_c]["on_hold"] and not r[b_c]["silenced"]

        # resume the first: the second is held
        ma, mc, mb2 = a.mark(), c.mark(), b.mark()
        assert b.call("call.hold", call=b_a, hold=False)["ok"]
        remote_hold(a, "false", ma)
        remote_hold(c, "true", mc)
        r = records(b)
        assert not r[b_a]["on_hold"] and not r[b_a]["silenced"]
        assert r[b_c]["on_hold"] and r[b_c]["silenced"]

        # a resume sent while the hold's re-INVITE runs waits for it (50 ms
        # ticks) and then goes out; the hold itself must find no re-INVITE
        # of the step before still running (B's ACK of each re-INVITE it
        # sent, matched by call and CSeq: a count of ACKs also takes the
        # ACK of the hold before, when the resume had to wait for it): one
        # that waits would take the resume in its place
        def settled(e):
            invites, acked = reinvites_acked(b, mb2)
            return len(invites) >= 2 and acked
        b.wait(settled, 10)
        ma = a.mark()
        assert b.call("call.hold", call=b_a, hold=True)["ok"]
        assert b.call("call.hold", call=b_a, hold=False)["ok"]
        held = remote_hold(a, "true", ma)
        remote_hold(a, "false", a.events.index(held) + 1)
        assert not records(b)[b_a]["on_hold"]

        # dialling from A while its call is established: held and silenced
        ma, mb, mc = a.mark(), b.mark(), c.mark()
        cx = a.call("call.dial", to="carol")["data"]["call"]
        remote_hold(b, "true", mb)
        # the hang-up below must find the call at C, or C has nothing to end
        c_x = state(c, "incoming", mc)["call"]
        r = records(a)
        assert r[ca]["on_hold"] and r[ca]["silenced"] and r[cx]["state"] in (
            "outgoing", "ringing")

        for p, cid in ((a, cx), (a, ca), (c, cc)):
            assert p.call("call.hangup", call=cid)["ok"]
        b.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
               e["call"] == b_c, 10)
        c.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended" and
               e["call"] == c_x, 10)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and any(records(p) for p in (a, b, c)):
            time.sleep(0.1)
        assert not any(records(p) for p in (a, b, c))
