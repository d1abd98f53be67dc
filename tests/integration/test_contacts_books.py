"""Contact books through the real core (orkiv-core-cli), without a provider:
saving, listing and deleting contacts, imports, busy-lamp watches, the
"contacts.changed" event, and "contacts.json" across restarts, including
the move of an old (version 1) file to version 2."""
import errno as errno_mod
import json
import os


def contacts_file(cli):
    with open(os.path.join(cli.data_dir, "contacts.json")) as f:
        return json.load(f)


def test_save_list_delete_survive_restart(core_cli):
    p = core_cli("p")
    m = p.mark()
    r = p.call("contacts.save", contact={
        "first_name": "Ann", "last_name": "Lee", "company": "Acme",
        "phones": [{"number": "(514) 555-1234", "type": "mobile"},
                   {"number": "+33 1 23 45 67 89"}],
        "emails": [{"address": "ann@acme.example"}], "tags": ["vip", "vip", ""]})
    assert r["ok"], r
    cid = r["data"]["id"]
    assert cid.startswith("c_") and len(cid) == 18

    ev = p.wait_event("contacts.changed", since=m)
    assert ev["pending"] == 0 and ev["synced"] is False and ev["books"] == []
    [c] = ev["contacts"]
    assert c["name"] == "Ann Lee"
    assert [x["number"] for x in c["phones"]] == ["+15145551234", "+33123456789"]
    assert [x["type"] for x in c["phones"]] == ["mobile", "work"]
    assert c["primary_phone"] == c["phones"][0]["id"]
    assert c["tags"] == ["vip"]

    # a second contact with only an e-mail address is named by it
    r2 = p.call("contacts.save", contact={"emails": [{"address": "x@y.example"}]})
    assert r2["ok"], r2
    names = [c["name"] for c in p.call("contacts.list")["data"]["contacts"]]
    assert names == ["Ann Lee", "x@y.example"]

    # refusals leave everything as it was
    before = contacts_file(p)
    for params, code, errno in (
            ({"contact": {"note": "nothing to show"}}, "invalid", errno_mod.EINVAL),
            ({"contact": {"id": "c_unknown", "first_name": "X"}}, "not_found", errno_mod.ENOENT),
            ({"contact": {"book": "shared", "first_name": "X"}}, "read_only", errno_mod.EPERM)):
        res = p.call("contacts.save", **params)
        assert not res["ok"] and res["error"] == code, res
        assert res["message"] == os.strerror(errno), res
    assert contacts_file(p) == before
    sync = p.call("contacts.sync")
    assert sync["error"] == "not_synced" and sync["message"] == os.strerror(129)

    assert p.call("contacts.delete", contact_id=r2["data"]["id"])["ok"]

    # everything was saved when it happened: a kill loses nothing
    p.kill()
    p.restart()
    lst = p.call("contacts.list")["data"]
    assert [c["id"] for c in lst["contacts"]] == [cid]
    assert lst["contacts"][0]["phones"] == c["phones"]
    assert lst["seq"] == 0 and lst["pending"] == 0

    data = contacts_file(p)
    assert list(data)[:7] == ["version", "seq", "synced", "books", "contacts",
                              "queue", "overlays"]
    assert data["version"] == 2


def test_resave_keeps_ids_and_unchanged_save_is_silent(core_cli):
    p = core_cli("p")
    cid = p.call("contacts.save", contact={
        "first_name": "Bo", "phones": [{"number": "5145550001"},
                                       {"number": "5145550002"}]})["data"]["id"]
    first = p.call("contacts.list")["data"]["contacts"][0]

    # the same numbers without ids, in another order, keep their ids
    m = p.mark()
    assert p.call("contacts.save", contact={
        "id": cid, "first_name": "Bob", "phones": [{"number": "514.555.0002"},
                                                   {"number": "1 514 555 0001"}]})["ok"]
    again = p.call("contacts.list")["data"]["contacts"][0]
    assert [x["id"] for x in again["phones"]] == [x["id"] for x in reversed(first["phones"])]
    assert len(p.named("contacts.changed", m)) == 1

    # saving it unchanged answers its id and changes nothing
    m = p.mark()
    res = p.call("contacts.save", contact=dict(again))
    assert res["ok"] and res["data"]["id"] == cid
    assert p.named("contacts.changed", m) == []


def test_import_twice_and_watch(core_cli):
    p = core_cli("p")
    people = [{"name": "Ann Lee", "number": "514 555 1234"},
              {"name": "Bob Roy", "numbers": [{"type": "home", "number": "5145559999"}]},
              {"name": "ann lee", "number": "+15145551234"},
              {"note": "no name"}, 12]
    assert p.call("contacts.import", contacts=people)["data"] == {"imported": 2}
    assert p.call("contacts.import", contacts=people)["data"] == {"imported": 0}
    assert p.call("contacts.import")["error"] == "invalid"

    lst = p.call("contacts.list")["data"]["contacts"]
    assert [(c["first_name"], c["last_name"]) for c in lst] == [("Ann", "Lee"), ("Bob", "Roy")]
    bob = lst[1]

    m = p.mark()
    assert p.call("contacts.watch", contact_id=bob["id"], phone_id=bob["phones"][0]["id"])["ok"]
    ev = p.wait_event("contacts.changed", since=m)
    # an overlay change is queued even before the first sync
    assert ev["pending"] == 1
    ov = contacts_file(p)["overlays"]
    assert ov == [{"scope": "user", "contact_id": bob["id"],
                   "phone_id": bob["phones"][0]["id"], "attrs": {"bw": 1}}]

    assert p.call("contacts.watch", contact_id=bob["id"], phone_id=bob["phones"][0]["id"],
                  watch=False)["ok"]
    assert contacts_file(p)["overlays"][0]["attrs"] == {}
    queue = contacts_file(p)["queue"]
    assert [q["change"]["overlay"]["attrs"] for q in queue] == [{"bw": 1}, {"bw": None}]
    assert p.call("contacts.watch", contact_id="c_none")["error"] == "not_found"


def test_version_one_file_migrates(core_cli, tmp_path):
    folder = tmp_path / "p"
    folder.mkdir()
    (folder / "contacts.json").write_text(json.dumps({"contacts": [
        {"id": "c_old1", "name": "Ann Lee", "numbers": [{"number": "514-555-1234"}],
         "email": "ann@example.com", "favorite": True},
        {"name": "No Id", "number": "5145550000"},
        {"id": "c_old2", "company": "Acme"}]}))
    p = core_cli("p")

    lst = p.call("contacts.list")["data"]["contacts"]
    assert [c["id"] for c in lst] == ["c_old1", "c_old2"]
    assert lst[0]["book"] == "personal" and lst[0]["favorite"] is True
    assert lst[0]["phones"][0]["number"] == "+15145551234"
    assert lst[0]["emails"][0]["address"] == "ann@example.com"
    assert lst[1]["name"] == "Acme"
    data = contacts_file(p)
    assert data["version"] == 2 and data["synced"] is False


def test_synced_version_one_file_keeps_only_synced(core_cli, tmp_path):
    folder = tmp_path / "p"
    folder.mkdir()
    (folder / "contacts.json").write_text(json.dumps({
        "version": 1, "synced": True, "seq": 99,
        "contacts": [{"id": "c_old1", "name": "Ann"}]}))
    p = core_cli("p")
    lst = p.call("contacts.list")["data"]
    assert lst["contacts"] == [] and lst["seq"] == 0
    data = contacts_file(p)
    assert data["version"] == 2 and data["synced"] is True and data["seq"] == 0
