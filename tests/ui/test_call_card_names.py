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
