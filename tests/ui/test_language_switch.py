"""A live language switch from the settings page: every chooser of the page
still shows the stored value afterwards, in the new language."""
import time

import pytest

from test_settings_page import entry, open_settings, reveal, settings


def choose_language(app, key):
    """Opens the language chooser and takes the entry above ("Up") or below
    ("Down") the one shown, with the keyboard."""
    at = reveal(app, "langAt")["langAt"]
    app.click(at)
    app.keys(key)
    app.keys("Return")


def shown(app, lang):
    return settings(app, lambda q: q["lang"] == lang)["choosers"]


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_choosers_keep_their_values_across_a_language_switch(ui, theme):
    app = ui(conf={"ui/language": "en", "ui/theme": theme}).ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    app.emit({"ev": "settings.changed", "settings": {
        "dnd.mode": entry("schedule"), "dnd.start": entry("22:00"), "dnd.end": entry("07:00"),
        "dnd.allow": entry("favorites"), "ui.keypad_tones": entry("loud"), "calls.conference": entry("server"),
        "ui.incoming_call": entry("window_corner"), "ui.theme": entry(theme)}})
    open_settings(app)
    before = dict(shown(app, "English"))
    assert before["keypadTonesPick"] == "Loud"
    assert before["themePick"] == theme.capitalize()
    english = shown(app, "English")

    choose_language(app, "Up")
    french = dict(shown(app, "Français"))
    assert french["keypadTonesPick"] == "Fortes"
    assert french["themePick"] == {"light": "Clair", "dark": "Sombre"}[theme]

    choose_language(app, "Down")
    after = shown(app, "English")
    assert after == english
    p = settings(app, lambda q: q["lang"] == "English")
    assert p["dndMode"] == "schedule"


def test_history_outcomes_follow_a_language_switch(ui):
    """The server call log's outcome texts, drawn on the history page in
    French, are drawn in English after a live switch from the settings."""
    import test_history
    from test_language_walk import choose_language
    from test_window_with_a_call import show_page
    from user_checks import window_shot

    app = ui(conf={"ui/language": "fr"}).ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    test_history.script(app)
    test_history.open_history(app, lambda p: len(p["rows"]) == 6)
    drawn = " | ".join(t["text"] for t in window_shot(app)["texts"])
    assert "Manqué" in drawn and "Sortant" in drawn, drawn

    show_page(app, 3)
    choose_language(app, "English")
    show_page(app, 2)
    app.newest_settled_probe("history", lambda p: len(p["rows"]) == 6 and p["rows"][1]["outcome"] == "Missed")
    drawn = " | ".join(t["text"] for t in window_shot(app)["texts"])
    assert "Missed" in drawn and "Outgoing" in drawn, drawn
    left = [w for w in ("Manqué", "Répondu", "Sortant") if w in drawn]
    assert not left, f"French words left after the switch: {left} in {drawn}"


def test_conversation_previews_follow_a_language_switch(ui):
    """A conversation whose last message was deleted reads "Message
    supprimé" in French and "Message deleted" once the user switched to
    English."""
    import test_messages
    from test_language_walk import choose_language
    from test_window_with_a_call import show_page
    from user_checks import window_shot

    deleted = test_messages.chat_conv("c-del", "ext:acme/206", test_messages.ME, "", 30, title="Cleo Park")
    deleted["last"]["deleted"] = True
    # a text message that is a picture alone reads "File: name"
    picture = test_messages.sms_conv(test_messages.OFFICE, "15145550144", "", 90)
    picture["last"]["attachments"] = [{"name": "porch.jpg"}]
    app = ui(conf={"ui/language": "fr"}).ready()
    test_messages.open_page(app, lambda p: len(p["convs"]) >= 8, chats=test_messages.CHATS + [deleted],
                            texts=test_messages.TEXTS + [picture])
    drawn = " | ".join(t["text"] for t in window_shot(app)["texts"])
    assert "Message supprimé" in drawn and "Fichier : porch.jpg" in drawn, drawn

    show_page(app, 3)
    choose_language(app, "English")
    show_page(app, 7)
    time.sleep(0.5)
    drawn = " | ".join(t["text"] for t in window_shot(app)["texts"])
    assert "Message deleted" in drawn and "Message supprimé" not in drawn, drawn
    assert "File: porch.jpg" in drawn and "Fichier : porch.jpg" not in drawn, drawn
