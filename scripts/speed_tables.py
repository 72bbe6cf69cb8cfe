#!/usr/bin/env python3
"""Writes the speed tables of README.md, docs/bench.md and docs/check_bench.md
from the measured JSON files that bench/run.py and bench/check_bench.py write
(the committed ones are in docs/measurements/), between marker lines that name
the kind of table and its files:

    <!-- speed-table:begin KIND FILE [FILE] -->
    ...
    <!-- speed-table:end -->

    scripts/speed_tables.py          rewrites the tables
    scripts/speed_tables.py --check  rewrites nothing; exits 1, showing the
                                     difference, when a table and its JSON
                                     disagree

The kinds, from a bench/run.py file:
    summary             hashrun, the fastest peer and the ratio of each method
                        (a second file, a floor run, gives the floor row)
    summary-in-process  the same with the in-process column
    commands            every command's time and rate (and the floor's line)
    memory              peak resident memory
    in-process          the module's DIGESTUPDATE rate beside openssl speed
from a bench/check_bench.py file:
    check-making        making lists: the SHA-256 peer's time and ratios to it
    check-checking      checking lists: the times
    check-sets          run.py's tables of each set and the job sweeps
from a bench/compare_builds.py file:
    builds              the two builds' whole commands and in-process rates

bench/run.py and bench/check_bench.py write their markdown with the same
functions. Python 3 standard library only.
"""

import argparse
import difflib
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TARGETS = ["README.md", "docs/bench.md", "docs/check_bench.md"]
BEGIN = "<!-- speed-table:begin "
END = "<!-- speed-table:end -->"
DASH = "–"


def load(path):
    with open(ROOT / path) as f:
        return json.load(f)


def size_label(n):
    for shift, unit in ((30, "GiB"), (20, "MiB"), (10, "KiB")):
        if n >= 1 << shift and n % (1 << shift) == 0:
            return "%d %s" % (n >> shift, unit)
    return "%d bytes" % n


def fmt_ratio(x):
    return "%.2f" % x if x is not None else DASH


def dash(x):
    return DASH if x is None else str(x)


def cpu_words(machine):
    """The CPU as its CPUID reports it: vendor, family, model."""
    if machine.get("cpu_vendor") and machine.get("cpu_family") is not None:
        return "%s family %s model %s" % (machine["cpu_vendor"], machine["cpu_family"],
                                          machine["cpu_model"])
    return machine.get("cpu", "unknown CPU")


def caption(data, path):
    return "From `%s`: measured %s on %s." % (path, data["machine"]["date"],
                                              cpu_words(data["machine"]))


# bench/run.py's results

def command_table(data):
    """Every command of every method: seconds, MB/s, and hashrun's ratio."""
    lines = ["| method | command | seconds | MB/s | hashrun / fastest peer |",
             "|---|---|---:|---:|---:|"]
    for row in data["methods"]:
        for i, c in enumerate(row["commands"]):
            lines.append("| %s | %s | %.3f | %.0f | %s |" % (
                row["method"] if i == 0 else "", c["label"] + (" (beside)" if c.get("beside") else ""),
                c["seconds"], c["mb_per_s"], fmt_ratio(row["ratio"]) if i == 0 else ""))
    return lines


def floor_lines(data):
    over = data.get("over_floor")
    if not over:
        return []
    return ["", "The floor row is hashrun with XFLOOR.DLL, a test-only module that takes "
            "the bytes and does nothing (what the program and its read path cost without a "
            "method), beside `cat FILE >/dev/null`, both run in every method's rounds; its "
            "ratio is over cat's time. Each method's time over the floor's in its own "
            "rounds: " + ", ".join("%s %.2f" % (m, r) for m, r in over.items()) + "."]


def memory_table(data):
    big = size_label(data["file_bytes"])
    lines = ["| method | hashrun, 1 MiB | hashrun, %s | growth | coreutils tool | "
             "its 1 MiB | its %s |" % (big, big), "|---|---:|---:|---:|---|---:|---:|"]
    for m in data["memory"]:
        small, large = m["hashrun_1mib_kib"], m["hashrun_file_kib"]
        lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            m["method"], dash(small), dash(large),
            "%+d" % (large - small) if small is not None and large is not None else DASH,
            m["tool"] or DASH, dash(m["tool_1mib_kib"]), dash(m["tool_file_kib"])))
    return lines


def in_process_table(data):
    lines = ["| method | module MB/s | cycles/byte | openssl speed MB/s | module / openssl |",
             "|---|---:|---:|---:|---:|"]
    for r in data["in_process"]:
        mod, cpb, ossl = r["module_mb_per_s"], r["cycles_per_byte"], r["openssl_mb_per_s"]
        lines.append("| %s | %s | %s | %s | %s |" % (
            r["method"], "%.0f" % mod if mod else DASH, "%.2f" % cpb if cpb else DASH,
            "%.0f" % ossl if ossl else DASH, fmt_ratio(r["ratio"]) if r.get("ratio") else DASH))
    return lines


def short_label(label):
    """The peer as the summary names it: the tool, without the method's option
    where the tool takes every method (rhash, openssl dgst) or the file (cat)."""
    for tool in ("openssl dgst", "rhash", "cat"):
        if label.startswith(tool + " "):
            return tool
    return label


def fastest_peer(row):
    peers = [c for c in row["commands"][1:] if not c.get("beside")]
    return min(peers, key=lambda c: c["seconds"]) if peers else None


def summary_table(data, floor=None, with_in_process=False):
    """One line a method: hashrun's time, the fastest peer's, the ratio."""
    head = "| method | hashrun | fastest peer | ratio |"
    rule = "|---|---:|---|---:|"
    if with_in_process:
        head += " in process, MB/s (openssl speed) |"
        rule += "---:|"
    lines = [head, rule]
    rates = {r["method"]: r for r in data.get("in_process") or []}
    rows = list(data["methods"])
    floors = [r for r in (floor or data)["methods"] if r["method"] == "floor"]
    rows = floors[:1] + [r for r in rows if r["method"] != "floor"]
    for row in rows:
        peer = fastest_peer(row)
        cells = ["floor (no method)" if row["method"] == "floor" else row["method"],
                 "%.3f s" % row["commands"][0]["seconds"],
                 "%s %.3f s" % (short_label(peer["label"]), peer["seconds"]) if peer else DASH,
                 fmt_ratio(row["ratio"])]
        if with_in_process:
            r = rates.get(row["method"])
            cell = ""
            if r and r["module_mb_per_s"]:
                cell = "%.0f" % r["module_mb_per_s"]
                if r["openssl_mb_per_s"]:
                    cell += " (%.0f)" % r["openssl_mb_per_s"]
            cells.append(cell)
        lines.append(("| " + " | ".join(cells) + " |").replace("|  |", "| |"))
    return lines


# bench/check_bench.py's results

def check_set_tables(data):
    lines = []
    for s in data["sets"]:
        lines += ["## %s" % s["label"], ""]
        for table in s["tables"]:
            lines += ["| %s | seconds | ratio | floor ratio |" % table["title"], "|---|---|---|---|"]
            for c in table["commands"]:
                lines.append("| %s | %.3f | %.2f | %s |" % (
                    c["label"], c["seconds"], c["ratio"], fmt_ratio(c.get("floor_ratio"))
                    if c.get("floor_ratio") is not None else "-"))
            lines.append("")
        for sweep in s.get("sweeps", []):
            jobs = sweep["jobs"]
            lines += ["| %s sha256, jobs | " % sweep["program"] + " | ".join(str(j) for j in jobs) + " |",
                      "|---|" + "---|" * len(jobs),
                      "| seconds | " + " | ".join("%.3f" % t for t in sweep["seconds"]) + " |",
                      "| ratio | " + " | ".join("%.2f" % r for r in sweep["ratios"]) + " |", ""]
    while lines and lines[-1] == "":
        lines.pop()
    return lines


SET_NAMES = {"small": "20,000 small files", "large": "64 files of 16 MiB"}


def command(s, title, prefix):
    """The first command of the table whose label begins with `prefix`."""
    for table in s["tables"]:
        if table["title"] == title:
            for c in table["commands"]:
                if c["label"].startswith(prefix):
                    return c
    return None


def jobs_label(program_words, data):
    return "`%s`, %d jobs" % (program_words, data["machine"]["cpus"])


def check_making_table(data):
    """Making lists: the fastest single-process SHA-256 peer's time, and the
    others' times over it."""
    best = data["best_peer"]
    cols = [("hashrun-sum -j 1 sha256", "`hashrun-sum -j 1 sha256`"),
            ("hashrun-sum sha256 (", jobs_label("hashrun-sum sha256", data)),
            ("read floor", "read floor"),
            ("hashrun-sum blake3 (", jobs_label("hashrun-sum blake3", data)),
            ("b3sum", "b3sum")]
    lines = ["| set | %s | " % best + " | ".join(h for _, h in cols) + " |",
             "|---|---:|" + "---:|" * len(cols)]
    for s in data["sets"]:
        peer = command(s, "making lists", best)
        cells = ["%.3f s" % peer["seconds"]]
        for prefix, _ in cols:
            c = command(s, "making lists", prefix)
            cells.append("%.2f" % c["ratio"] if c else DASH)
        lines.append("| %s | " % SET_NAMES.get(s["name"], s["label"]) + " | ".join(cells) + " |")
    return lines


def check_checking_table(data):
    cols = [("rhash --sha256 -c", "`rhash -c`"),
            ("hashrun-check sha256 (", jobs_label("hashrun-check sha256", data)),
            ("b3sum --check", "`b3sum --check`"),
            ("hashrun-check blake3 (", jobs_label("hashrun-check blake3", data))]
    lines = ["| set | " + " | ".join(h for _, h in cols) + " |", "|---|" + "---:|" * len(cols)]
    for s in data["sets"]:
        cells = []
        for prefix, _ in cols:
            c = command(s, "checking lists", prefix)
            cells.append("%.3f s" % c["seconds"] if c else DASH)
        lines.append("| %s | " % SET_NAMES.get(s["name"], s["label"]) + " | ".join(cells) + " |")
    return lines


# bench/compare_builds.py's results

def builds_table(data, baseline="default", candidate="packaged"):
    """The two builds side by side: whole commands, then in process."""
    rates = {r["method"]: r for r in data.get("in_process") or []}
    lines = ["| method | whole command, %s | %s | %s / %s | in process, %s MB/s | %s MB/s | "
             "%s / %s |" % (baseline, candidate, candidate, baseline, baseline, candidate,
                             candidate, baseline),
             "|---|---:|---:|---:|---:|---:|---:|"]
    for m in data["methods"]:
        r = rates.get(m["method"])
        lines.append("| %s | %.3f s | %.3f s | %.3f | %s | %s | %s |" % (
            m["method"], m["baseline_seconds"], m["candidate_seconds"], m["ratio"],
            "%.0f" % r["baseline_mb_per_s"] if r else DASH,
            "%.0f" % r["candidate_mb_per_s"] if r else DASH,
            "%.3f" % r["ratio"] if r else DASH))
    return lines


def render(kind, files):
    data = [load(f) for f in files]
    first = data[0]
    if kind == "summary":
        body = summary_table(first, data[1] if len(data) > 1 else None)
    elif kind == "summary-in-process":
        body = summary_table(first, data[1] if len(data) > 1 else None, with_in_process=True)
    elif kind == "commands":
        body = command_table(first) + floor_lines(first)
    elif kind == "memory":
        body = memory_table(first)
    elif kind == "in-process":
        body = in_process_table(first)
    elif kind == "check-making":
        body = check_making_table(first)
    elif kind == "check-checking":
        body = check_checking_table(first)
    elif kind == "check-sets":
        body = check_set_tables(first)
    elif kind == "builds":
        body = builds_table(first)
    else:
        raise ValueError("no table of kind %r" % kind)
    return [caption(d, f) for d, f in zip(data, files)] + [""] + body


def rewrite(text, name):
    """The text with every block between the markers written anew."""
    out, lines, i = [], text.splitlines(), 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        if not line.startswith(BEGIN):
            continue
        words = line[len(BEGIN):].removesuffix("-->").split()
        if len(words) < 2:
            sys.exit("%s: a speed-table marker names no kind and file: %s" % (name, line))
        try:
            end = lines.index(END, i)
        except ValueError:
            sys.exit("%s: no %s after %s" % (name, END, line))
        try:
            out += render(words[0], words[1:])
        except (OSError, ValueError, KeyError) as e:
            sys.exit("%s: %s: %s" % (name, line, e))
        i = end
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="only compare; exit 1 when a table is out of date")
    args = parser.parse_args()
    stale = False
    for name in TARGETS:
        path = ROOT / name
        old = path.read_text()
        new = rewrite(old, name)
        if old == new:
            continue
        if args.check:
            stale = True
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(True), new.splitlines(True), name, name + " (from the JSON)"))
        else:
            path.write_text(new)
            print("wrote " + name)
    if stale:
        print("the speed tables disagree with their measured JSON: run scripts/speed_tables.py",
              file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
