#!/usr/bin/python3
"""Benchmark (run by hand, needs build/bin): commands answered while a large
team chat history is saved, in the real core (orkiv-core-cli) against the
provider fake.

  ORKIV_BIN_DIR=build/bin /usr/bin/python3 bench/bench_chat_save.py [rounds]

The history: 24 conversations of 200 messages of 3,900 bytes from others
(some 19 MB of "chat.json"). Each round sends a "chat.send" and, right
behind it, a "call.list", without waiting between them: every chat change
saves the history, so the "call.list" waits for whatever the save holds on
the core thread. The figures: the time from sending the two commands to
each one's answer, the longest and the median of the rounds (default 20,
half a second apart).
"""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

from core_phone import ActivePhone  # noqa: E402
from harness.provider import ProviderFake  # noqa: E402
from bench_contacts_start import LightReader  # noqa: E402

ME = "ext:100/acme"
CONVERSATIONS = 24
PER_CONVERSATION = 200
LONG = 3900


class LightPhone(LightReader, ActivePhone):
    """Keeps the events' names and ids only: the 4,800 long messages are
    not decoded, so this reader keeps up with the core."""

    LIGHT = ("chat.message",)


def wait_until(pred, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = pred()
        if v:
            return v
        time.sleep(0.1)
    raise TimeoutError(what)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as tmp:
        provider = ProviderFake(tmp)
        try:
            provider.configure()
            provider.chat(me=ME, mine=[ME])
            p = LightPhone(os.path.join(tmp, "p"), provider, {"log_level": "info"},
                           config={"chat_seq": 0})
            p.wait_timeout = 120.0
            try:
                listed = lambda: p.call("chat.list", timeout=120)["data"]  # noqa: E731
                wait_until(lambda: listed()["synced"], 60, "first poll")
                provider.chat(post=[{"from": f"ext:{500 + c}/acme",
                                     "body": f"{c:02d}{n:03d}" + "x" * (LONG - 5)}
                                    for c in range(CONVERSATIONS)
                                    for n in range(PER_CONVERSATION)])
                assert p.call("chat.sync")["ok"]
                convs = wait_until(lambda: [c for c in listed()["conversations"]
                                            if c.get("last_seq") == PER_CONVERSATION],
                                   300, "the history")
                wait_until(lambda: len(convs) == CONVERSATIONS or
                           len([c for c in listed()["conversations"]
                                if c.get("last_seq") == PER_CONVERSATION]) == CONVERSATIONS,
                           300, "every conversation")
                time.sleep(2)
                size = os.path.getsize(os.path.join(p.data_dir, "chat.json"))
                cid = convs[0]["id"]
                sends, lists = [], []
                for i in range(rounds):
                    t0 = time.monotonic()
                    a = p.send("chat.send", conversation=cid, body=f"round {i}")
                    b = p.send("call.list")
                    ra, rb = p.result(a, 120), p.result(b, 120)
                    assert ra["ok"] and rb["ok"], (ra, rb)
                    sends.append(ra["_t"] - t0)
                    lists.append(rb["_t"] - t0)
                    time.sleep(0.5)
            finally:
                p.stop(120)
        finally:
            provider.stop()

    print(f"chat.json {size / 1e6:.1f} MB, {rounds} rounds")
    print(f"chat.send answered: longest {max(sends) * 1000:.0f} ms, "
          f"median {statistics.median(sends) * 1000:.0f} ms")
    print(f"call.list sent right behind it, answered: longest {max(lists) * 1000:.0f} ms, "
          f"median {statistics.median(lists) * 1000:.0f} ms")


if __name__ == "__main__":
    main()
