"""The translation check finds the texts of app/ and qml/ that lack a finished
French entry, a plural without its forms and a lost place marker, and passes
a complete catalogue."""
import pathlib
import subprocess

from harness.paths import SOURCE_DIR

SCRIPT = SOURCE_DIR / "scripts" / "check_translations.py"
LUPDATE = "/usr/lib/qt6/bin/lupdate"

HEAD = "<?xml version='1.0' encoding='utf-8'?>\n<TS version=\"2.1\" language=\"fr_CA\">\n<context>\n<name>Page</name>\n"


def message(source, translation, numerus=False):
    if numerus:
        forms = "".join(f"<numerusform>{f}</numerusform>" for f in translation)
        return f'<message numerus="yes"><source>{source}</source><translation>{forms}</translation></message>\n'
    if translation is None:
        return f'<message><source>{source}</source><translation type="unfinished"></translation></message>\n'
    return f"<message><source>{source}</source><translation>{translation}</translation></message>\n"


def tree(tmp_path, messages):
    root = tmp_path / "src"
    (root / "app").mkdir(parents=True)
    (root / "qml").mkdir()
    (root / "i18n").mkdir()
    (root / "qml" / "Page.qml").write_text(
        'import QtQuick\nItem {\n'
        '    property string a: qsTr("Busy")\n'
        '    property string b: qsTr("Call failed (%1)").arg(1)\n'
        '    property string c: qsTr("(+%n more)", "", 2)\n'
        '}\n')
    (root / "i18n" / "orkiv_fr.ts").write_text(HEAD + "".join(messages) + "</context>\n</TS>\n")
    return root


def run(root):
    return subprocess.run(["/usr/bin/python3", str(SCRIPT), str(root), LUPDATE], capture_output=True, text=True)


COMPLETE = [message("Busy", "Occupé"), message("Call failed (%1)", "Échec de l'appel (%1)"),
            message("(+%n more)", ["(+%n autre)", "(+%n autres)"], numerus=True)]

CASES = [
    # (what is wrong, messages, the finding)
    ("a text missing", COMPLETE[1:], "no French translation: Page: 'Busy'"),
    ("a text unfinished", [message("Busy", None)] + COMPLETE[1:], "no French translation: Page: 'Busy'"),
    ("a lost marker", [COMPLETE[0], message("Call failed (%1)", "Échec de l'appel"), COMPLETE[2]],
     "place markers differ"),
    ("a plural form empty", COMPLETE[:2] + [message("(+%n more)", ["(+%n autre)", ""], numerus=True)],
     "plural forms missing: Page: '(+%n more)'"),
]


def test_complete_catalogue_passes(tmp_path):
    r = run(tree(tmp_path, COMPLETE))
    assert r.returncode == 0, r.stdout


def test_case_table(tmp_path):
    for i, (what, messages, finding) in enumerate(CASES):
        r = run(tree(tmp_path / str(i), messages))
        assert r.returncode == 1, (what, r.stdout)
        assert finding in r.stdout, (what, r.stdout)


def test_the_catalogue_is_left_alone(tmp_path):
    root = tree(tmp_path, COMPLETE[1:])
    before = (root / "i18n" / "orkiv_fr.ts").read_bytes()
    run(root)
    assert (root / "i18n" / "orkiv_fr.ts").read_bytes() == before
