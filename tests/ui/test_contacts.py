"""The contacts page over the stand-in core: personal, shared and directory
rows, the search, the numbers-to-save card and its dialog; probes, xdotool
and screenshots."""
import pytest

from harness.procs import wait_until
from shot_checks import check_shot

ALICE = {"id": "a1", "name": "Alice Smith", "first_name": "Alice", "last_name": "Smith", "company": "Émile Inc.",
         "phones": [{"id": "p1", "type": "work", "number": "+15145551234"}]}
SAM = {"id": "s1", "name": "Sam Team", "book": "team", "favorite": True,
       "phones": [{"id": "p2", "type": "work", "number": "4385550000"}]}
ZOE = {"id": "z1", "name": "Zoé Lévesque", "company": "R-2 Co.", "favorite": False,
       "phones": [{"id": "p3", "type": "mobile", "number": "5145550199"}]}
BOOKS = [{"id": "personal", "name": "Mine"}, {"id": "team", "name": "Team book"}]
DIRECTORY = {"ev": "directory.changed", "name": "Company",
             "entries": [{"name": "Dir Person", "number": "300"}]}


def entry(i, number, outcome, direction, talk):
    return {"id": f"e{i}", "call": f"c{i}", "number": number, "name": "", "dir": direction, "outcome": outcome,
            "at": 1700000000000 - i * 60000, "talk_s": talk, "account": "manual"}


HISTORY = [entry(1, "+15145550142", "answered", "in", 30),     # talked: listed
           entry(2, "5145550143", "missed", "in", 0),          # missed without talk: not listed
           entry(3, "5145550144", "unanswered", "out", 0),     # outgoing, not answered: listed
           entry(4, "+15145551234", "answered", "in", 12),     # Alice's: never
           entry(5, "204", "answered", "out", 40)]             # extension: never


def script(app, contacts=(ALICE, SAM, ZOE), chat=False, history=HISTORY, clips=(), notes=None):
    app.reply("calllog.list", {"data": {"enabled": True, "older": False, "device": "dev",
                                        "entries": list(history)}})
    app.reply("memo.list", {"data": {"clips": list(clips),
                                     "notes": [{"number": k, "text": v} for k, v in (notes or {}).items()]}})
    app.reply("chat.list", {"data": {"enabled": chat, "conversations": []}})
    app.emit({"ev": "contacts.changed", "books": BOOKS, "contacts": list(contacts)})
    app.emit(DIRECTORY)
    for ev in ("memo.changed", "calllog.changed", "chat.changed"):
        app.emit({"ev": ev})


def open_page(app, pred=lambda p: True):
    nav = app.wait_probe("contacts-nav", lambda p: p["at"] is not None)
    app.click(nav["at"])
    return app.wait_settled_probe("contacts-page", pred)


def names(p):
    return [r["name"] for r in p["shown"]]


def by_name(p):
    return {r["name"]: r for r in p["shown"]}


def search(app, p, text):
    app.click(p["search"])
    app.keys("ctrl+a")
    app.keys("BackSpace")
    for ch in text:  # one key at a time: "type" would take a leading "-" for an option
        app.keys({" ": "space", "-": "minus", "(": "parenleft", ")": "parenright", ".": "period"}.get(ch, ch))
    try:
        return app.wait_settled_probe("contacts-page", lambda q: q["filter"] == text)
    except TimeoutError:
        raise AssertionError(f"typed {text!r}, the page has {app.probes('contacts-page')[-1]['filter']!r}")


def test_rows_by_source_and_their_controls(ui):
    app = ui().ready()
    script(app)
    p = open_page(app, lambda p: p["rows"] == 4 and p["toSave"] == 2)
    # Favourites first (the shared one without a star), then by name.
    assert names(p) == ["Sam Team", "Alice Smith", "Dir Person", "Zoé Lévesque"]
    rows = by_name(p)
    sam, alice, d = rows["Sam Team"], rows["Alice Smith"], rows["Dir Person"]
    assert sam["source"] == "shared" and sam["favorite"] and sam["star"] is None and sam["edit"] is None
    assert sam["del"] is None and sam["chat"] is None and sam["call"] is not None
    assert alice["star"] and alice["edit"] and alice["del"] and alice["chat"] is None
    assert d["source"] == "directory" and d["star"] is None and d["edit"] is None and d["chat"] is None
    assert p["firstEdit"] == alice["edit"]
    # Numbers as the history writes them, whatever the book stored.
    assert alice["line"] == "(514) 555-1234" and sam["line"] == "(438) 555-0000  ·  Team book"
    assert d["line"] == "300  ·  Directory"
    assert sorted(p["toSaveList"]) == ["+15145550142", "5145550144"]
    # Chat on: the directory row gets its chat button, and it asks for a chat.
    app.reply("chat.list", {"data": {"enabled": True, "conversations": []}})
    app.emit({"ev": "chat.changed"})
    p = app.wait_settled_probe("contacts-page", lambda q: by_name(q)["Dir Person"]["chat"] is not None)
    assert by_name(p)["Alice Smith"]["chat"] is None


def test_search_hides_rows_without_gaps(ui):
    app = ui().ready()
    script(app)
    p = open_page(app, lambda p: p["rows"] == 4 and p["toSave"] == 2)
    cases = [
        ("smith ALI", ["Alice Smith"]),                 # two words, any order, any case
        ("levesque zoe", ["Zoé Lévesque"]),            # without accents
        ("emile", ["Alice Smith"]),                     # the company counts
        ("(514) 555", ["Alice Smith", "Zoé Lévesque"]),  # digits in one run of a number
        ("555-1234", ["Alice Smith"]),
        ("r2", []),                                     # letters and digits: names only
        ("R-2", ["Zoé Lévesque"]),                      # as typed in the company
        ("--", []),                                     # punctuation only: as typed
        ("30", ["Dir Person"]),
        ("nobody", []),
    ]
    for text, want in cases:
        q = search(app, p, text)
        assert names(q) == want, text
        assert q["toSave"] == 0 and q["toSaveCard"] is None, text
        assert q["empty"] is False, text
        ys = [r["y"] for r in q["shown"]]
        assert all(b - a == 58 for a, b in zip(ys, ys[1:])), (text, ys)
    q = search(app, p, "")
    assert len(q["shown"]) == 4 and q["toSave"] == 2 and q["toSaveCard"] is not None


def test_no_contacts_only_for_an_empty_model(ui):
    app = ui().ready()
    app.reply("calllog.list", {"data": {"enabled": True, "older": False, "device": "dev", "entries": []}})
    app.emit({"ev": "contacts.changed", "books": BOOKS, "contacts": []})
    p = open_page(app, lambda p: p["rows"] == 0)
    assert p["empty"] is True and p["toSaveCard"] is None and p["firstEdit"] is None


def test_one_click_delete_favourite_and_new_contact(ui):
    app = ui().ready()
    script(app)
    p = open_page(app, lambda p: p["rows"] == 4)
    alice = by_name(p)["Alice Smith"]
    app.reply("contacts.save", {"data": {"id": "a1"}})
    app.click(alice["star"])
    saved = app.wait_command("contacts.save")
    assert saved["contact"]["id"] == "a1" and saved["contact"]["favorite"] is True
    app.reply("contacts.delete", {"data": {}})
    app.click(alice["del"])
    assert app.wait_command("contacts.delete")["contact_id"] == "a1"
    app.emit({"ev": "contacts.changed", "books": BOOKS, "contacts": [SAM, ZOE]})
    p = app.wait_settled_probe("contacts-page", lambda q: q["rows"] == 3)
    assert "Alice Smith" not in names(p) and p["firstEdit"] == by_name(p)["Zoé Lévesque"]["edit"]
    app.click(p["newContact"])
    e = app.wait_settled_probe("contact-editor", lambda e: e["id"] == "")
    assert e["empty"]


def test_numbers_to_save_note_then_create(ui):
    app = ui().ready()
    script(app, clips=[{"id": "k9", "call": "c9", "number": "5145550177", "seconds": 4}])
    p = open_page(app, lambda p: p["toSave"] == 3)
    assert sorted(p["toSaveList"]) == ["+15145550142", "5145550144", "5145550177"]
    app.click(p["toSaveCard"])
    d = app.wait_settled_probe("to-save", lambda d: len(d["rows"]) == 3)
    row = next(r for r in d["rows"] if r["number"] == "5145550144")
    app.click(row["field"])
    app.xdotool("type", "--delay", "20", "Plumber")
    app.wait_probe("to-save", lambda d: any(r["note"] == "Plumber" for r in d["rows"]))
    # A background change of the notes while typing leaves the field alone.
    app.emit({"ev": "calllog.changed"})
    app.emit({"ev": "memo.changed"})
    app.click(row["create"])
    e = app.wait_settled_probe("contact-editor", lambda e: e["phones"] and e["phones"][0]["text"])
    assert e["phones"][0]["text"] == "5145550144" and e["id"] == ""
    # The note went to the core in the same click, before the editor showed.
    notes = [c for c in app.commands() if c.get("cmd") == "memo.note"]
    assert notes and notes[-1]["number"] == "5145550144" and notes[-1]["text"] == "Plumber"


def test_dont_remind_me_removes_the_number_for_good(ui):
    app = ui().ready()
    script(app)
    p = open_page(app, lambda p: p["toSave"] == 2)
    app.click(p["toSaveCard"])
    d = app.wait_settled_probe("to-save", lambda d: len(d["rows"]) == 2)
    app.click(next(r for r in d["rows"] if r["number"] == "5145550144")["dismiss"])
    app.wait_settled_probe("to-save", lambda d: [r["number"] for r in d["rows"]] == ["+15145550142"])
    # Background changes rebuild the list without it.
    app.emit({"ev": "calllog.changed"})
    app.emit({"ev": "memo.changed"})
    app.keys("Escape")
    app.wait_settled_probe("contacts-page", lambda p: p["toSave"] == 1 and p["toSaveList"] == ["+15145550142"])
    # And after a restart of the program (its log goes on: only what the new one writes counts).
    app.stop()
    dots, pages, navs = (len(app.probes(n)) for n in ("line-dot", "contacts-page", "contacts-nav"))
    app.start()
    app.wait_probe("line-dot", after=dots, timeout=15)
    script(app)
    app.click(app.wait_probe("contacts-nav", lambda p: p["at"] is not None, after=navs)["at"])
    app.newest_settled_probe("contacts-page", lambda p: p["toSave"] == 1 and p["toSaveList"] == ["+15145550142"],
                             after=pages)


@pytest.mark.parametrize("scheme", ["light", "dark"])
@pytest.mark.parametrize("lang", ["en_CA.UTF-8", "fr_CA.UTF-8"])
def test_screenshots(ui, artifact, scheme, lang):
    app = ui(env={"ORKIV_COLOR_SCHEME": scheme}, lang=lang).ready()
    script(app, chat=True, notes={"5145550144": "Plumber"})
    p = open_page(app, lambda p: p["rows"] == 4 and p["toSave"] == 2
                  and by_name(p)["Dir Person"]["chat"] is not None)

    def shot(name, *probes):
        check_shot(app, artifact(f"contacts-{name}-{scheme}-{lang[:2]}.png"), probes, scheme=scheme)

    shot("page", p)
    app.click(p["toSaveCard"])
    d = app.wait_settled_probe("to-save", lambda d: len(d["rows"]) == 2)
    shot("to-save", d)
    app.keys("Escape")
    app.wait_settled_probe("contacts-page", lambda q: not q["dialog"])
    q = person_from_page(app, p, "Alice Smith")
    shot("person-contact", q)
    app.click(q["close"])
    nav = app.wait_probe("history-nav", lambda h: h["at"] is not None)
    app.click(nav["at"])
    h = app.wait_settled_probe("history", lambda h: len(h["rows"]) == 5)
    app.click(h["rows"][0]["who"])
    app.wait_settled_probe("person", lambda q: q["source"] == "" and q["calls"] == 1)
    shot("person-unknown")


def person_from_page(app, p, name):
    app.click(by_name(p)[name]["who"])
    return app.wait_settled_probe("person", lambda q: q["name"] == name, timeout=15)


def keep_window(app, path):
    """Copies the main window's screenshot to path."""
    s = next(s for s in app.shots() if s["title"] == "Orvane Kiv")
    with open(s["file"], "rb") as src, open(path, "wb") as dst:
        dst.write(src.read())


def test_person_card_by_source(ui, artifact):
    app = ui().ready()
    script(app, chat=True)
    p = open_page(app, lambda p: p["rows"] == 4 and by_name(p)["Dir Person"]["chat"] is not None)
    # A contact: the history's "+1…" number is the same person by its last ten digits.
    q = person_from_page(app, p, "Alice Smith")
    assert (q["name"], q["source"], q["calls"]) == ("Alice Smith", "local", 1)
    assert q["edit"] and q["create"] is None and q["report"] is None and q["note"] is None
    app.keys("Escape")
    q = person_from_page(app, p, "Sam Team")
    assert q["source"] == "shared" and q["edit"] is None and q["create"] is None and q["chat"] is None
    app.keys("Escape")
    q = person_from_page(app, p, "Dir Person")
    assert q["source"] == "directory" and q["chat"] is not None and q["sms"] is None
    keep_window(app, artifact("person-card-directory-colleague-create-contact.png"))
    # A colleague of the directory is saved as a contact (busy lamps need one).
    assert q["create"] is not None and q["edit"] is None and q["note"] is None and q["report"] is None
    app.click(q["create"])
    e = app.wait_settled_probe("contact-editor", lambda e: e["phones"] and e["phones"][0]["text"])
    assert e["id"] == "" and e["phones"][0]["text"] == "300"
    assert (e["first"] + " " + e["last"]).strip() == "Dir Person"


def history_of(number, n):
    return [entry(i, number, "answered", "in", 10 + i) for i in range(1, n + 1)]


def test_person_card_for_an_unknown_number(ui):
    app = ui().ready()
    script(app, history=history_of("+15145550142", 35),
           clips=[{"id": "k1", "call": "c1", "number": "+15145550142", "seconds": 4}])
    nav = app.wait_probe("history-nav", lambda p: p["at"] is not None)
    app.click(nav["at"])
    h = app.wait_settled_probe("history", lambda h: len(h["rows"]) > 3)
    app.click(h["rows"][0]["who"])
    q = app.wait_settled_probe("person", lambda q: q["number"] != "")
    assert q["source"] == "" and q["calls"] == 30 and q["texts"] == 0
    assert q["create"] and q["report"] and q["note"] and q["clip"] and q["edit"] is None
    assert q["name"] == "(514) 555-0142" or "555" in q["name"]
    # Typing a note and leaving the field stores it.
    app.click(q["note"])
    app.xdotool("type", "--delay", "20", "Roofer")
    app.keys("Return")
    note = app.wait_command("memo.note")
    assert note["text"] == "Roofer" and note["number"] == "+15145550142"
    stops = len([c for c in app.commands() if c.get("cmd") == "memo.stop"])
    app.keys("Escape")
    wait_until(lambda: len([c for c in app.commands() if c.get("cmd") == "memo.stop"]) > stops,
               what="memo.stop on closing the card")


RAY = {"id": "r1", "name": "Ray Local", "phones": [{"id": "p4", "type": "work", "number": "300"}]}
OFFICE = "15145559000"


def test_person_card_shared_number_short_number_texts_and_a_playing_clip(ui):
    app = ui().ready()
    app.reply("sms.state", {"data": {"enabled": True, "mailboxes": [
        {"did": OFFICE, "label": "Office", "can_send": True}]}})
    app.reply("sms.list", {"data": {"unread": 0, "conversations": [
        {"id": f"sms:{OFFICE}/15145550142", "did": OFFICE, "remote": "15145550142",
         "last": {"body": "Parcel at the door", "out": False}, "last_at": 1700000000000, "unread": 0}]}})
    script(app, contacts=(ALICE, RAY), chat=True,
           history=[entry(1, "300", "answered", "out", 20), entry(2, "4321", "answered", "in", 15),
                    entry(3, "+15145550142", "answered", "in", 12)],
           clips=[{"id": "k3", "call": "c3", "number": "+15145550142", "seconds": 4}])
    app.emit({"ev": "sms.changed"})
    # The contact and the directory entry that share "300", in the contacts model's order.
    p = open_page(app, lambda p: {"Ray Local", "Dir Person"} <= set(names(p)))
    first = min(("Ray Local", "Dir Person"), key=names(p).index)

    nav = app.wait_probe("history-nav", lambda p: p["at"] is not None)
    app.click(nav["at"])
    h = app.wait_settled_probe("history", lambda h: len(h["rows"]) == 3)
    rows = sorted(h["rows"], key=lambda r: r["index"])

    app.click(rows[0]["who"])
    q = app.wait_settled_probe("person", lambda q: q["number"] == "300")
    assert q["name"] == first
    assert q["source"] == ("local" if first == "Ray Local" else "directory")
    app.keys("Escape")

    # 2 to 6 characters that no contact holds: "Message" with team chat on, never "Text".
    app.click(rows[1]["who"])
    q = app.wait_settled_probe("person", lambda q: q["number"] == "4321")
    assert q["source"] == "" and q["chat"] is not None and q["sms"] is None
    app.keys("Escape")

    # Ten digits with text messages on: "Text"; the texts come before the calls; the clip plays.
    app.click(rows[2]["who"])
    q = app.wait_settled_probe("person", lambda q: q["number"] == "+15145550142" and q["texts"] == 1)
    assert q["sms"] is not None and q["chat"] is None
    assert q["activity"] == ["text", "call"]
    assert q["clip"] is not None
    app.emit({"ev": "memo.playback", "state": "playing", "clip": "k3"})
    q = app.wait_settled_probe("person", lambda q: q["playing"] == "k3")
    stops = len([c for c in app.commands() if c.get("cmd") == "memo.stop"])
    app.click(q["close"])
    wait_until(lambda: len([c for c in app.commands() if c.get("cmd") == "memo.stop"]) > stops,
               what="memo.stop on closing the card while its clip plays")
