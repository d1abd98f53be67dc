#!/usr/bin/python3
"""Soak (run by hand, needs build/bin, Kamailio and Debian's baresip and
linphonec where present): far ends that hold alice for minutes, and far
ends that die while they hold her.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_hold_soak.py \\
      [--hold SECONDS] [--timeout SECONDS] [--kinds ours,baresip,linphone]

alice is one of our cores on a Kamailio on loopback, with the start option
"rtp_timeout" (5 s by default). For each kind of far end, bob:

1. live: bob answers alice's call and holds her for --hold seconds (180 by
   default); the call must still be up at the end, and no OPTIONS may have
   been needed while bob reported;
2. crash (ours and baresip): bob holds her again and is killed (SIGKILL);
   the figure is the time from the kill to alice's "ended" (code 701),
   with the SIP and RTCP on the wire around the end printed as a trace
   (a raw capture of loopback: which side sent what, SIP first lines,
   RTCP packet types).

linphonec cannot be killed in a way that stops its media at once from
here (it runs under script(1)), so it is only held live."""
import argparse
import os
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.baresip_peer import BARESIP, Baresip  # noqa: E402
from harness.capture import Capture  # noqa: E402
from harness.kamailio import DOMAIN, Kamailio  # noqa: E402
from harness.linphone_peer import LINPHONEC, Linphone  # noqa: E402

RTCP_NAMES = {200: "SR", 201: "RR", 202: "SDES", 203: "BYE", 204: "APP"}


def state(p, word, start, timeout=15):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == word, timeout, start)


def remote_hold(p, hold, start, timeout=15):
    return p.wait(lambda e: e["ev"] == "call.remote_hold" and e["hold"] == hold, timeout, start)


def is_sip(data):
    first = data.split(b"\r\n", 1)[0]
    return first.startswith(b"SIP/2.0 ") or first.endswith(b" SIP/2.0")


def header(data, name):
    for h in data.split(b"\r\n\r\n", 1)[0].split(b"\r\n")[1:]:
        n, _, v = h.partition(b":")
        if n.strip().lower() == name:
            return v.strip().decode(errors="replace")
    return ""


def describe(data):
    """One datagram in a few words: a SIP first line with its CSeq, RTCP
    packet types, or RTP."""
    if is_sip(data):
        line = data.split(b"\r\n", 1)[0].decode(errors="replace")
        return f"SIP  {line}  [CSeq {header(data, b'cseq')}]"
    pt = data[1]
    if 192 <= pt <= 223:
        kinds, pos = [], 0
        while pos + 4 <= len(data):
            kinds.append(RTCP_NAMES.get(data[pos + 1], str(data[pos + 1])))
            pos += 4 * (int.from_bytes(data[pos + 2:pos + 4], "big") + 1)
        return "RTCP " + "+".join(kinds)
    return f"RTP  pt {pt & 0x7f}"


def call_trace(cap, callid, names, since, until, zero):
    """The call's SIP (by its Call-ID) and its RTCP (between the media
    ports its SDP bodies name, and the ports above them) from since to
    until, timed from zero; RTP is left out."""
    media = set()
    rows = []
    for d in cap.datagrams():
        if is_sip(d.data) and header(d.data, b"call-id") == callid:
            body = d.data.split(b"\r\n\r\n", 1)[-1]
            for line in body.split(b"\r\n"):
                if line.startswith(b"m=audio "):
                    port = int(line.split()[1])
                    media.update((port, port + 1))
    for d in cap.datagrams():
        if d.t < since or d.t > until:
            continue
        if is_sip(d.data):
            if header(d.data, b"call-id") != callid:
                continue
        elif not (d.sport in media and d.dport in media and len(d.data) >= 2 and
                  d.data[0] >> 6 == 2 and 192 <= d.data[1] <= 223):
            continue
        src = names.get(d.sport, str(d.sport))
        dst = names.get(d.dport, str(d.dport))
        rows.append(f"  {d.t - zero:7.2f} s  {src:>10} -> {dst:<10} {describe(d.data)}")
    return rows


def run_kind(kind, args, k, tmp, cap):
    opts = {"audio": {"driver": "null", "rtp_timeout": args.timeout}}
    with CorePhone(os.path.join(tmp, f"alice-{kind}"), opts) as a:
        assert a.call("account.add", account=account(
            "alice", server=k, codecs=["PCMU/8000/1"]))["ok"]
        a.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered", 15)
        bob = None
        try:
            if kind == "ours":
                bob = CorePhone(os.path.join(tmp, "bob-ours"), {"audio": {"driver": "null"}})
                assert bob.call("account.add", account=account(
                    "bob", "bob", server=k, codecs=["PCMU/8000/1"]))["ok"]
                bob.wait(lambda e: e["ev"] == "account.state" and e["state"] == "registered", 15)
            elif kind == "baresip":
                bob = Baresip(os.path.join(tmp, "bob-baresip"), f"sip:bob@{DOMAIN}",
                              "bob-secret", k.uri)
                bob.registered()
            else:
                bob = Linphone(os.path.join(tmp, "bob-linphone"), "bob", "bob-secret", DOMAIN,
                               k.uri)
                bob.registered()

            def connect():
                m, bm = a.mark(), bob.mark()
                a.call("call.dial", to="bob")
                if kind == "ours":
                    bid = state(bob, "incoming", bm)["call"]
                    assert bob.call("call.answer", call=bid)["ok"]
                elif kind == "baresip":
                    bob.event("CALL_INCOMING", start=bm)
                    assert bob.command("accept")["ok"]
                    bid = None
                else:
                    bob.wait_line(r"Receiving new incoming call", bm)
                    bob.command("answer")
                    bid = None
                state(a, "established", m)
                return m, bid

            def hold(bid, on=True):
                if kind == "ours":
                    assert bob.call("call.hold", call=bid, hold=on)["ok"]
                elif kind == "baresip":
                    assert bob.command("hold" if on else "resume")["ok"]
                else:
                    bob.command("pause" if on else "resume")

            # 1. live
            m, bid = connect()
            hold(bid)
            remote_hold(a, "true", m)
            t0 = time.monotonic()
            logs0 = len(a.logs())
            ended = None
            while time.monotonic() - t0 < args.hold:
                ended = [e for e in a.events[m:] if e["ev"] == "call.state" and
                         e["state"] == "ended"]
                if ended:
                    break
                time.sleep(1)
            held = time.monotonic() - t0
            asked = a.logs()[logs0:].count("asking in the dialog")
            verdict = "KEPT" if not ended else f"ENDED ({ended[0].get('reason')})"
            print(f"{kind:8} live holder: {verdict} after {held:.0f} s on hold, "
                  f"{asked} OPTIONS asked")
            hold(bid, False)
            remote_hold(a, "false", m)
            if not ended:
                cid = [e for e in a.events[m:] if e["ev"] == "call.state"][0]["call"]
                assert a.call("call.hangup", call=cid)["ok"]
                state(a, "ended", m)
            time.sleep(1)

            if kind == "linphone":
                return

            # 2. crash while holding
            m, bid = connect()
            since = time.monotonic()
            hold(bid)
            remote_hold(a, "true", m)
            time.sleep(6)
            bob.proc.send_signal(signal.SIGKILL)
            killed = time.monotonic()
            e = state(a, "ended", m, timeout=120)
            took = time.monotonic() - killed
            print(f"{kind:8} killed while holding: alice ended {took:.1f} s later, "
                  f"code {e.get('code')}, reason {e.get('reason')!r}")
            time.sleep(1)
            names = {k.port: "kamailio"}
            print(f"  trace from the hold (t=0 at the kill, +{took:.1f} s alice's end; "
                  f"RTP left out):")
            for row in call_trace(cap, e["call"], names, since, time.monotonic(), killed):
                print(row)
        finally:
            if bob is not None:
                try:
                    bob.close()
                except Exception:
                    pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hold", type=float, default=180)
    ap.add_argument("--timeout", type=int, default=5)
    ap.add_argument("--kinds", default="ours,baresip,linphone")
    args = ap.parse_args()
    kinds = [x for x in args.kinds.split(",") if x]
    if "baresip" in kinds and not BARESIP:
        kinds.remove("baresip")
    if "linphone" in kinds and not LINPHONEC:
        kinds.remove("linphone")

    tmp = tempfile.mkdtemp(prefix="hold-soak-")
    k = Kamailio(tmp, "primary")
    cap = Capture()
    try:
        print(f"alice's rtp_timeout {args.timeout} s, live holds of {args.hold:.0f} s")
        for kind in kinds:
            run_kind(kind, args, k, tmp, cap)
    finally:
        cap.stop()
        k.stop()


if __name__ == "__main__":
    main()
