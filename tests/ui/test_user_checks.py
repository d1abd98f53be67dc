"""The checks of what is drawn (user_checks.drawn_faults) on window
accounts made here: each fault a user would see is found, a sound window
passes."""
import pytest

from user_checks import drawn_faults

CARD = [20, 20, 300, 100]


def text(t, rect, **kw):
    """A text as the "shot" probe reports it, whole and inside CARD."""
    entry = {"text": t, "rect": rect, "shown": list(rect), "type": "QQuickText", "scroll": False,
             "sideways": False, "enabled": True, "truncated": False, "full": rect[2], "elide": True,
             "cut": False, "card": CARD, "cardScroll": False}
    entry.update(kw)
    return entry


def control(name, rect, **kw):
    entry = {"type": "QQuickButton", "name": name, "rect": rect, "shown": list(rect), "room": [0, 0, 400, 300],
             "scroll": False, "sideways": False, "focusable": True, "card": CARD, "cardScroll": False}
    entry.update(kw)
    return entry


def window(texts=(), controls=(), pictures=()):
    return {"size": [400, 300], "texts": list(texts), "controls": list(controls), "pictures": list(pictures)}


NAME = [40, 30, 109, 17]
CALL = control("phone", [280, 26, 34, 34])


@pytest.mark.parametrize("case, shot, fault", [
    ("sound", window([text("(514) 555-0101", NAME)], [CALL]), None),
    # The name lost its last letters to "…" for a fraction of a pixel,
    # with the rest of its line blank.
    ("elided with room", window([text("(514) 555-0101", NAME, truncated=True, full=109.45)], [CALL]),
     "elided with room beside it"),
    # Elided where the next button stands right after it: no room.
    ("elided without room", window([text("(514) 555-0101", NAME, truncated=True, full=160)],
                                   [control("plus", [152, 26, 34, 34]), CALL]), None),
    # A picture right after the text leaves no room either.
    ("elided before an icon", window([text("(514) 555-0101", NAME, truncated=True, full=160)], [CALL],
                                     [[150, 30, 18, 18]]), None),
    # A chooser's own text: its room ends with the chooser.
    ("elided in its chooser", window([text("Automatic (stronger without a headset)", [50, 40, 120, 20],
                                           truncated=True, full=250)],
                                     [control("noise", [40, 30, 140, 40])]), None),
    # A caller's SIP name given its width rounded down loses its last
    # letters, while the state text after it leaves its own box half blank.
    ("elided before a short text", window([text("carol", [40, 30, 30, 17], truncated=True, full=30.4),
                                           text("  \u00b7  Incoming call", [70, 30, 230, 17], full=96)]),
     "elided with room beside it"),
    # The text after it needs all of its box: no room.
    ("elided before a full text", window([text("carol", [40, 30, 30, 17], truncated=True, full=30.4),
                                          text("Put on hold by the other party", [70, 30, 230, 17], full=230)]),
     None),
    # The gaps a row keeps between its things are no room.
    ("elided before the time and a button", window([text("(514) 555-0101", [40, 30, 150, 17], truncated=True,
                                                        full=170),
                                                   text("10:42", [200, 30, 40, 17], full=40)],
                                                  [control("phone", [252, 26, 34, 34])]), None),
    # A device chooser cut beside a label column wider than its label.
    ("chooser beside a blank label column", window([text("Micro", [40, 30, 140, 20], full=38),
                                                    text("System default", [200, 30, 90, 20], truncated=True,
                                                         full=120)],
                                                   [control("micRow", [190, 25, 120, 30])]),
     "elided with room beside it"),
    ("chooser beside a label that needs its column", window([text("Ring on this device", [40, 30, 140, 20],
                                                                  full=140),
                                                             text("System default", [200, 30, 90, 20],
                                                                  truncated=True, full=120)],
                                                            [control("micRow", [190, 25, 120, 30])]), None),
    # A control with no name, no text and no icon is still reported.
    ("unnamed control past its card", window([], [control("", [300, 40, 34, 34])]), "control outside its card"),
    ("label narrower than its words", window([text("Keypad tones", [40, 30, 23, 34], cut=True)]),
     "drawn past its box"),
    ("word broken", window([text("Conferences", [40, 30, 50, 34], wordBreak=True, word=80)]),
     "broken inside a word"),
    # A folder's path wider than its whole card has to break somewhere.
    ("path wider than its card", window([text("/tmp/a/very/long/folder/path", [40, 30, 250, 34], wordBreak=True,
                                              word=600)]), None),
    ("text cut by what holds it", window([text("Greetings", [40, 30, 80, 17], shown=[40, 30, 50, 17])]),
     "only 50 px of it shown"),
    ("text past its card", window([text("Up to 2 minutes.", [40, 30, 300, 17])]), "text outside its card"),
    ("button past its card", window([], [control("Delete", [300, 40, 34, 34])]), "control outside its card"),
    # Scrolled up or down in a list inside the card: not out of its card.
    ("scrolled in its card", window([], [control("Keep", [200, 110, 34, 34], cardScroll=True, scroll=True)]),
     None),
    ("hidden at the side", window([], [control("Sun", [330, 40, 52, 32], shown=[0, 0, 0, 0],
                                               room=[0, 0, 320, 300], card=[0, 0, 400, 200])]),
     "takes Tab but is out of sight"),
    ("half shown at the side", window([], [control("dndAllow", [150, 40, 220, 40], shown=[150, 40, 170, 40],
                                                   room=[0, 0, 320, 300], focusable=False,
                                                   card=[0, 0, 400, 200])]),
     "control out of sight"),
    # Out of view below in a page that scrolls: the wheel brings it.
    ("below in a scrolling page", window([], [control("Save", [40, 320, 80, 34], shown=[0, 0, 0, 0],
                                                      room=[0, 0, 400, 300], scroll=True, cardScroll=True)]),
     None),
    ("cut at the bottom, nothing scrolls", window([], [control("Save", [40, 280, 80, 34],
                                                               shown=[40, 280, 80, 20], card=[0, 0, 400, 400])]),
     "out of sight"),
])
def test_each_fault_is_found(case, shot, fault):
    faults = drawn_faults(shot)
    if fault is None:
        assert faults == [], faults
    else:
        assert any(fault in f for f in faults), faults
