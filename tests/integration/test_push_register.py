"""Push: with a token set, the accounts of the push domains register with
the push parameters inside their Contact URI, through the push proxy, with
the push interval and without their backup server; "push.wake" registers
them at once; clearing the token gives every account its own settings
back."""
import errno
import os
import re
import time

from core_phone import CorePhone, SipTap, account


def wait_for(cond, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if cond():
            return True
        time.sleep(0.05)
    return cond()


def test_push_contact_proxy_wake_and_back(kamailio, tmp_path):
    primary, backup = kamailio
    with SipTap(primary) as tap, SipTap(primary) as ptap, SipTap(backup) as btap, \
            CorePhone(tmp_path / "p") as ph:
        assert ph.call("account.add", account=account(server=tap.uri, proxy2=btap.uri))["ok"]
        # a host below a push domain gets push; one that only ends with its
        # letters does not (neither registers anywhere)
        assert ph.call("account.add", account=account(
            "sub", "bob", server="sip:127.0.0.1:9", uri="sip:bob@pbx.orkiv.test"))["ok"]
        assert ph.call("account.add", account=account(
            "other", "carol", server="sip:127.0.0.1:9", uri="sip:carol@xorkiv.test"))["ok"]
        ph.wait(lambda e: e["ev"] == "account.state" and e["account"] == "alice" and
                e.get("backup_registered") and e.get("primary_registered"))

        mark = ph.mark()
        r = ph.call("push.set", token="tok-123:abc", param="com.orvane.kiv", proxy=ptap.uri,
                    expires=600, domains=["orkiv.test"])
        assert r["ok"], r
        assert wait_for(lambda: any(m.expires == 600 for m in ptap.requests()))
        ph.state("alice", "registered", start=mark)
        reg = [m for m in ptap.requests() if m.expires and "alice" in m.header("To")][-1]
        contact = reg.header("Contact")
        assert re.match(r"<sip:alice@127\.0\.0\.1:\d+;pn-provider=fcm;pn-prid=tok-123:abc;"
                        r"pn-param=com\.orvane\.kiv;pn-silent=1>;expires=600", contact), contact
        # the backup's binding is removed and the account no longer fails over
        assert wait_for(lambda: any(m.expires == 0 for m in btap.requests()))
        # the primary's binding moved to the push proxy with the same
        # Call-ID: it is kept, not removed through the old first hop
        assert not [m for m in tap.requests() if m.expires == 0]
        assert reg.header("Call-ID") == tap.requests()[0].header("Call-ID")
        a = ph.accounts()["alice"]
        assert a["registered"]
        assert "server" not in a and "backup_registered" not in a
        last = ph.named("account.state")[-1]
        assert "backup_registered" not in last

        got = ph.call("push.get")["data"]
        assert got == {"active": True, "provider": "fcm", "param": "com.orvane.kiv",
                       "proxy": ptap.uri, "expires": 600, "domains": ["orkiv.test"],
                       "accounts": ["alice", "sub"]}

        # an account added while push is set takes it at once
        assert ph.call("account.add", account=account(
            "bob", "bob", server=tap.uri, proxy2=btap.uri))["ok"]
        ph.state("bob", "registered")
        bob = [m for m in ptap.requests() if "bob@orkiv.test" in m.header("To")]
        assert bob and all("pn-prid=tok-123:abc" in m.header("Contact") for m in bob)
        assert not [m for m in tap.requests() + btap.requests() if "bob@" in m.header("To")]
        assert "server" not in ph.accounts()["bob"]

        before = len(ptap.requests())
        r = ph.call("push.wake")
        assert r["data"] == {"accounts": 3}
        assert wait_for(lambda: len(ptap.requests()) > before, 1.0)

        # the token cleared: own proxy, own interval, backup again
        mark = ph.mark()
        before_own = len(tap.requests())
        before_backup = len([m for m in btap.requests() if m.expires])
        assert ph.call("push.set")["ok"]
        assert wait_for(lambda: len(tap.requests()) > before_own)
        assert wait_for(lambda: len([m for m in btap.requests() if m.expires]) > before_backup)
        ph.wait(lambda e: e["ev"] == "account.state" and e["account"] == "alice" and
                e.get("backup_registered") and e.get("primary_registered"), start=mark)
        own = [m for m in tap.requests() if m.expires][-1]
        assert "pn-" not in own.header("Contact") and own.expires == 600
        a = ph.accounts()["alice"]
        assert a["server"] == "primary" and a["backup_registered"]
        assert ph.call("push.get")["data"] == {"active": False, "domains": [], "accounts": []}
        r = ph.call("push.wake")
        assert (r["ok"], r["error"], r["message"]) == (False, "not_active",
                                                       os.strerror(errno.EINVAL))


def test_push_set_checks(tmp_path):
    with CorePhone(tmp_path / "p") as ph:
        bad = [
            {"token": "t", "expires": 599},
            {"token": "t", "expires": 31536001},
            {"token": "t", "expires": "600"},
            {"token": "t o"},
            {"token": "t\r\n"},
            {"token": "x" * 4097},
            {"token": "t", "provider": "p" * 17},
            {"token": "t", "param": "a;b"},
            {"token": "t", "proxy": "sip:a b"},
            {"token": "t", "proxy": "<sip:a>"},
            {"token": "t", "domains": "orkiv.test"},
            {"token": "t", "domains": [".orkiv.test"]},
            {"token": "t", "domains": ["orkiv.test."]},
            {"token": "t", "domains": ["d%d.test" % i for i in range(9)]},
            {"token": "t", "domains": ["a_b.test"]},
        ]
        for params in bad:
            r = ph.call("push.set", **params)
            assert (r["ok"], r.get("error")) == (False, "invalid"), params
        assert ph.call("push.get")["data"]["active"] is False

        for expires in (600, 31536000):
            r = ph.call("push.set", token="t", expires=expires, domains=[])
            assert r["ok"], r
            assert ph.call("push.get")["data"]["expires"] == expires
        # a later bad set keeps the state
        assert ph.call("push.set", token="u", expires=1)["ok"] is False
        got = ph.call("push.get")["data"]
        assert got["active"] and got["expires"] == 31536000 and got["provider"] == "fcm"
        assert ph.call("push.wake")["data"] == {"accounts": 0}
