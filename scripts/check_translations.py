#!/usr/bin/python3
"""Checks that every text of the program has its finished French translation.

lupdate reads the sources (app/ and qml/) into a copy of the catalogue, so a
text added to the sources without a French entry shows up as unfinished even
before anyone runs lupdate on the catalogue itself. Each French text must also
keep the source's place markers (%1, %2, ...), or the shown text loses a value.

Usage: check_translations.py SOURCE_DIR [LUPDATE] [CATALOGUE]
(exit 1 and one line per finding; CATALOGUE defaults to i18n/orkiv_fr.ts)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

MARKER = re.compile(r"%(\d)")


def markers(text):
    return sorted(set(MARKER.findall(text or "")))


def findings(ts_path):
    out = []
    root = ET.parse(ts_path).getroot()
    for ctx in root.iter("context"):
        cname = ctx.findtext("name")
        for msg in ctx.iter("message"):
            source = msg.findtext("source") or ""
            tr = msg.find("translation")
            where = f"{cname}: {source!r}"
            kind = tr.get("type") if tr is not None else "missing"
            if kind in ("obsolete", "vanished"):
                continue
            if tr is None or kind == "unfinished":
                out.append(f"no French translation: {where}")
                continue
            if msg.get("numerus") == "yes":
                forms = [f.text or "" for f in tr.iter("numerusform")]
                if len(forms) < 2 or any(not f.strip() for f in forms):
                    out.append(f"plural forms missing: {where}")
                    continue
                want = [m for m in markers(source)]
                for f in forms:
                    if [m for m in markers(f)] != want:
                        out.append(f"place markers differ in {f!r}: {where}")
                continue
            text = tr.text or ""
            if not text.strip() and source.strip():
                out.append(f"empty French translation: {where}")
            elif markers(text) != markers(source):
                out.append(f"place markers differ in {text!r}: {where}")
    return out


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    source_dir = os.path.abspath(argv[1])
    lupdate = argv[2] if len(argv) > 2 else "/usr/lib/qt6/bin/lupdate"
    catalogue = argv[3] if len(argv) > 3 else os.path.join(source_dir, "i18n", "orkiv_fr.ts")
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "orkiv_fr.ts")
        shutil.copyfile(catalogue, copy)
        r = subprocess.run([lupdate, "app", "qml", "-ts", copy, "-no-obsolete", "-silent"],
                           cwd=source_dir, capture_output=True, text=True)
        if r.returncode != 0:
            print(f"lupdate failed ({r.returncode}): {r.stderr.strip()}")
            return 1
        found = findings(copy)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} text(s) of app/ and qml/ lack a finished French translation in "
              f"{os.path.relpath(catalogue, source_dir)}: run lupdate on it and translate them.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
