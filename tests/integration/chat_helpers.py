"""Helpers of the team chat tests: a phone whose chat is on against the
provider fake's chat service, and small readers of its store."""
import json
import os
import time

from harness.procs import wait_until  # noqa: F401

ME = "ext:100/acme"
ME2 = "ext:101/acme"
PEER = "ext:200/acme"
PEER2 = "ext:300/partner"

TIMER_DIV = 50      # back-off 5 s → 0.1 s


def chat_phone(provider, active_phone, name="p", poll_s=None, files=True, timer_div=TIMER_DIV,
               **config):
    """A phone whose first poll is done (me and the own addresses known)."""
    provider.configure()
    provider.chat(me=ME, mine=[ME, ME2])
    cfg = {"chat_seq": 0, "chat_files": files, **config}
    opts = {"chat_poll_s": poll_s} if poll_s is not None else None
    p = active_phone(name, options=opts, timer_div=timer_div, config=cfg)
    wait_until(lambda: listed(p)["synced"], what="first poll")
    return p


def chat_off(p):
    """A configuration without chat_seq, once the core has applied it."""
    p.sync(chat_seq=None)
    wait_until(lambda: not listed(p)["enabled"], what="chat off")


def listed(p):
    r = p.call("chat.list")
    assert r["ok"], r
    return r["data"]


def conv(p, ident):
    return next((c for c in listed(p)["conversations"] if c["id"] == ident), None)


def messages(p, conversation, **kw):
    r = p.call("chat.messages", conversation=conversation, **kw)
    assert r["ok"], r
    return r["data"]["messages"]


def send(p, **kw):
    r = p.call("chat.send", **kw)
    assert r["ok"], r
    return r["data"]


def chat_file(p):
    with open(os.path.join(p.data_dir, "chat.json")) as f:
        return json.load(f)


def ops(provider, kind=None):
    return [o for o in provider.chat_state()["ops"] if kind is None or o[0] == kind]


def idle(p, provider, settle=0.4):
    """Waits until the chat requests stop for settle seconds."""
    last = -1
    while True:
        n = len(ops(provider))
        if n == last:
            return
        last = n
        time.sleep(settle)
