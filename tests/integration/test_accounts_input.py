"""Bad account configurations are refused with their error code before
anything is made: no account appears and no REGISTER goes out. Texts that
end up in SIP headers may hold no line break."""
import errno
import os

import pytest

from core_phone import CorePhone, SipTap, account
from harness.kamailio import DOMAIN

HEX32 = "0123456789abcdef" * 2
HEX64 = HEX32 * 2

BAD = [
    # (what, changes to a good config, errno, code)
    ("no id", {"id": None}, errno.EINVAL, "invalid"),
    ("empty id", {"id": ""}, errno.EINVAL, "invalid"),
    ("id not a text", {"id": 7}, errno.EINVAL, "invalid"),
    ("tel uri", {"uri": "tel:+15145550100"}, errno.EINVAL, "invalid"),
    ("blank in uri", {"uri": f"sip:al ice@{DOMAIN}"}, errno.EINVAL, "invalid"),
    ("CRLF in uri", {"uri": f"sip:alice@{DOMAIN}\r\nX-A: b"}, errno.EINVAL, "invalid"),
    ("LF in proxy", {"proxy": "sip:127.0.0.1:5060\nX-A: b"}, errno.EINVAL, "invalid"),
    ("CR in proxy2", {"proxy2": "sip:127.0.0.1:5061\r"}, errno.EINVAL, "invalid"),
    ("proxy2 alone", {"proxy": None, "proxy2": "sip:127.0.0.1:5061"}, errno.EINVAL, "invalid"),
    ("unknown transport", {"transport": "sctp"}, errno.EINVAL, "invalid"),
    ("unknown encryption", {"media_encryption": "zrtp"}, errno.EINVAL, "invalid"),
    ("unknown codec", {"codecs": ["opus", "speex"]}, errno.EINVAL, "unknown_codec"),
    ("codec name chars", {"codecs": ["op us/8000/1"]}, errno.EINVAL, "unknown_codec"),
    ("codec list too long", {"codecs": ["x" * 60 + "/8000/1"] * 5}, errno.EINVAL,
     "unknown_codec"),
    ("CRLF in display name", {"display_name": "Alice\r\nX-A: b"}, errno.EINVAL, "invalid"),
    ("LF in display name", {"display_name": "Alice\nB"}, errno.EINVAL, "invalid"),
    ("quote in display name", {"display_name": 'Al"ice'}, errno.EINVAL, "invalid"),
    ("CR in auth user", {"auth_user": "alice\rX"}, errno.EINVAL, "invalid"),
    ("LF in auth user", {"auth_user": "alice\nX"}, errno.EINVAL, "invalid"),
    ("CRLF in password", {"password": "alice-secret\r\nX-A: b"}, errno.EINVAL, "invalid"),
    ("password with ha1 prefix", {"password": "HA1:md5:" + HEX32}, errno.EINVAL, "invalid"),
    ("lone plus caller id", {"caller_id": "+"}, errno.EINVAL, "invalid"),
    ("hyphen in caller id", {"caller_id": "514-555-0100"}, errno.EINVAL, "invalid"),
    ("21-digit caller id", {"caller_id": "1" * 21}, errno.EINVAL, "invalid"),
    ("ha1 with password", {"ha1": HEX32}, errno.EINVAL, "invalid"),
    ("ha1 too short", {"password": None, "ha1": HEX32[:-1]}, errno.EINVAL, "invalid"),
    ("ha1 not hex", {"password": None, "ha1": HEX32[:-1] + "g"}, errno.EINVAL, "invalid"),
    ("md5 length for sha-256", {"password": None, "ha1": HEX32, "ha1_algorithm": "sha-256"},
     errno.EINVAL, "invalid"),
    ("sha-256 length for md5", {"password": None, "ha1": HEX64}, errno.EINVAL, "invalid"),
    ("unknown ha1 algorithm", {"password": None, "ha1": HEX32, "ha1_algorithm": "sha1"},
     errno.EINVAL, "invalid"),
    # the SIP layer refuses these itself: the first error is reported
    ("quote in auth user", {"auth_user": 'al"ice'}, errno.EINVAL, "failed"),
    ("sips over udp", {"uri": f"sips:alice@{DOMAIN}", "transport": "udp"}, errno.EINVAL,
     "failed"),
    ("negative expires", {"expires": -1}, errno.EINVAL, "invalid"),
    ("register not a bool", {"register": "yes"}, errno.EINVAL, "invalid"),
]


def config(base, changes):
    acc = dict(base)
    for k, v in changes.items():
        if v is None:
            acc.pop(k, None)
        else:
            acc[k] = v
    return acc


@pytest.fixture
def phone(kamailio, tmp_path):
    primary, _ = kamailio
    with SipTap(primary) as tap, CorePhone(tmp_path / "p") as ph:
        yield ph, tap


def test_bad_configs_are_refused_and_leave_nothing(phone):
    ph, tap = phone
    good = account(server=tap.uri, proxy2="sip:127.0.0.1:9")
    failures = []
    for what, changes, err, code in BAD:
        r = ph.call("account.add", account=config(good, changes))
        got = (r.get("ok"), r.get("error"), r.get("message"))
        if got != (False, code, os.strerror(err)):
            failures.append((what, got))
    assert not failures

    r = ph.call("account.add", account="alice")
    assert (r["ok"], r["error"]) == (False, "invalid")

    assert ph.accounts() == {}
    assert not ph.named("account.state")
    assert tap.requests() == []

    # the same id once the config is good: nothing half-added was in the way
    r = ph.call("account.add", account=good)
    assert r["ok"], r
    r = ph.call("account.add", account=good)
    assert (r["ok"], r["error"], r["message"]) == (False, "exists", os.strerror(errno.EEXIST))
    assert list(ph.accounts()) == ["alice"]


def test_accepted_edge_values(phone):
    ph, tap = phone
    ids = [{"number": "514555010%d" % i, "main": i == 1, "label": "L%d" % i} for i in range(5)]
    cases = [
        {"id": "caps", "uri": f"SIPS:carol@{DOMAIN}", "register": False},
        {"id": "ids", "uri": f"sip:carol@{DOMAIN}", "register": False, "line": 150,
         "caller_id": "+15145550100", "caller_ids": [7, {"number": "123"}] + ids},
        {"id": "hash", "uri": f"sip:carol@{DOMAIN}", "register": False, "ha1": HEX32.upper()},
        {"id": "codecs", "uri": f"sip:carol@{DOMAIN}", "register": False,
         "codecs": ["PCMU", "G722/8000/1", "opus"], "media_encryption": "SRTP-mand",
         "transport": "TCP"},
        {"id": "noreg", "uri": f"sip:carol@{DOMAIN}", "register": False,
         "proxy": tap.uri, "proxy2": "sip:127.0.0.1:9"},
    ]
    for acc in cases:
        r = ph.call("account.add", account=acc)
        assert r["ok"], (acc, r)

    accs = ph.accounts()
    assert list(accs) == ["caps", "ids", "hash", "codecs", "noreg"]
    ids_rec = accs["ids"]
    assert "line" not in ids_rec
    assert ids_rec["caller_id"] == "+15145550100"
    # the first four 10-digit entries, in input order
    assert [c["number"] for c in ids_rec["caller_ids"]] == [i["number"] for i in ids[:4]]
    assert ids_rec["caller_ids"][1] == {"number": "5145550101", "main": True, "e911": False,
                                        "label": "L1"}
    # register false with a backup: no failover, no REGISTER
    assert "server" not in accs["noreg"]
    assert not any(a["registered"] for a in accs.values())
    assert tap.requests() == []
