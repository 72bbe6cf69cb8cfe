#!/usr/bin/env python3
"""Writes the methods tables of README.md and bench/README.md and the list
of methods of the manual page docs/hashrun.1 from modules/methods.json (and,
in the benchmark's table, the out-of-tree modules' rows in
bench/example_methods.json), between the marker lines of each file. Each row's
module is checked against hashrun's naming rule first.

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
MAN_BEGIN = '.\\" methods list: written by scripts/methods_table.py from modules/methods.json'
MAN_END = '.\\" end of methods list'


def rows(*tables):
    found = []
    for table in tables:
        with open(ROOT / table) as f:
            found += json.load(f)["methods"]
    return found


def module_file(method):
    """hashrun's naming rule: "X", the first 7 characters, ".DLL", upper case."""
    return ("X" + method[:7] + ".DLL").upper()


def roff(text):
    """A word for the manual page, its hyphens those of a command line."""
    return text.replace("-", "\\-")


def man_list(methods):
    """Each method as a tagged paragraph: its word, the row's own lines, its
    module, and for a word past seven characters the prefix that selects it."""
    lines = []
    for r in methods:
        method = r["method"]
        long_name = len(method) > 7
        if not r.get("man"):
            sys.exit("modules/methods.json: the row of %s has no \"man\" lines for the "
                     "manual page" % method)
        lines += [".TP", ".B " + roff(method)] + r["man"]
        lines += ["Module", ".BR %s %s" % (roff(module_file(r["method"])), ";" if long_name else ".")]
        if long_name:
            lines += ["any method name that begins with", ".B " + roff(method[:7]), "selects it."]
        lines += r.get("man_after", [])
    return lines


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
            r["method"], module_file(r["method"]), r["digest_bytes"], r.get("standard") or "–",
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


def replace_block(text, block, name, markers=(BEGIN, END)):
    lines = text.splitlines()
    try:
        begin, end = lines.index(markers[0]), lines.index(markers[1])
    except ValueError:
        sys.exit("%s: no marker lines %r and %r" % (name, markers[0], markers[1]))
    return "\n".join(lines[:begin + 1] + block + lines[end:]) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="only compare; exit 1 when a table is out of date")
    args = parser.parse_args()
    shipped = rows("modules/methods.json")
    targets = [("README.md", readme_table(shipped), (BEGIN, END)),
               ("bench/README.md", bench_table(shipped + rows("bench/example_methods.json")),
                (BEGIN, END)),
               ("docs/hashrun.1", man_list(shipped), (MAN_BEGIN, MAN_END))]
    stale = False
    for name, block, markers in targets:
        path = ROOT / name
        old = path.read_text()
        new = replace_block(old, block, name, markers)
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
        print("the methods tables or the manual's list disagree with modules/methods.json: "
              "run scripts/methods_table.py", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
