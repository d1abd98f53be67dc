"""The bridge's own texts on French pages: why a call ended, what became of
each call in the history, the notice banner's count of further notices in
its plural form. Each page is kept as a screenshot."""
import shutil

from test_calls_panel import calls_app, call, card  # noqa: F401 (calls_app is a fixture)
from test_history import by_id, full
from test_notices_page import notice, post, show

FR = "fr_CA.UTF-8"


def keep(app, artifact, name):
    s = next(s for s in app.shots() if s["title"] == "Orvane Kiv")
    shutil.copyfile(s["file"], artifact(name))


def test_end_reasons_in_french(calls_app, artifact):  # noqa: F811
    app = calls_app(lang=FR)
    call(app, "c1", "outgoing", dir="out", name="Dana Lee")
    card(app, "c1", lambda c: c["cancel"] is not None)
    call(app, "c1", "ended", dir="out", name="Dana Lee", code=486)
    c = card(app, "c1", lambda c: c["state"] == "ended")
    keep(app, artifact, "call-card-busy-in-french.png")
    assert c["detail"].endswith("Occupé"), c["detail"]
    # The toast of the failed call says it in French too.
    assert "Busy" not in c["detail"]


def test_history_outcomes_and_clips_in_french(ui, artifact):
    app = ui(lang=FR).ready()
    p = full(app)
    rows = by_id(p)
    keep(app, artifact, "history-outcomes-in-french.png")
    assert "Répondu sur cet ordinateur" in rows["e1"]["detail"], rows["e1"]["detail"]
    assert rows["e4"]["detail"].startswith("Manqué") and rows["e4"]["clipNote"] == "Extrait sur Android"
    for r in p["rows"]:
        for english in ("Answered", "Missed", "Outgoing", "Clip on"):
            assert english not in r["detail"] + (r.get("clipNote") or ""), r


def test_notice_banner_counts_in_the_plural(ui, artifact):
    app = ui(lang=FR).ready()
    inc = [notice(f"i{n}", "incident", title=f"Panne {n}", read_seq=1, posts=[post(1)]) for n in range(3)]
    show(app, inc[:2], unread=0)
    b = app.wait_settled_probe("notice-banner", lambda b: b["id"] == "i0")
    keep(app, artifact, "notice-banner-plural-in-french.png")
    assert b["text"].endswith("Panne 0 (+1 autre)"), b["text"]
    show(app, inc, unread=0)
    app.wait_settled_probe("notice-banner", lambda b: b["text"].endswith("Panne 0 (+2 autres)"))
