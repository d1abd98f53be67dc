"""Two provisioned lines on the stand-in core, and the program's own picture
of its main window, for the UI bench tests of the calls pages."""
import shutil

LINES = [{"id": "prov:a", "aor": "sip:100@pbx.example", "line": 1, "label": "Desk"},
         {"id": "prov:b", "aor": "sip:200@pbx.example", "line": 2, "label": "Annex"}]


def two_lines(app):
    """Provisioning active with the two lines, both registered."""
    app.reply("account.list", {"data": {"accounts": LINES}})
    app.emit({"ev": "prov.state", "state": "active"})
    app.emit({"ev": "prov.config"})
    for a in LINES:
        app.emit({"ev": "account.state", "account": a["id"], "state": "registered"})


def shot(app, path):
    grab = next(s for s in app.shots() if s["title"] == "Orvane Kiv")
    shutil.copyfile(grab["file"], path)
