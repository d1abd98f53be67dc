"""Bad answers of the provider to the call history's fetch: none crashes
the core, none leaves half a reply in calllog.json. Refused replies leave
the file and the list exactly as they were; malformed entries are left
out of an accepted reply."""
import json
import os
import time

import pytest



def entry(i, **extra):
    return {"id": f"e{i}", "at": 1_700_000_000_000 + i, "dir": "in", "outcome": "missed", **extra}


BIG_NAME = "x" * (600 * 1024)

# (answer as script keywords, what is held afterwards: None = refused, else ids)
CASES = {
    "not_an_object": (dict(body="[1,2,3]"), None),
    "entries_not_array": (dict(json_body={"seq": 50, "entries": {"id": "z"}}), None),
    "seq_as_text": (dict(json_body={"seq": "50", "entries": [entry(9)]}), None),
    "empty_200": (dict(body=""), None),
    "redirect": (dict(status=302, headers={"Location": "/v1/other"}), None),
    "truncated": (dict(body='{"seq": 50, "entries": [{"id": "e9", "at'), None),
    "at_negative_fractional_no_id": (
        dict(json_body={"seq": 50, "entries": [{"id": "n", "at": -5}, {"id": "f", "at": 1.5},
                                               {"at": 7}, "text", entry(9)]}),
        ["e9", "e2", "e1"]),
    "duplicate_ids": (
        dict(json_body={"seq": 50, "entries": [entry(9, name="first"),
                                               entry(9, name="second")]}),
        ["e9", "e2", "e1"]),
    "2001_entries": (
        dict(json_body={"seq": 50, "entries": [entry(100 + i) for i in range(2001)]}),
        2000),
    "over_512_kib": (dict(json_body={"seq": 50, "entries": [entry(9, name=BIG_NAME)]}),
                     ["e9", "e2", "e1"]),
}


@pytest.mark.parametrize("case", list(CASES))
def test_bad_fetch_answer(provider, active_phone, case):
    answer, held = CASES[case]
    provider.configure()
    seq = provider.calls(entries=[entry(1), entry(2)])["seq"]
    p = active_phone("p", config={"calls_seq": seq})
    log = p.wait_event("log", lambda e: " entries, seq " in e["msg"])
    p.wait_event("calllog.changed", since=p.events.index(log))
    path = os.path.join(p.data_dir, "calllog.json")
    before_file = open(path).read()
    before_list = p.call("calllog.list", limit=2000)["data"]

    provider.script("GET", "/v1/calls", times=1, **answer)
    m = p.sync(calls_seq=50)
    if held is None:
        p.wait_event("log", lambda e: "calllog: fetch failed" in e["msg"], since=m)
        assert open(path).read() == before_file
        assert p.call("calllog.list", limit=2000)["data"] == before_list
    else:
        p.wait_event("calllog.changed", since=m)
        listed = [e["id"] for e in p.call("calllog.list", limit=2000)["data"]["entries"]]
        if isinstance(held, int):
            assert len(listed) == held and listed[0] == "e2100"
        else:
            assert listed == held
        if case == "duplicate_ids":
            assert p.call("calllog.list", limit=1)["data"]["entries"][0]["name"] == "first"
        stored = json.load(open(path))
        assert stored["seq"] == 50 and len(stored["entries"]) == len(listed)
    assert p.proc.poll() is None
    # the core still answers and the file still loads
    p.restart()
    assert p.call("calllog.list")["ok"]
