"""The open conversation and the composer of the messages page over the
stand-in core: following new messages, search hits, bubbles and files,
sending, editing, staged files and the refused-send mend; screenshots."""
import http.server
import os
import struct
import threading
import time
import zlib

import pytest

from harness.paths import program
from harness.procs import Service, wait_until
from shot_checks import check_shot
from user_checks import window_shot

from test_messages import NOW, MARKUP, OFFICE, TEXTS, open_first, open_page, open_text, page, sent, type_text

CONV = "c-ann"


def message(i, mine=False, **kw):
    return dict({"id": f"m{i}", "seq": i + 1, "body": f"Message number {i}", "mine": mine,
                 "created_at": NOW - 20000 + i * 60}, **kw)


def chat_messages(app, messages):
    app.reply("chat.messages", {"data": {"messages": messages}})


def open_chat(app, messages):
    chat_messages(app, messages)
    open_page(app, lambda p: len(p["convs"]) == 6)
    open_first(app, 6, CONV)
    return page(app, lambda p: p["open"] == CONV and len(p["rows"]) > 0 and p["threadEnd"])


def png(path, w=8, h=6):
    raw = b"".join(b"\x00" + b"\x80\x40\x20" * w for _ in range(h))

    def part(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + part(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + part(b"IDAT", zlib.compress(raw)) + part(b"IEND", b""))
    return path


def wheel(app, at, button, times):
    wid = app.window_id()
    app.xdotool("mousemove", "--window", wid, str(at[0]), str(at[1]))
    for _ in range(times):
        app.xdotool("click", button)


def test_follow_scroll_back_and_own_message(ui):
    app = ui().ready()
    msgs = [message(i, mine=i % 3 == 0) for i in range(200)]
    p = open_chat(app, msgs)
    assert p["follow"] and p["header"] == "Ann Lee  ·  as 201"
    wheel(app, p["thread"], "4", 5)
    back = page(app, lambda p: not p["threadEnd"] and not p["follow"])
    # Another party's message: the view stays where the user is reading.
    chat_messages(app, msgs + [message(200)])
    app.emit({"ev": "chat.changed"})
    app.wait_probe("chat", lambda c: len(c["bodies"]) == 201, after=len(app.probes("chat")))
    q = page(app)
    assert q["threadY"] == back["threadY"] and not q["threadEnd"] and not q["follow"]
    # A message of mine brings the end into view.
    chat_messages(app, msgs + [message(200), message(201, mine=True)])
    app.emit({"ev": "chat.changed"})
    page(app, lambda p: p["threadEnd"] and p["follow"] and p["rows"][-1]["id"] == "m201")


def test_deleted_edited_seen_and_file_chips(ui, tmp_path):
    app = ui().ready()
    pic = png(str(tmp_path / "pic.png"), 200, 100)
    atts = [{"path": pic, "name": "pic.png", "type": "image/png", "size": 300},
            {"url": "https://files.example.com/a.bmp", "name": "a.bmp", "type": "image/bmp", "size": 2048},
            {"url": "https://files.example.com/b.heic", "name": "b.heic", "type": "image/heic", "size": 4096}]
    msgs = [message(0, body=MARKUP),
            message(1, mine=True, deleted=True, edited_at=NOW, attachments=atts),
            message(2, mine=True, edited_at=NOW, attachments=atts)]
    p = open_chat(app, msgs)
    rows = {r["id"]: r for r in p["rows"]}
    assert rows["m0"]["body"] == MARKUP
    assert rows["m1"]["body"] == "Message deleted" and rows["m1"]["italic"] and rows["m1"]["files"] == 0
    assert "edited" not in rows["m1"]["date"]
    assert rows["m2"]["files"] == 3 and rows["m2"]["date"].endswith("  ·  edited  ·  Seen")


def test_pictures_decode_at_the_size_shown_and_only_as_labelled(ui, tmp_path):
    app = ui().ready()
    big = png(str(tmp_path / "big.png"), 4000, 3000)
    fake = tmp_path / "fake.png"
    # markup that would draw a 20000 x 20000 bitmap, labelled as a PNG
    fake.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="20000">'
                    '<rect width="20000" height="20000" fill="red"/></svg>')
    atts = [{"path": big, "name": "big.png", "type": "image/png", "size": os.path.getsize(big)},
            {"path": str(fake), "name": "fake.png", "type": "image/png", "size": 120},
            {"path": big, "name": "big.jpg", "type": "image/jpeg", "size": os.path.getsize(big)}]
    open_chat(app, [message(0, attachments=atts)])
    # Image.status: 1 ready, 3 error
    p = page(app, lambda p: p["rows"] and all(x and x[0] in (1, 3) for x in p["rows"][0]["pictures"]),
             timeout=20)
    ready, markup, mislabelled = p["rows"][0]["pictures"]
    assert ready[0] == 1 and 0 < ready[1] <= 260 and 0 < ready[2] <= 200, ready
    assert markup[0] == 3, markup
    assert mislabelled[0] == 3, mislabelled


def test_picture_that_cannot_be_shown_keeps_its_name_size_and_why(ui, tmp_path, artifact):
    app = ui().ready()
    broken = tmp_path / "broken.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\n not a picture")
    atts = [{"url": "https://127.0.0.1:9/photo.jpg", "name": "photo.jpg", "type": "image/jpeg", "size": 48213},
            {"path": str(broken), "name": "broken.png", "type": "image/png", "size": 17}]
    open_chat(app, [message(0, mine=True, body="", attachments=atts)])
    # Image.status: 1 ready, 3 error
    page(app, lambda p: p["rows"] and all(x and x[0] in (1, 3) for x in p["rows"][0]["pictures"]), timeout=20)
    shot = window_shot(app, keep=artifact("chat-picture-not-shown.png"))
    shown = [t["text"] for t in shot["texts"] if t.get("opacity", 1) > 0]
    for name in ("photo.jpg", "broken.png"):
        assert any(t.startswith(name + "  \u00b7  ") for t in shown), (name, shown)
    assert shown.count("This picture couldn't be shown.") == 2, shown


def test_a_picture_is_fetched_once_while_the_window_is_resized(ui, tmp_path):
    """The window's layout narrows and widens the picture's box: the same
    decoded picture is scaled, never fetched and decoded again."""
    body = open(png(str(tmp_path / "pic.png"), 640, 400), "rb").read()
    gets = []

    class Pictures(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            gets.append(self.path)
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pictures)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        app = ui().ready()
        url = f"http://127.0.0.1:{server.server_address[1]}/pic.png"
        atts = [{"url": url, "name": "pic.png", "type": "image/png", "size": len(body)}]
        open_chat(app, [message(0, mine=True, body="", attachments=atts)])
        wid = app.window_id()
        for width in (1400, 760, 1040, 760):
            app.xdotool("windowsize", wid, str(width), "680")
            p = page(app, lambda p: p["rows"] and p["rows"][0]["pictures"][0][0] == 1, timeout=20)
            status, w, h = p["rows"][0]["pictures"][0]
            assert 0 < w <= 260 and 0 < h <= 200, (w, h)
        assert gets == ["/pic.png"], gets
    finally:
        server.shutdown()
        server.server_close()


def test_attachments_open_through_the_link_policy(ui, tmp_path):
    url_file = tmp_path / "opened.txt"
    script_file = tmp_path / "tools" / "run.sh"
    script_file.parent.mkdir()
    script_file.write_text("echo hi\n")
    app = ui(env={"ORKIV_OPEN_URL_FILE": str(url_file)}).ready()
    atts = [{"url": "https://files.example.com/a.bmp", "name": "a.bmp", "type": "image/bmp", "size": 2048},
            {"path": str(script_file), "name": "run.sh", "type": "text/x-sh", "size": 8}]
    p = open_chat(app, [message(0, attachments=atts)])
    at = p["rows"][0]["fileAt"]
    app.click(at[0])
    wait_until(lambda: url_file.exists() and url_file.read_text() == "https://files.example.com/a.bmp",
               what="the link handed over")
    app.click(at[1])
    wait_until(lambda: url_file.read_text() == "file://" + str(script_file.parent), what="the script's folder")


def test_search_hit_lights_its_row(ui):
    app = ui().ready()
    app.reply("sms.messages", {"data": {"more": False, "messages": [
        {"id": f"s{i}", "body": f"text {i}", "out": i % 2 == 0, "created_at": NOW - 5000 + i} for i in range(60)]}})
    p = open_page(app, lambda p: len(p["convs"]) == 6)
    app.click(p["search"])
    type_text(app, "text")
    app.wait_command("sms.search", lambda c: c["q"] == "text")
    hit = {"conversation": TEXTS[0]["id"], "snippet": "text 5", "created_at": NOW - 5000}
    app.emit({"ev": "sms.found", "q": "text", "done": True,
              "results": [dict(hit, id="s5"), dict(hit, id="s40", created_at=NOW - 6000)]})
    p = page(app, lambda p: p["found"] and all(h["at"] for h in p["found"]))
    app.click(p["found"][0]["at"])
    q = page(app, lambda p: p["flash"] == "s5")
    assert [r["border"] for r in q["rows"] if r["id"] == "s5"] == [3] and not q["follow"]
    assert all(r["border"] == 0 for r in q["rows"] if r["id"] != "s5")
    n = len(app.probes("sms"))
    app.click(p["found"][1]["at"])
    page(app, lambda p: p["flash"] == "s40")
    page(app, lambda p: p["flash"] == "", timeout=6)
    # by the program's clock: from the first probe (every 400 ms) with the second hit's light
    # to the first without it, however late the test saw either
    flashes = [(t, q["page"]["flash"]) for t, q in app.timed_probes("sms")[n:] if q.get("page")]
    lit = next(t for t, f in flashes if f == "s40")
    out = next(t for t, f in flashes if t > lit and f == "")
    assert out - lit > 1.5, "the light lasts 2500 ms from the last hit"


def files(tmp_path, n, ext="txt"):
    out = []
    for i in range(n):
        f = tmp_path / f"f{i:02d}.{ext}"
        f.write_text("x")
        out.append(str(f))
    return out


@pytest.mark.parametrize("sms,staged", [(True, 5), (False, 10)])
def test_attach_hook_stages_up_to_the_limit(ui, tmp_path, sms, staged):
    paths = files(tmp_path, 12)
    os.mkdir(tmp_path / "folder")
    app = ui(env={"ORKIV_TEST_ATTACH": "|".join([str(tmp_path / "folder")] + paths)}).ready()
    if sms:
        app.reply("sms.messages", {"data": {"more": False, "messages": []}})
        open_page(app, lambda p: len(p["convs"]) == 6)
        open_text(app)
        p = page(app, lambda p: p["attach"] is not None)
    else:
        p = open_chat(app, [message(0)])
    app.click(p["attach"])
    p = page(app, lambda p: p["staged"] > 0)
    assert p["files"] == ["file://" + f for f in paths[:staged]], "the folder is skipped"
    app.click(p["attach"])
    time.sleep(0.5)
    assert page(app)["staged"] == staged, "no duplicates, no more than the limit"
    type_text(app, "with files")
    app.keys("Return")
    cmd = "sms.send" if sms else "chat.send"
    c = app.wait_command(cmd)
    assert [f["path"] for f in c["files"]] == paths[:staged] and c["body"] == "with files"
    page(app, lambda p: p["staged"] == 0 and p["text"] == "")


def test_files_dropped_from_another_application(ui, tmp_path):
    paths = files(tmp_path, 2, "pdf")
    os.mkdir(tmp_path / "folder")
    app = ui().ready()
    p = open_chat(app, [message(0)])
    # A file manager's drag: another program's window drags a folder and two
    # files over the conversation and lets go there.
    source = Service("drag-source", [str(program("orkiv-drag-source")), str(tmp_path / "folder")] + paths,
                     str(tmp_path / "drag-source.out"), env=app.env)
    try:
        wid = wait_until(lambda: (app.xdotool("search", "--onlyvisible", "--name", "^Drag source$").stdout.split()
                                  or [None])[0], what="the drag source's window")
        app.xdotool("windowmove", "--sync", wid, "1750", "900")
        app.xdotool("mousemove", "--window", wid, "60", "60", "mousedown", "1")
        main = app.window_id()
        x, y = p["thread"]
        for step in range(8, -1, -1):
            app.xdotool("mousemove", "--window", main, str(x + step * 40), str(y + step * 20))
            time.sleep(0.1)
        app.xdotool("mouseup", "1")
        p = page(app, lambda p: p["staged"] > 0)
        wait_until(lambda: "dropped" in source.log_text(), what="the drop accepted")
    finally:
        source.stop()
    assert p["files"] == ["file://" + f for f in paths], "the folder is left out"
    assert p["attachFolder"].rstrip("/").endswith(str(tmp_path)), "the next file dialog opens there"


def test_enter_shift_enter_and_editing(ui):
    app = ui().ready()
    p = open_chat(app, [message(0), message(1, mine=True)])
    app.click(p["send"])  # nothing to send: the button is disabled
    type_text(app, "one")
    app.keys("shift+Return")
    type_text(app, "two")
    p = page(app, lambda p: p["text"] == "one\ntwo" and p["sendEnabled"])
    app.keys("Return")
    assert app.wait_command("chat.send")["body"] == "one\ntwo"
    page(app, lambda p: p["text"] == "")
    # Escape without an edit leaves the box alone.
    type_text(app, "keep")
    app.keys("Escape")
    page(app, lambda p: p["text"] == "keep")
    # Hover the own message, then "Edit message".
    row = page(app)["rows"][-1]
    wid = app.window_id()
    app.xdotool("mousemove", "--window", wid, str(row["at"][0]), str(row["at"][1]))
    row = page(app, lambda p: p["rows"][-1]["edit"] is not None)["rows"][-1]
    app.click(row["edit"])
    p = page(app, lambda p: p["editing"] == "m1" and p["text"] == "Message number 1")
    assert p["attach"] is None, "no attaching while editing"
    app.keys("Escape")
    page(app, lambda p: p["editing"] == "" and p["text"] == "")
    app.xdotool("mousemove", "--window", wid, str(row["at"][0]), str(row["at"][1]))
    app.click(page(app, lambda p: p["rows"][-1]["edit"] is not None)["rows"][-1]["edit"])
    page(app, lambda p: p["editing"] == "m1")
    app.keys("ctrl+a")
    type_text(app, "changed")
    app.keys("Return")
    c = app.wait_command("chat.edit")
    assert (c["message"], c["body"]) == ("m1", "changed")
    page(app, lambda p: p["editing"] == "" and p["text"] == "")
    app.xdotool("mousemove", "--window", wid, str(row["at"][0]), str(row["at"][1]))
    app.click(page(app, lambda p: p["rows"][-1]["del"] is not None)["rows"][-1]["del"])
    assert app.wait_command("chat.delete")["message"] == "m1"


def test_a_refused_message_keeps_the_text(ui, tmp_path):
    big = tmp_path / "big.bin"
    with open(big, "wb") as f:
        f.truncate(11 * 1024 * 1024)
    app = ui(env={"ORKIV_TEST_ATTACH": str(big)}).ready()
    p = open_chat(app, [message(0)])
    app.click(p["attach"])
    page(app, lambda p: p["staged"] == 1)
    type_text(app, "the report")
    app.keys("Return")
    app.wait_log("A file is larger than 10 MB.")
    p = page(app)
    assert p["text"] == "the report" and p["staged"] == 1
    assert not sent(app, "chat.send")


def test_screenshot(ui, artifact, tmp_path):
    app = ui().ready()
    pic = png(str(tmp_path / "pic.png"), 320, 200)
    msgs = [message(0, body="Hi! Are we still on for the review?"),
            message(1, mine=True, body="Yes, at 2. Here is the floor plan.",
                    attachments=[{"path": pic, "name": "plan.png", "type": "image/png", "size": 51234}]),
            message(2, body=MARKUP, attachments=[{"url": "https://files.example.com/spec.heic", "name": "spec.heic",
                                                  "type": "image/heic", "size": 2300000}]),
            message(3, mine=True, body="Fixed the typo", edited_at=NOW),
            message(4, mine=True, deleted=True)]
    open_chat(app, msgs)
    app.xdotool("windowsize", "--sync", app.window_id(), "1280", "800")
    check_shot(app, artifact("messages-thread-1280x800.png"), [page(app, lambda p: p["threadEnd"])])


def shot(app, artifact, name, *probes):
    check_shot(app, artifact(name), probes)


def enrolled_text(app, messages=()):
    """On an enrolled computer, the text conversation with (514) 555-0199 open."""
    app.emit({"ev": "prov.state", "state": "active", "device_id": "dev-1"})
    app.reply("sms.messages", {"data": {"more": False, "messages": list(messages)}})
    open_page(app, lambda p: len(p["convs"]) == 6)
    return open_text(app)


def attach_menu_item(app, item):
    """On an enrolled computer, in a text conversation: the attach menu's item."""
    enrolled_text(app)
    p = page(app, lambda p: p["attach"] is not None)
    app.click(p["attach"])
    p = page(app, lambda p: p["attachMenu"] is not None)
    app.click(p["attachMenu"][item])


def test_photo_links_from_the_composer(ui, artifact, tmp_path):
    pics = [png(str(tmp_path / f"p{i}.png")) for i in range(3)]
    app = ui(env={"ORKIV_TEST_ATTACH": "|".join(pics)}).ready()
    app.reply("share.create", {"data": {"ref": "r1"}})
    attach_menu_item(app, "file")
    s = app.wait_settled_probe("send-as", lambda s: s["count"] == 3)
    shot(app, artifact, "send-as.png")
    app.click(s["at"]["both"])
    o = app.wait_settled_probe("link-options", lambda o: o["count"] == 3)
    assert o["mode"] == "hour" and o["gallery"] and o["one"] is not None
    assert page(app)["staged"] == 3, "both keeps the photos staged"
    shot(app, artifact, "link-options.png")
    app.click(o["create"])
    c = app.wait_command("share.create")
    assert [f["path"] for f in c["files"]] == pics and c["mode"] == "hour"
    time.sleep(0.5)
    assert len([c for c in app.commands() if c.get("cmd") == "share.create"]) == 1, "one link for the gallery"
    app.emit({"ev": "share.ready", "ref": "r1", "id": "s1", "url": "https://l.example.test/s1"})
    page(app, lambda p: p["text"] == "https://l.example.test/s1")


def test_my_shared_links(ui, artifact):
    app = ui().ready()
    attach_menu_item(app, "links")
    app.wait_command("share.list")
    app.emit({"ev": "share.list", "shares": [
        {"id": "s1", "url": "https://l.example.test/s1", "state": "live", "mode": "days", "count": 3,
         "names": ["a.png", "b.png", "c.png"], "ends_at": NOW + 86400, "opened_at": 0},
        {"id": "s2", "url": "https://l.example.test/s2", "state": "ended", "mode": "once", "count": 1,
         "names": [MARKUP], "ends_at": NOW - 60, "opened_at": NOW - 3600}]})
    m = app.wait_settled_probe("my-links", lambda m: len(m["rows"]) == 2 and not m["listing"])
    live, ended = m["rows"]
    assert live["menu"] is not None and ended["menu"] is None, "no menu on an ended link"
    shot(app, artifact, "my-links.png")
    app.click(ended["at"])
    time.sleep(0.5)
    assert page(app)["text"] == "", "an ended link is not inserted"
    app.click(live["at"])
    page(app, lambda p: p["text"] == "https://l.example.test/s1")


def test_text_conversation_header_names_no_own_extension(ui, artifact):
    # Two own extensions: a chat's header says which one; a text conversation
    # goes from a mailbox number, which its own line already shows.
    app = ui().ready()
    p = enrolled_text(app)
    shot(app, artifact, "text-conversation-header.png")
    assert p["header"] != "" and "  ·  " not in p["header"] and OFFICE not in p["header"], p["header"]
