#!/usr/bin/python3
"""Refuse %g and %e (and %G, %E) in formats handed to libre's printf family.

libre 1.1.0's printf knows neither; it then misreads every argument after
them. This reads C/C++ sources as text, finds calls to printf-style functions
of libre and of our layers, and checks each string literal among their
arguments.

Usage: check_re_printf.py DIR|FILE...   (exit 1 and one line per finding)
"""
import os
import re
import sys

# Functions whose format goes through libre's printf engine.
FUNCS = (
    r"re_\w*printf|mbuf_printf|pl_printf|"
    r"sip_requestf|sip_drequestf|sip_replyf|sip_treplyf|sip_reply|"
    r"http_reply|http_ereply|http_creply|http_request|"
    r"odict_\w*printf|"
    r"dbg_printf|DEBUG_\w+|debug|info|notice|warning|error_msg|"
    r"log_\w*printf|loglv|core_logf|\w+_printf"
)
CALL = re.compile(r"\b(" + FUNCS + r")\s*\(")
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
BAD = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|z|j|t)?[eEgG]")
EXTS = (".c", ".cc", ".cpp", ".h", ".hpp")


def strip_comments(text):
    """Blank out comments, keeping line numbers and string literals."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"':
            m = STRING.match(text, i)
            if not m:
                out.append(c)
                i += 1
                continue
            out.append(m.group(0))
            i = m.end()
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_args(text, start):
    """Text from an opening parenthesis to its match (bounded)."""
    depth, i, n = 0, start, min(len(text), start + 4000)
    while i < n:
        c = text[i]
        if c == '"':
            m = STRING.match(text, i)
            i = m.end() if m else i + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[start:i + 1]
        i += 1
    return text[start:n]


def check_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    findings = []
    for m in CALL.finditer(text):
        args = call_args(text, m.end() - 1)
        for s in STRING.finditer(args):
            bad = BAD.search(s.group(1))
            if bad:
                line = text.count("\n", 0, m.start()) + 1
                findings.append((path, line, m.group(1), bad.group(0)))
    return findings


def sources(paths):
    for p in paths:
        if os.path.isfile(p):
            yield p
            continue
        for root, _dirs, files in os.walk(p):
            for name in sorted(files):
                if name.endswith(EXTS):
                    yield os.path.join(root, name)


def main(argv):
    findings = []
    for path in sources(argv[1:]):
        findings.extend(check_file(path))
    for path, line, func, conv in findings:
        print(f"{path}:{line}: {func}() format uses {conv}: libre's printf "
              "has no %g/%e; write the number with our own formatter")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
