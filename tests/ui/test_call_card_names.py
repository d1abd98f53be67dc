"""Call cards show the far ends' SIP names whole where the card has room:
"carol" and "dave" under their display names, in a window of 1040 and of
760 pixels and at a scale of 1.5, as drawn (not as the strings read)."""
import time

import pytest

from user_checks import drawn_faults, window_shot

PEERS = [("c1", "carol", "Carol Ng"), ("c2", "dave", "Dave Ortiz")]


@pytest.mark.parametrize("size,scale", [((1040, 700), "1"), ((760, 560), "1"), ((1040, 700), "1.5")])
def test_sip_names_whole_on_call_cards(ui, artifact, size, scale):
    app = ui(env={"QT_SCALE_FACTOR": scale, "ORKIV_COLOR_SCHEME": "light"}).ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    for cid, user, name in PEERS:
        app.emit({"ev": "call.state", "call": cid, "state": "incoming" if cid == "c2" else "established",
                  "dir": "in", "account": "manual", "peer": f"sip:{user}@pbx.example", "peer_name": name})
    app.wait_settled_probe("calls-panel", lambda p: p.get("count", 0) >= 2)
    app.xdotool("windowsize", "--sync", app.window_id(), str(size[0]), str(size[1]))
    time.sleep(1.0)
    shot = window_shot(app, keep=artifact(f"call-cards-{size[0]}x{size[1]}-scale{scale}.png"))
    # The window checks see the cut name and the blank room beside it.
    faults = [f for f in drawn_faults(shot) if any(user in f for _, user, _ in PEERS)]
    assert not faults, faults
    for _, user, _ in PEERS:
        shown = [t for t in shot["texts"] if t["text"] == user]
        assert shown, f"{user!r} is not on its card: {sorted({t['text'] for t in shot['texts']})}"
        assert not any(t.get("truncated") for t in shown), f"{user!r} is cut on its card: {shown}"


# The far ends of a caller: a 40-character name and a 30-digit number.
LONG_NAME = "Marie-Christine Beauchamp-Desrosiers Inc"
LONG_NUMBER = "123456789012345678901234567890"


def shown_whole(shot, whole):
    """The drawn texts that show `whole` in full: neither elided nor cut,
    whatever the words or marks around it."""
    digits = whole.isdigit()
    return [t for t in shot["texts"]
            if whole in ("".join(c for c in t["text"] if c.isdigit()) if digits else t["text"])
            and not t.get("truncated") and not t.get("cut")]


@pytest.mark.parametrize("size", [(760, 560), (1040, 700)])
def test_a_long_caller_is_shown_whole(ui, artifact, size):
    """The name and the number of a long caller are each drawn whole once on
    the call card and once in the incoming-call window, where the one-line
    title and detail line cut them."""
    app = ui(env={"ORKIV_COLOR_SCHEME": "light"}).ready()
    app.emit({"ev": "account.state", "account": "manual", "state": "registered"})
    app.emit({"ev": "call.state", "call": "c1", "state": "incoming", "dir": "in", "account": "manual",
              "peer": f"sip:{LONG_NUMBER}@pbx.example", "peer_name": LONG_NAME})
    app.wait_settled_probe("calls-panel", lambda p: p.get("count", 0) >= 1)
    app.wait_probe("incoming", lambda p: p["call"] == "c1")
    app.xdotool("windowsize", "--sync", app.window_id(), str(size[0]), str(size[1]))
    time.sleep(1.0)
    main = window_shot(app, keep=artifact(f"long-caller-card-{size[0]}x{size[1]}.png"))
    popup = window_shot(app, title="Incoming call", keep=artifact(f"long-caller-window-{size[0]}x{size[1]}.png"))
    for where, shot in (("call card", main), ("incoming-call window", popup)):
        for whole in (LONG_NAME, LONG_NUMBER):
            assert shown_whole(shot, whole), \
                f"{whole!r} is nowhere whole in the {where}: {[(t['text'], t.get('truncated')) for t in shot['texts']]}"
        faults = [f for f in drawn_faults(shot) if LONG_NAME in f or LONG_NUMBER in f]
        assert not faults, faults
