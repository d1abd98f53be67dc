#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin and Kamailio): the cost of the
local conference's mix-minus, and how long a server merge takes.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_conference.py [seconds]

Local: A (tone source, Opus) holds 3, 5 and 7 calls to B and C (each far
end answers several); the figure is the CPU time of A's core process over
a window, merged ("conference.merge") against the same calls unmerged
(the focus rule holds all but one), as a ratio.

Server: A holds two calls to a scripted far end that is also the factory
and the room; the figure is the time from "conference.merge" to the
"conference.changed" that lists both participants."""
import os
import statistics
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import CorePhone, account  # noqa: E402
from harness.kamailio import Kamailio  # noqa: E402
from media_helpers import tone  # noqa: E402
from bench_calls import registered  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def window(pid, seconds):
    c0, t0 = cpu_s(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_s(pid) - c0) / (time.monotonic() - t0)


def write_tone(path, freq):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(tone(freq, 1.0).tobytes())


def state(p, word, start, call):
    return p.wait(lambda e: e["ev"] == "call.state" and e["state"] == word and
                  e["call"] == call, 10, start)


def local(tmp, k, seconds):
    audio = {}
    for name, freq in (("a", 600), ("b", 1000), ("c", 1500)):
        src = os.path.join(tmp, f"{name}.wav")
        write_tone(src, freq)
        audio[name] = {"audio": {"driver": "aufile", "source": src,
                                 "player": os.path.join(tmp, f"{name}-out.wav")}}
    with CorePhone(os.path.join(tmp, "a"), audio["a"]) as a, \
            CorePhone(os.path.join(tmp, "b"), audio["b"]) as b, \
            CorePhone(os.path.join(tmp, "c"), audio["c"]) as c:
        for p, u in ((a, "alice"), (b, "bob"), (c, "carol")):
            assert p.call("account.add", account=account(u, u, server=k))["ok"]
            registered(p, u)
        calls = []
        for n in (3, 5, 7):
            while len(calls) < n:
                far, user = (b, "bob") if len(calls) % 2 == 0 else (c, "carol")
                ma, mf = a.mark(), far.mark()
                cid = a.call("call.dial", to=user)["data"]["call"]
                inc = far.wait(lambda e: e["ev"] == "call.state" and
                               e["state"] == "incoming", 10, mf)
                assert far.call("call.answer", call=inc["call"])["ok"]
                state(a, "established", ma, cid)
                calls.append(cid)
            time.sleep(1)
            apart = window(a.proc.pid, seconds)
            assert a.call("conference.merge")["ok"]
            time.sleep(1)
            merged = window(a.proc.pid, seconds)
            print(f"local conference of {n} calls: A's core {merged * 100:.1f}% CPU "
                  f"merged, {apart * 100:.1f}% unmerged, ratio {merged / apart:.2f}")
            # unmerge again for the next size: every call but the last is held
            assert a.call("conference.split", call=calls[-1])["ok"]
            for cid in calls[:-1]:
                a.call("conference.split", call=cid)
            assert a.call("call.hold", call=calls[-1], hold=False)["ok"]
            time.sleep(1)


def server(tmp, runs):
    from test_conference_server import ConfServer
    times = []
    peer = ConfServer()
    try:
        with CorePhone(os.path.join(tmp, "s")) as p:
            assert p.call("account.add", account={
                "id": "alice", "uri": "sip:alice@orkiv.test", "password": "x",
                "proxy": peer.uri, "register": False})["ok"]
            assert p.call("settings.set", key="calls.conference", value="server")["ok"]
            for _ in range(runs):
                ids = []
                for to in ("bob", "carol"):
                    m = p.mark()
                    cid = p.call("call.dial", to=to, account="alice")["data"]["call"]
                    state(p, "established", m, cid)
                    ids.append(cid)
                m = p.mark()
                t0 = time.monotonic()
                assert p.call("conference.merge")["ok"]
                ready = p.wait(lambda e: e["ev"] == "conference.changed" and
                               e.get("ready"), 10, m)
                sub_at = len(peer.messages)
                peer.wait(lambda x: x.is_request and x.method == "SUBSCRIBE", 10, 0)
                peer.room_notify(
                    '<conference-info version="1"><users>'
                    '<user entity="sip:1@pbx"><display-text>Outbound Call</display-text>'
                    '</user><user entity="sip:2@pbx"><display-text>Outbound Call'
                    '</display-text></user></users></conference-info>')
                full = p.wait(lambda e: e["ev"] == "conference.changed" and
                              len(e.get("participants", [])) == 2, 10, m)
                times.append(full["_t"] - t0)
                del ready, sub_at
                m = p.mark()
                assert p.call("conference.end")["ok"]
                state(p, "ended", m, full["call"])
                peer.messages.clear()
                peer.seen = 0
    finally:
        peer.close()
    print(f"server merge to the full participant list: median "
          f"{statistics.median(times) * 1000:.1f} ms over {runs} "
          f"(min {min(times) * 1000:.1f}, max {max(times) * 1000:.1f})")


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    with tempfile.TemporaryDirectory() as tmp:
        k = Kamailio(tmp, "bench")
        try:
            local(tmp, k, seconds)
        finally:
            k.stop()
        server(tmp, 10)


if __name__ == "__main__":
    main()
