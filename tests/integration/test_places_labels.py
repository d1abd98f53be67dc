"""Place labels on an active phone (stored identity on the provider fake,
whose built-in tables hold the keys "1", "1514", "33" and "49" without a
file): lookups in fr and en, the longest key, key files fetched on demand
and stored, index versions, a key the server does not have, bad keys in
the index, and "call.place" for a live call from a SIPp far end."""
import json
import os
import time

import pytest

from test_calllog_calls import phone, sipp, template  # noqa: F401
from test_calls_sipp import SIPP, answer_incoming, free_port, finish

TIMER_DIV = 60

NUMBERS = ["5149870000", "95149870000", "+33 1 42 68 53 00", "+33 4 72 00 00 00",
           "2125550100", "514987000x", "5551234"]

LABELS = {
    "fr": {"5149870000": "Montréal", "95149870000": "Montréal",
           "+33 1 42 68 53 00": "Paris, France", "+33 4 72 00 00 00": "Lyon, France",
           "2125550100": "New York"},
    "en": {"5149870000": "Montreal", "95149870000": "Montreal",
           "+33 1 42 68 53 00": "Paris, France", "+33 4 72 00 00 00": "Lyons, France",
           "2125550100": "New York"},
}


def started(provider, active_phone, name="p", lang="en"):
    provider.configure()
    p = active_phone(name, {"language": lang}, timer_div=TIMER_DIV)
    p.wait_event("places.changed", lambda e: e["key"] == "", timeout=10)
    return p


def lookup(p, numbers):
    r = p.call("places.lookup", numbers=numbers)
    assert r["ok"], r
    return r["data"]


def key_gets(provider, since=0):
    return [r["raw_path"] for r in provider.requests()[since:]
            if r["path"].startswith("/v1/places/")]


@pytest.mark.parametrize("lang", ["fr", "en"])
def test_lookups_in_the_service_language(provider, active_phone, lang):
    p = started(provider, active_phone, lang=lang)
    m = p.mark()
    first = lookup(p, NUMBERS + NUMBERS[:1])
    assert first == {"places": {}, "pending": 5}
    keys = {e["key"] for e in p.wait_count("places.changed", 3, since=m)}
    assert keys == {"1", "1514", "33"}
    assert sorted(key_gets(provider)) == ["/v1/places/1", "/v1/places/1514", "/v1/places/33"]

    second = lookup(p, NUMBERS)
    assert second["pending"] == 0
    assert {n: v["label"] for n, v in second["places"].items()} == LABELS[lang]
    assert second["places"]["+33 4 72 00 00 00"]["country"] == "FR"
    assert second["places"]["5149870000"]["country"] == "CA"
    stored = sorted(os.listdir(os.path.join(p.data_dir, "places")))
    assert [f for f in stored if f.endswith(".json")] == ["1.json", "1514.json", "33.json",
                                                          "index.json"]


def test_index_versions_a_missing_key_and_bad_keys(provider, active_phone):
    p = started(provider, active_phone)
    folder = os.path.join(p.data_dir, "places")

    # the server has no file for "49": asked once, then no label
    n = len(provider.requests())
    assert lookup(p, ["+49 30 1234567"])["pending"] == 1
    deadline = time.monotonic() + 5
    while not key_gets(provider, n) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    assert lookup(p, ["+49 30 1234567"]) == {"places": {}, "pending": 0}
    assert key_gets(provider, n) == ["/v1/places/49"]

    lookup(p, ["5149870000"])
    p.wait_event("places.changed", lambda e: e["key"] == "1514")
    assert os.path.exists(os.path.join(folder, "1514.json"))

    # the same version: nothing removed, nothing emitted
    m = p.mark()
    n = len(provider.requests("/v1/places"))
    assert p.call("places.sync")["ok"]
    deadline = time.monotonic() + 5
    while len(provider.requests("/v1/places")) == n and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    assert p.named("places.changed", m) == []
    assert os.path.exists(os.path.join(folder, "1514.json"))

    # a new version with bad keys: the old files go, bad keys are never
    # asked for and name no file
    index = dict(provider.places()["index"])
    index.update(version="v2", keys=["../x", "1/2", "", 5, "1514", "49"])
    tables = {"version": "v2", "prefixes": {"1514": 0}, "places": [["Montreal", "CA"]]}
    provider.places(index=index, files={"1514": tables,
                                        "../x": {"version": "v2", "prefixes": {}}})
    m = p.mark()
    assert p.call("places.sync")["ok"]
    p.wait_event("places.changed", lambda e: e["key"] == "", since=m)
    assert not os.path.exists(os.path.join(folder, "1514.json"))
    assert json.load(open(os.path.join(folder, "index.json")))["version"] == "v2"

    n = len(provider.requests())
    assert lookup(p, ["5149870000", "+49 30 1234567", "x", "1/2"])["pending"] == 2
    p.wait_event("places.changed", lambda e: e["key"] == "1514", since=m)
    # the two files are asked for side by side: the one with no file may
    # be answered after the other's change was reported
    deadline = time.monotonic() + 5
    while len(key_gets(provider, n)) < 2 and time.monotonic() < deadline:
        time.sleep(0.05)
    assert sorted(key_gets(provider, n)) == ["/v1/places/1514", "/v1/places/49"]
    assert lookup(p, ["5149870000"])["places"]["5149870000"]["label"] == "Montreal"
    outside = [f for f in os.listdir(p.data_dir) if f.endswith(".json") and "x" in f]
    assert outside == [] and not os.path.exists(os.path.join(p.data_dir, "x.json"))


@pytest.mark.skipif(not SIPP, reason="sipp is not installed")
def test_live_call_gets_its_place(provider, phone, tmp_path):  # noqa: F811
    p, port, _ = phone
    p.wait_event("places.changed", lambda e: e["key"] == "", timeout=10)
    m = p.mark()
    s = sipp(template(tmp_path, "uac_answered.xml", FROM="sip:2125550100@127.0.0.1",
                      PAUSE="2000"), free_port(), f"127.0.0.1:{port}")
    inc = answer_incoming(p, m)
    assert "place" not in inc      # its key file is being fetched
    p.wait_event("places.changed", lambda e: e["key"] == "1", since=m)
    ev = p.wait_event("call.place", since=m)
    assert ev == {"ev": "call.place", "call": inc["call"], "label": "New York",
                  "country": "US", "place": "New York", "_t": ev["_t"]}
    end = p.wait(lambda e: e["ev"] == "call.state" and e["state"] == "ended", 10, m)
    assert end["place"] == "New York"
    finish(s)
