"""Original-quality photo links on the messages page over the stand-in core:
the row menu of "My shared links" (copy, turn off), one link per photo, and
a link of mine in the thread that follows the links this device holds."""
import subprocess
import time

from harness.procs import wait_until

from test_messages import NOW, OFFICE, page, sent
from test_messages_thread import attach_menu_item, enrolled_text, png, shot

URL = "https://l.example.test/s1"
LIVE = {"id": "s1", "url": URL, "state": "live", "mode": "days", "count": 1,
        "names": ["beach.png"], "ends_at": NOW + 86400, "opened_at": 0}


def clipboard(app):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=app.env, capture_output=True,
                       text=True, timeout=10)
    return r.stdout


def open_row_menu(app):
    m = app.wait_settled_probe("my-links", lambda m: m["rows"] and m["rows"][0]["menu"] is not None)
    app.click(m["rows"][0]["menu"])
    return app.newest_settled_probe("my-links", lambda m: m["linkMenu"] is not None)["linkMenu"]


def test_copy_keeps_the_dialog_and_turning_off_asks_the_service(ui, artifact):
    app = ui().ready()
    attach_menu_item(app, "links")
    app.wait_command("share.list")
    app.emit({"ev": "share.list", "shares": [LIVE]})
    menu = open_row_menu(app)
    assert menu["id"] == "s1" and None not in (menu["put"], menu["copy"], menu["off"])
    shot(app, artifact, "my-links-menu.png")

    app.click(menu["copy"])
    wait_until(lambda: clipboard(app) == URL, what="the link on the clipboard")
    # Still open: its probe keeps coming, the menu closed, nothing inserted.
    after = len(app.probes("my-links"))
    m = app.wait_probe("my-links", lambda m: m["linkMenu"] is None and len(m["rows"]) == 1, after=after)
    assert m["rows"][0]["state"] == "live" and page(app)["text"] == ""
    assert not sent(app, "share.delete")

    app.click(open_row_menu(app)["off"])
    assert app.wait_command("share.delete")["share"] == "s1"
    # The service confirms: the row is off and offers nothing more.
    app.emit({"ev": "share.deleted", "id": "s1"})
    m = app.newest_settled_probe("my-links", lambda m: m["rows"] and m["rows"][0]["state"] == "off")
    assert m["rows"][0]["menu"] is None
    assert len(sent(app, "share.delete")) == 1


def test_one_link_per_photo(ui, tmp_path):
    pics = [png(str(tmp_path / f"p{i}.png")) for i in range(3)]
    app = ui(env={"ORKIV_TEST_ATTACH": "|".join(pics)}).ready()
    app.reply("share.create", {"data": {"ref": "r"}})
    attach_menu_item(app, "file")
    s = app.wait_settled_probe("send-as", lambda s: s["count"] == 3)
    app.click(s["at"]["link"])
    o = app.wait_settled_probe("link-options", lambda o: o["count"] == 3 and o["each"] is not None)
    assert page(app)["staged"] == 0, "a link alone takes the photos out of the message"
    app.click(o["each"])
    o = app.newest_settled_probe("link-options", lambda o: not o["gallery"])
    app.click(o["create"])
    wait_until(lambda: len(sent(app, "share.create")) == 3, what="one request per photo")
    time.sleep(0.5)
    creates = sent(app, "share.create")
    assert len(creates) == 3
    assert [[f["path"] for f in c["files"]] for c in creates] == [[p] for p in pics]
    assert {c["mode"] for c in creates} == {"hour"}


def test_my_link_in_the_thread_follows_the_links_held(ui):
    app = ui().ready()
    enrolled_text(app, [{"id": "t1", "body": "Here it is: " + URL, "out": True, "created_at": NOW - 60},
                        {"id": "t2", "body": "thanks " + URL, "out": False, "created_at": NOW - 30}])
    p = page(app, lambda p: len(p["rows"]) == 2)
    assert p["linkOff"] == [] and "Original-quality link" not in p["rows"][0]["date"]
    app.emit({"ev": "share.ready", "ref": "r1", "id": "s1", "url": URL})
    p = page(app, lambda p: p["linkOff"] and p["linkOff"][0]["at"] is not None)
    assert p["mine"] == [URL] and [l["url"] for l in p["linkOff"]] == [URL]
    rows = {r["id"]: r for r in p["rows"]}
    assert rows["t1"]["date"].endswith("  ·  Original-quality link")
    assert "Original-quality link" not in rows["t2"]["date"], "only my own texts carry it"

    app.click(p["linkOff"][0]["at"])
    assert app.wait_command("share.delete")["share"] == "s1"
    app.emit({"ev": "share.deleted", "id": "s1"})
    p = page(app, lambda p: p["mine"] == [])
    assert p["linkOff"] == []
    assert all("Original-quality link" not in r["date"] for r in p["rows"])
    assert p["open"] == f"sms:{OFFICE}/15145550199"


def test_link_states_name_their_end_or_none(ui, artifact):
    app = ui().ready()
    attach_menu_item(app, "links")
    app.wait_command("share.list")
    app.emit({"ev": "share.list", "shares": [
        LIVE,
        # named as the service names it in its answer to a new link
        {"id": "s2", "url": "https://l.example.test/s2", "state": "live", "mode": "hour", "count": 1,
         "names": ["dock.png"], "expires_at": NOW + 7200, "opened_at": NOW - 600},
        # no end at all
        {"id": "s3", "url": "https://l.example.test/s3", "state": "live", "mode": "once", "count": 1,
         "names": ["boat.png"]}]})
    m = app.wait_settled_probe("my-links", lambda m: len(m["rows"]) == 3 and not m["listing"])
    shot(app, artifact, "my-links-with-and-without-an-end.png")
    texts = [r["stateText"] for r in m["rows"]]
    assert texts[0].startswith("Not opened yet · until ") and len(texts[0]) > len("Not opened yet · until ")
    assert texts[1].startswith("Opened ") and " · until " in texts[1] and not texts[1].endswith("until ")
    assert texts[2] == "Not opened yet"
    assert not any(t.rstrip().endswith(("until", "·")) for t in texts)
