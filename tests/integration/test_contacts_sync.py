"""Two-way contact sync of the real core (orkiv-core-cli) with the provider
fake's contact service: the first sync as imports, batches of 500,
rejections and full refetches, paged fetches laid under the queue, back-off
and 404, the reset of a forgotten identity, kill -9 in the middle of a sync,
and malformed provider answers."""
import json
import os
import time

import pytest

TIMER_DIV = 30      # back-off 15 s → 0.5 s, 30 s → 1 s, 60 s → 2 s

FETCHED = " contacts, seq "


def contacts_file(p):
    with open(os.path.join(p.data_dir, "contacts.json")) as f:
        return json.load(f)


def server_contact(ident, first, number, **extra):
    phone = "p_" + ident.replace("_", "")[-4:].rjust(4, "0")
    return {"id": ident, "book": "personal", "first_name": first, "last_name": "",
            "phones": [{"id": phone, "type": "work", "number": number, "ext": "",
                        "label": ""}], "primary_phone": phone, **extra}


def wait_fetched(p, since, timeout=10):
    """The next completed fetch (its log line) after mark since."""
    return p.wait_event("log", lambda e: FETCHED in e["msg"], since=since, timeout=timeout)


def wait_until(pred, timeout=10, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = pred()
        if v:
            return v
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def logs(p, since):
    return [e["msg"] for e in p.named("log", since)]


def listed(p):
    return p.call("contacts.list")["data"]


def names(p):
    return sorted(c["name"] for c in listed(p)["contacts"])


def service_off(p):
    """A configuration without contacts_seq, once the core has applied it."""
    m = p.sync(contacts_seq=None)
    p.wait_event("contacts.changed", lambda e: e["synced"] is False, since=m)


def synced_phone(provider, active_phone, contacts=(), name="p", **kw):
    """A phone whose first sync is done against a server holding contacts."""
    provider.configure()
    seq = provider.contacts(contacts=list(contacts))["seq"]
    p = active_phone(name, config={"contacts_seq": seq}, timer_div=TIMER_DIV, **kw)
    wait_fetched(p, 0)
    return p


def test_first_sync_hands_local_contacts_over_as_imports(provider, active_phone):
    provider.configure()
    provider.contacts(contacts=[server_contact("c_srv1", "Sam", "+15145550100")])
    p = active_phone("p", timer_div=TIMER_DIV)
    sync = p.call("contacts.sync")
    assert sync["error"] == "not_synced", sync

    for first, number in (("Ann", "514 555 1234"), ("Bob", "514.555.9876")):
        assert p.call("contacts.save", contact={"first_name": first,
                                                "phones": [{"number": number}]})["ok"]
    assert listed(p)["pending"] == 0
    assert provider.contacts_state()["batches"] == []

    m = p.sync(contacts_seq=provider.contacts_state()["seq"])
    wait_fetched(p, m)
    st = provider.contacts_state()
    assert st["batches"] == [2]
    assert [(c["op"], c["import"], c["contact"]["first_name"]) for c in st["changes"]] == [
        ("create", True, "Ann"), ("create", True, "Bob")]
    assert st["gets"] == [0]
    lst = listed(p)
    assert lst["synced"] is True and lst["pending"] == 0
    assert sorted(c["name"] for c in lst["contacts"]) == ["Ann", "Bob", "Sam"]
    # the server's records, with their revision
    assert all(c["seq"] > 0 for c in lst["contacts"])
    f = contacts_file(p)
    assert f["synced"] is True and f["seq"] == st["seq"] and f["queue"] == []

    # a local change goes out about 200 ms (scaled) later as a patch
    ann = next(c for c in lst["contacts"] if c["name"] == "Ann")
    assert p.call("contacts.save", contact={**ann, "company": "Acme"})["ok"]
    wait_until(lambda: len(provider.contacts_state()["batches"]) == 2, what="patch")
    patch = provider.contacts_state()["changes"][-1]
    assert patch["op"] == "patch" and patch["id"] == ann["id"]
    assert patch["set"] == {"company": "Acme"} and patch["base_seq"] == ann["seq"]

    # a configuration with the counter already held starts nothing
    wait_until(lambda: listed(p)["seq"] == provider.contacts_state()["seq"], what="fetch")
    gets = len(provider.contacts_state()["gets"])
    p.sync(contacts_seq=listed(p)["seq"])
    time.sleep(0.5)
    assert len(provider.contacts_state()["gets"]) == gets


def test_changes_go_out_in_batches_of_500(provider, active_phone):
    p = synced_phone(provider, active_phone)
    # the service off: imports are queued (synced) but not sent
    service_off(p)
    provider.contacts(page=5000)
    batch = [{"name": f"Person {i}", "number": f"+4420{i:08d}"} for i in range(1200)]
    assert p.call("contacts.import", contacts=batch, timeout=30)["data"]["imported"] == 1200
    assert listed(p)["pending"] == 1200
    provider.clear_requests()

    m = p.sync(contacts_seq=provider.contacts_state()["seq"])
    wait_fetched(p, m, timeout=30)
    st = provider.contacts_state()
    assert st["batches"] == [500, 500, 200]
    reqs = [(r["method"], r["path"]) for r in provider.requests()
            if r["path"].startswith("/v1/contacts")]
    assert reqs == [("POST", "/v1/contacts/changes")] * 3 + [("GET", "/v1/contacts")]
    # each post after the previous reply: the changes arrive in order
    assert [c["contact"]["first_name"] for c in st["changes"]] == \
        ["Person"] * 1200
    assert [c["contact"]["last_name"] for c in st["changes"]] == [str(i) for i in range(1200)]
    lst = listed(p)
    assert lst["pending"] == 0 and len(lst["contacts"]) == 1200


def test_rejected_or_lost_change_leads_to_a_full_refetch(provider, active_phone):
    p = synced_phone(provider, active_phone,
                     [server_contact("c_keep", "Keep", "+15145550101"),
                      server_contact("c_lost", "Lost", "+15145550102")])
    seq = listed(p)["seq"]

    # made while the service is off, so the fake can be told its id first
    service_off(p)
    assert p.call("contacts.save", contact={"first_name": "Bad",
                                            "phones": [{"number": "5145550103"}]})["ok"]
    bad_id = next(c["id"] for c in listed(p)["contacts"] if c["name"] == "Bad")
    provider.contacts(reject={bad_id: "invalid"})
    gets = len(provider.contacts_state()["gets"])
    m = p.sync(contacts_seq=seq)
    wait_fetched(p, m)
    rej = p.named("contacts.rejected")
    assert len(rej) == 1, rej
    assert (rej[0]["id"], rej[0]["code"]) == (bad_id, "invalid") and rej[0]["message"]
    assert provider.contacts_state()["gets"][gets:] == [0]
    # the full answer restores the server's version: the refused contact goes
    assert names(p) == ["Keep", "Lost"] and listed(p)["pending"] == 0

    # an accepted change the server reports lost: the same full refetch
    provider.contacts(lost={"c_lost": ["phones"]})
    lost = next(c for c in listed(p)["contacts"] if c["id"] == "c_lost")
    m = p.mark()
    assert p.call("contacts.save", contact={**lost, "note": "x"})["ok"]
    wait_fetched(p, m)
    assert provider.contacts_state()["gets"][-1] == 0
    assert len(p.named("contacts.rejected")) == 1


def test_paged_fetch_saves_once_and_survives_kill(provider, active_phone):
    """Three pages; killed while the third is out: the file still holds the
    old seq and none of the pages, which come again after the restart."""
    server = [server_contact(f"c_{i:04d}", f"N{i:02d}", f"+1514555{i:04d}")
              for i in range(25)]
    provider.configure()
    st = provider.contacts(contacts=server, page=10)
    p = active_phone("p", timer_div=TIMER_DIV)
    before = contacts_file(p) if os.path.exists(os.path.join(p.data_dir, "contacts.json")) \
        else None
    # the third page is answered only when the test says, after the kill
    provider.contacts(hold={"20": "held"})
    m = p.sync(contacts_seq=st["seq"])
    wait_until(lambda: provider.contacts_state()["gets"] == [0, 10, 20], what="3rd page")
    # two pages applied and announced (the pages of a run are announced at
    # most once a second of the timers, the latest always)
    wait_until(lambda: [len(e["contacts"]) for e in p.named("contacts.changed", m)][-1:]
               == [20], what="the two pages announced")

    p.kill()
    # nothing of them was saved up to the kill
    f = contacts_file(p)
    assert f["seq"] == 0 and f["contacts"] == [] and f["synced"] is True
    assert before is None or before["contacts"] == []
    provider.contacts(hold={})
    p.restart()
    wait_fetched(p, 0)
    # (a later refresh may already have asked again under load: only the
    # three pages of the restarted fetch matter)
    assert provider.contacts_state()["gets"][3:6] == [0, 10, 20]
    f = contacts_file(p)
    assert f["seq"] == st["seq"]
    assert [c["id"] for c in f["contacts"]] == [c["id"] for c in server]
    assert listed(p)["pending"] == 0


def test_queued_changes_lie_over_a_fetch(provider, active_phone):
    """Changes made while a fetch is out: a full answer keeps only the
    contacts restored from queued local records, and a contact whose delete
    is queued stays absent though the answer lists it."""
    p = synced_phone(provider, active_phone,
                     [server_contact("c_a", "Alpha", "+15145550121"),
                      server_contact("c_b", "Beta", "+15145550122")])
    provider.contacts(remove=["c_a"])
    listed_b = provider.contacts_state()["contacts"][0]
    body = {"full": True, "more": False, "seq": provider.contacts_state()["seq"],
            "contacts": [listed_b], "books": []}
    provider.script("GET", "/v1/contacts", json_body=body, times=1, delay_ms=1500)
    m = p.mark()
    assert p.call("contacts.sync")["ok"]
    wait_until(lambda: len(provider.requests("/v1/contacts")) >= 2, what="fetch out")
    assert p.call("contacts.save", contact={"first_name": "Gamma",
                                            "phones": [{"number": "5145550123"}]})["ok"]
    assert p.call("contacts.delete", contact_id="c_b")["ok"]
    assert listed(p)["pending"] == 2

    # the held page: Alpha is gone (full), Beta listed but deleted here
    page = p.wait_event("contacts.changed", lambda e: all(
        c["name"] != "Alpha" for c in e["contacts"]), since=m)
    assert [c["name"] for c in page["contacts"]] == ["Gamma"]
    # then the queue goes out (the sync asked for meanwhile) and the
    # server agrees
    wait_until(lambda: len(provider.contacts_state()["gets"]) == 2, what="queue sent")
    wait_until(lambda: listed(p)["seq"] == provider.contacts_state()["seq"], what="fetch")
    assert names(p) == ["Gamma"] and listed(p)["pending"] == 0
    assert [c["first_name"] for c in provider.contacts_state()["contacts"]] == ["Gamma"]


def fetches_after_failures(p, provider, status, times):
    """"contacts.sync" with the next fetches failing: the times of every
    fetch until one completes."""
    provider.script("GET", "/v1/contacts", status=status, times=times)
    provider.clear_requests()
    m = p.mark()
    assert p.call("contacts.sync")["ok"]
    wait_fetched(p, m, timeout=15)
    return [r["t"] for r in provider.requests("/v1/contacts")]


def test_failures_back_off_and_404_turns_sync_off(provider, active_phone):
    p = synced_phone(provider, active_phone)
    m = p.mark()
    t = fetches_after_failures(p, provider, 503, 3)
    assert len(t) == 4
    gaps = [b - a for a, b in zip(t, t[1:])]
    for gap, want in zip(gaps, (15, 30, 60)):
        assert want / TIMER_DIV * 0.9 <= gap < want / TIMER_DIV + 0.8, gaps
    assert sum("contacts: fetch failed" in x for x in logs(p, m)) == 3

    # the completed fetch reset the back-off: the next failure waits 15 s
    t = fetches_after_failures(p, provider, 500, 1)
    assert len(t) == 2 and t[1] - t[0] < 30 / TIMER_DIV * 0.9

    # 404: off until the next configuration with contacts_seq
    provider.contacts(missing=True)
    m = p.mark()
    assert p.call("contacts.sync")["ok"]
    wait_until(lambda: p.call("contacts.sync").get("error") == "not_synced", what="off")
    assert not any("contacts: fetch failed" in x for x in logs(p, m))
    assert listed(p)["synced"] is False
    provider.contacts(missing=False)
    m = p.sync(contacts_seq=provider.contacts_state()["seq"] + 1)
    wait_fetched(p, m)
    assert listed(p)["synced"] is True


def test_changes_made_while_down_survive_kill(provider, active_phone):
    p = synced_phone(provider, active_phone,
                     [server_contact("c_one", "One", "+15145550141")])
    provider.contacts(down=True)
    one = listed(p)["contacts"][0]
    m = p.mark()
    assert p.call("contacts.save", contact={"first_name": "Two",
                                            "phones": [{"number": "5145550142"}]})["ok"]
    assert p.call("contacts.save", contact={**one, "company": "Acme"})["ok"]
    assert p.call("contacts.save", contact={"first_name": "Three",
                                            "phones": [{"number": "5145550143"}]})["ok"]
    assert p.call("contacts.delete", contact_id="c_one")["ok"]
    p.wait_event("log", lambda e: "contacts: post failed" in e["msg"], since=m)
    queued = [q["change"]["op"] for q in contacts_file(p)["queue"]]
    assert queued == ["create", "patch", "create", "delete"]

    p.kill()
    provider.contacts(down=False)
    changes = len(provider.contacts_state()["changes"])
    p.restart()
    wait_fetched(p, 0)
    sent = provider.contacts_state()["changes"][changes:]
    assert [c["op"] for c in sent] == ["create", "patch", "create", "delete"]
    assert sent[1]["set"] == {"company": "Acme"}
    assert names(p) == ["Three", "Two"]
    assert sorted(c["first_name"] for c in provider.contacts_state()["contacts"]) == \
        ["Three", "Two"]


def test_reset_forgets_synced_data_and_drops_late_replies(provider, active_phone):
    p = synced_phone(provider, active_phone,
                     [server_contact("c_one", "One", "+15145550151")])
    body = {"full": True, "more": False, "seq": 500,
            "contacts": [server_contact("c_late", "Late", "+15145550152")]}
    provider.script("GET", "/v1/contacts", json_body=body, times=1, delay_ms=1500)
    assert p.call("contacts.sync")["ok"]
    wait_until(lambda: len(provider.requests("/v1/contacts")) >= 2, what="fetch out")
    m = p.mark()
    assert p.call("prov.reset")["ok"]
    ev = p.wait_event("contacts.changed", since=m)
    assert ev["contacts"] == [] and ev["synced"] is False
    assert not os.path.exists(os.path.join(p.data_dir, "contacts.json"))
    time.sleep(2.0)
    lst = listed(p)
    assert lst["contacts"] == [] and lst["seq"] == 0
    assert p.call("contacts.sync")["error"] == "not_synced"


@pytest.mark.parametrize("bad, applied", [
    ({"contacts": {"id": "c_x"}}, False),
    ({"seq": "12"}, False),
    ({"books": {"id": "shared"}}, False),
    ({"overlays": "none"}, False),
    ({"contacts": [{"first_name": "No id"}, "text", {"id": 7}]}, True),
    ({"contacts": [{"id": "c_" + "x" * 198, "first_name": "Long"}]}, True),
    ({"overlays": [{"contact_id": "c_ok", "attrs": {"bw": 1}},
                   {"scope": "user", "attrs": {"bw": 1}}]}, True),
], ids=["contacts-object", "seq-text", "books-object", "overlays-text", "no-id",
        "id-200", "overlay-no-scope"])
def test_bad_provider_input(provider, active_phone, bad, applied):
    p = synced_phone(provider, active_phone,
                     [server_contact("c_ok", "Okay", "+15145550131")])
    before = contacts_file(p)
    body = {"full": False, "more": False, "seq": before["seq"] + 5, "contacts": [],
            "books": [], **bad}
    provider.script("GET", "/v1/contacts", json_body=body, times=1)
    m = p.mark()
    assert p.call("contacts.sync")["ok"]
    if applied:
        wait_fetched(p, m)
        f = contacts_file(p)
        assert f["seq"] == before["seq"] + 5
        assert f["contacts"] == before["contacts"] and f["overlays"] == before["overlays"]
    else:
        p.wait_event("log", lambda e: "contacts: fetch failed" in e["msg"], since=m)
        assert contacts_file(p) == before
    # still answering, still the same contacts
    assert names(p) == ["Okay"]


def test_synced_version_one_file_fetches_again(provider, active_phone, tmp_path):
    """An old synced file keeps only "synced": its contacts come again from
    the server (a fetch from 0), and nothing is handed over as imports."""
    folder = tmp_path / "p"
    folder.mkdir()
    (folder / "contacts.json").write_text(json.dumps({
        "version": 1, "synced": True, "seq": 40,
        "contacts": [{"id": "c_old", "name": "Old Name", "number": "5145550161"}]}))
    provider.configure()
    seq = provider.contacts(contacts=[server_contact("c_srv", "Server", "+15145550162")])["seq"]
    p = active_phone("p", config={"contacts_seq": seq}, timer_div=TIMER_DIV)
    wait_fetched(p, 0)
    st = provider.contacts_state()
    assert st["gets"] == [0] and st["batches"] == []
    assert names(p) == ["Server"]
    f = contacts_file(p)
    assert f["version"] == 2 and f["synced"] is True and f["seq"] == seq
