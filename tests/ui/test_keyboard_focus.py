"""The keyboard where the user types: each section or dialog that opens for
typing takes it (the transfer section, the activation key, the manual
account form, the suggestions dialog), Enter acts in the manual form, the
settings page follows Tab, and the messages page can be worked from the
keyboard (conversations open with Enter, icon buttons show the focus).
That the eye sees where Tab brings the keyboard on every control is
test_focus_drawn.py."""
import time

from setup_probes import click as setup_click, page as setup_page
from test_calls_panel import call, calls_app, card, sent, toggle  # noqa: F401
from test_setup import start as start_setup, to_code_part
from user_checks import Picture, type_keys, window_shot
import test_messages


def focus(app):
    """The item that holds the keyboard, from a fresh window picture."""
    return window_shot(app)["focus"]


def test_transfer_target_goes_into_the_transfer_field(calls_app):  # noqa: F811
    app = calls_app()
    call(app, "c1", "established")
    toggle(app, "c1", "transfer", "xferShown")
    # Typed with nothing clicked: the target, never a number for the dialer.
    type_keys(app, "201")
    c = card(app, "c1", lambda c: c["xferText"] == "201")
    assert c["xferShown"]
    assert all(p["text"] == "" for p in app.probes("dialer")[-3:])
    app.keys("Return")
    assert app.wait_command("call.transfer")["to"] == "201"
    time.sleep(0.5)
    assert sent(app, "call.dial") == [] and sent(app, "dial") == []


def test_activation_key_is_typed_into_its_field(ui):
    app = start_setup(ui)
    to_code_part(app)
    p = setup_page(app, lambda p: p["keyOffer"] is not None)
    m = setup_click(app, p["keyOffer"])
    setup_page(app, lambda p: p["keyField"] is not None, after=m)
    type_keys(app, "ABCD-EFGH-IJKL")
    setup_page(app, lambda p: p["keyText"] == "ABCD-EFGH-IJKL")
    app.keys("Return")
    assert app.wait_command("prov.enroll")["token"] == "ABCD-EFGH-IJKL"


def test_manual_form_takes_the_keys_and_saves_with_enter(ui):
    app = ui(args=["--manual-setup"], setup_done=False, conf={"audio/assistant_offered": "false"}).ready()
    p = setup_page(app, lambda p: p["manualButton"] is not None)
    m = setup_click(app, p["manualButton"])
    f = setup_page(app, lambda p: p["view"] == "manual", after=m)["form"]
    # The user name goes to the first field without a click.
    type_keys(app, "610")
    app.click(f["domain"])
    type_keys(app, "pbx.example.com")
    setup_page(app, lambda p: p["form"] and p["form"]["canSave"])
    app.keys("Return")
    added = app.wait_command("account.add")
    assert "610" in str(added) and "pbx.example.com" in str(added)


def test_suggestions_dialog_opens_for_writing(ui):
    from test_settings_page import open_settings, reveal, start_managed
    app = start_managed(ui)
    open_settings(app)
    app.click(reveal(app, "suggest")["suggest"])
    app.wait_settled_probe("suggestions", lambda q: q["title"])
    # Typed with nothing clicked: the suggestion's title.
    type_keys(app, "Dark rail")
    app.wait_probe("suggestions", lambda q: q["titleText"] == "Dark rail")


def test_settings_page_follows_tab(ui):
    from test_settings_page import open_settings
    app = ui().ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    open_settings(app)
    app.xdotool("windowsize", "--sync", app.window_id(), "760", "560")
    time.sleep(0.5)
    w, h = 760, 560
    out_of_sight = []
    for i in range(30):
        app.keys("Tab")
        time.sleep(0.15)
        f = focus(app)
        assert f is not None, f"nothing holds the keyboard after {i + 1} Tabs"
        x, y, fw, fh = f["shown"]
        if fw == 0 or fh == 0 or y < 0 or y + fh > h or x + fw > w:
            out_of_sight.append((i + 1, f["name"] or f["type"], f["rect"]))
    assert not out_of_sight, f"the keyboard's control out of sight: {out_of_sight}"


def test_messages_open_a_conversation_and_show_focus_with_the_keyboard(ui, artifact):
    app = ui(env={"ORKIV_COLOR_SCHEME": "light"}).ready()
    test_messages.open_page(app, lambda p: len(p["convs"]) == 6)
    # From the search field, Tab reaches the conversation rows.
    app.click(test_messages.page(app, lambda p: p["search"] is not None)["search"])
    seen = []
    for _ in range(25):
        app.keys("Tab")
        time.sleep(0.15)
        f = focus(app)
        seen.append(f["type"] if f else None)
        if f and f["type"].startswith("IconButton"):
            # An icon button with the keyboard is drawn with a ring in the
            # focus colour around its disc.
            shot = window_shot(app, keep=artifact("icon-button-with-the-keyboard.png"))
            x, y, fw, fh = shot["focus"]["shown"]
            pic = Picture(shot["file"])
            ring = pic.rect_colours([x - 4, y - 4, fw + 8, fh + 8])
            assert any(abs(c[0] - 0x37) < 12 and abs(c[1] - 0x71) < 12 and abs(c[2] - 0xc8) < 12 for c in ring), \
                "no focus ring around the icon button"
        if f and f["type"].startswith("ConversationRow"):
            break
    else:
        raise AssertionError(f"Tab never reached a conversation: {seen}")
    assert any(t and t.startswith("IconButton") for t in seen), f"Tab passed no icon button: {seen}"
    app.keys("Return")
    test_messages.settled(app, "chat", lambda c: c["open"] != "")


def caret_pixels(app, ink):
    """The most pixels of the typed-text colour `ink` in one pixel column
    around the centre of the field that holds the keyboard, where the
    caret of an empty centred field stands."""
    shot = window_shot(app)
    assert "TextField" in shot["focus"]["type"], shot["focus"]
    x, y, w, h = shot["focus"]["rect"]
    pic = Picture(shot["file"])
    best = 0
    for cx in range(x + w // 2 - 3, x + w // 2 + 4):
        column = [pic.at(cx, cy) for cy in range(y, y + h)]
        best = max(best, sum(1 for c in column if all(abs(a - b) < 40 for a, b in zip(c, ink))))
    return best


def test_dialer_caret_does_not_blink_inside_the_hint(ui):
    app = ui(env={"ORKIV_COLOR_SCHEME": "light"}).ready()
    p = app.wait_probe("dialer", lambda p: p["focus"] and p["text"] == "")
    ink = tuple(int(p["color"].lstrip("#")[-6:][i:i + 2], 16) for i in (0, 2, 4))
    time.sleep(0.5)
    # Pictures 0.3 s apart over more than a blink: a shown caret is lit in one.
    seen = []
    for _ in range(4):
        seen.append(caret_pixels(app, ink))
        time.sleep(0.3)
    assert max(seen) < 8, f"a caret in the middle of the hint: {seen} pixels of the text colour"


def test_do_not_disturb_days_show_the_keyboard(ui, artifact):
    """Tab reaches the day buttons of the do-not-disturb schedule; the day
    that holds the keyboard is drawn with a ring in the focus colour around
    it, and Space toggles that day."""
    from test_settings_page import entry, open_settings
    app = ui(env={"ORKIV_COLOR_SCHEME": "light"}).ready()
    app.emit({"ev": "settings.changed", "settings": {"dnd.mode": entry("schedule")}})
    open_settings(app)
    seen = []
    for _ in range(80):
        app.keys("Tab")
        time.sleep(0.1)
        f = focus(app)
        seen.append(f["name"] if f else None)
        if f and f["name"] == "dndDay_sat":
            break
    else:
        raise AssertionError(f"Tab never reached Saturday: {seen}")
    shot = window_shot(app, keep=artifact("dnd-day-with-the-keyboard.png"))
    x, y, fw, fh = shot["focus"]["shown"]
    assert 0 <= y and y + fh <= shot["size"][1], "Saturday is out of sight"
    pic = Picture(shot["file"])
    # The strips just outside the button, left and right: the page's own
    # background unless a ring is drawn there.
    strips = [pic.rect_colours([x - 3, y + 4, 2, fh - 8]), pic.rect_colours([x + fw + 1, y + 4, 2, fh - 8])]
    for strip in strips:
        assert any(abs(c[0] - 0x37) < 12 and abs(c[1] - 0x71) < 12 and abs(c[2] - 0xc8) < 12 for c in strip), \
            f"no focus ring around the day that holds the keyboard: {strip}"
    app.keys("space")
    cmd = app.wait_command("settings.set", lambda c: c["key"] == "dnd.days")
    assert cmd["value"] == "mon,tue,wed,thu,fri,sat"
