#!/usr/bin/env python3
"""Writes the methods tables of README.md and bench/README.md from
modules/methods.json (and, in the benchmark's table, the out-of-tree
modules' rows in bench/example_methods.json), between the marker lines of
each file.

    scripts/methods_table.py          rewrites the tables
    scripts/methods_table.py --check  rewrites nothing; exits 1, showing the
                                      difference, when a table and the rows
                                      disagree

Python 3 standard library only.
"""

import argparse
import difflib
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BEGIN = "<!-- methods table: written by scripts/methods_table.py from modules/methods.json -->"
END = "<!-- end of methods table -->"


def rows(*tables):
    found = []
    for table in tables:
        with open(ROOT / table) as f:
            found += json.load(f)["methods"]
    return found


def code(text):
    return "`%s`" % text


def listing(words):
    """'a', 'a and b', 'a, b and c'."""
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


def readme_table(methods):
    lines = ["| method | module | digest | standard | the same digest from |",
             "|---|---|---|---|---|"]
    for r in methods:
        lines.append("| %s | %s | %d bytes | %s | %s |" % (
            r["method"], r["module"], r["digest_bytes"], r.get("standard") or "–",
            ", ".join(code(p["label"]) for p in r["peers"]) or "–"))
    checkers = [code(r["coreutils"] + " -c") for r in methods if r.get("coreutils")]
    if checkers:
        lines += ["", listing(checkers) + " accept hashrun's result lines, upper or lower case."]
    return lines


def bench_table(methods):
    lines = ["| method | peers |", "|---|---|"]
    for r in methods:
        lines.append("| %s | %s |" % (
            r["method"], ", ".join(code(p["label"]) for p in r["peers"]) or "none known"))
    return lines


def replace_block(text, block, name):
    lines = text.splitlines()
    try:
        begin, end = lines.index(BEGIN), lines.index(END)
    except ValueError:
        sys.exit("%s: no marker lines %r and %r" % (name, BEGIN, END))
    return "\n".join(lines[:begin + 1] + block + lines[end:]) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="only compare; exit 1 when a table is out of date")
    args = parser.parse_args()
    shipped = rows("modules/methods.json")
    targets = [("README.md", readme_table(shipped)),
               ("bench/README.md", bench_table(shipped + rows("bench/example_methods.json")))]
    stale = False
    for name, block in targets:
        path = ROOT / name
        old = path.read_text()
        new = replace_block(old, block, name)
        if old == new:
            continue
        if args.check:
            stale = True
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(True), new.splitlines(True), name, name + " (from the rows)"))
        else:
            path.write_text(new)
            print("wrote " + name)
    if stale:
        print("the methods tables disagree with modules/methods.json: "
              "run scripts/methods_table.py", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
