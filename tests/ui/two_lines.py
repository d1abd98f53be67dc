"""Two provisioned lines on the stand-in core, and the program's own picture
of its main window, for the UI bench tests of the calls pages."""
from shot_checks import check_shot

LINES = [{"id": "prov:a", "aor": "sip:100@pbx.example", "line": 1, "label": "Desk"},
         {"id": "prov:b", "aor": "sip:200@pbx.example", "line": 2, "label": "Annex"}]


def two_lines(app):
    """Provisioning active with the two lines, both registered."""
    app.reply("account.list", {"data": {"accounts": LINES}})
    app.emit({"ev": "prov.state", "state": "active"})
    app.emit({"ev": "prov.config"})
    for a in LINES:
        app.emit({"ev": "account.state", "account": a["id"], "state": "registered"})


def shot(app, path, *probes, scheme=None):
    """Keeps a picture of the window and checks it (shot_checks.py); the
    probes' controls must be inside the window."""
    check_shot(app, path, probes, scheme=scheme)
