#!/usr/bin/env python3
"""One large file on 1, 2, 4, 8 and all CPUs: hashrun against b3sum.

Every command runs under `taskset -c` on the same first CPUs of this
process's affinity, so hashrun (which reads a large file in parts on the
CPUs of its affinity) and b3sum (whose threads default to them) get the
same CPUs. On each CPU count it times, alternating the commands:

  hashrun blake3 F, hashrun-sum blake3 F, b3sum F (and, on one CPU,
  b3sum --num-threads 1 F); hashrun crc32c F, hashrun crc32 F; and the
  parallel read floor, hashrun pfloor F: the file's parts read at once on
  those CPUs into the part buffers, with a test-only module (XPFLOOR.DLL)
  whose part entries do nothing;

and on all CPUs `cat F >/dev/null` and the peak resident memory of hashrun
blake3 and crc32c (GNU time). Writes every figure, with the machine, to
bench/results/scaling.json (or --json), and from it scaling.md and
scaling.svg, time against CPUs. Builds nothing; Python 3 standard library.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import run as bench  # noqa: E402  (the data file, the runs, the machine)

ROW_LABELS = ["hashrun blake3", "hashrun-sum blake3", "b3sum", "b3sum --num-threads 1",
              "hashrun crc32c", "hashrun crc32", "parallel read floor"]
CHART = [("hashrun blake3", "#2b6cb0"), ("b3sum", "#a0aec0"),
         ("hashrun crc32c", "#2f855a"), ("parallel read floor", "#c05621")]


def cpu_counts(usable):
    counts = [n for n in (1, 2, 4, 8) if n < len(usable)]
    return counts + [len(usable)]


def commands(build, data, n, usable, have_b3sum):
    cpus = ",".join(str(c) for c in usable[:n])
    pin = ["taskset", "-c", cpus]
    hashrun = str(build / "bin" / "hashrun")
    out = [("hashrun blake3", pin + [hashrun, "blake3", str(data)], True),
           ("hashrun-sum blake3", pin + [str(build / "bin" / "hashrun-sum"), "blake3",
                                         str(data)], True),
           ("hashrun crc32c", pin + [hashrun, "crc32c", str(data)], False),
           ("hashrun crc32", pin + [hashrun, "crc32", str(data)], False),
           ("parallel read floor", pin + [hashrun, "pfloor", str(data)], False)]
    if have_b3sum:
        out.append(("b3sum", pin + ["b3sum", str(data)], True))
        if n == 1:
            out.append(("b3sum --num-threads 1", pin + ["b3sum", "--num-threads", "1",
                                                        str(data)], True))
    return out


def time_round(cmds, env, runs, failures):
    """Times `cmds` alternating, after one warm-up round; {label: median s}."""
    times = {label: [] for label, _, _ in cmds}
    digests = set()
    for r in [-1] + list(range(runs)):
        k = max(r, 0) % len(cmds)
        for label, argv, digest in cmds[k:] + cmds[:k]:
            done = bench.run(argv, env, discard_output=label == "cat")
            if done.status != 0:
                failures.append("%s failed (exit status %d): %s" %
                                (" ".join(argv), done.status, done.output.strip()))
            if digest:
                digests.add(done.digest(32))
            if r >= 0:
                times[label].append(done.seconds)
    if len(digests) > 1:
        failures.append("the blake3 digests disagree: %s" % ", ".join(sorted(map(str, digests))))
    return {label: statistics.median(t) for label, t in times.items()}


def write_markdown(path, data):
    counts = [row["cpus"] for row in data["rows"]]
    lines = ["Measured %s on %s (%s family %s model %s), %d CPUs usable, %s in the page "
             "cache, median of %d alternated runs; every command under `taskset` on the same "
             "CPUs." % (data["machine"]["date"], data["machine"]["cpu"],
                        data["machine"]["cpu_vendor"], data["machine"]["cpu_family"],
                        data["machine"]["cpu_model"], counts[-1], data["size_label"],
                        data["runs"]), "",
             "| command | " + " | ".join("%d CPU%s" % (n, "" if n == 1 else "s")
                                        for n in counts) + " |",
             "|---|" + "---:|" * len(counts)]
    for label in ROW_LABELS:
        cells = [row["seconds"].get(label) for row in data["rows"]]
        if any(c is not None for c in cells):
            lines.append("| %s | %s |" % (label, " | ".join(
                "%.3f s" % c if c is not None else "" for c in cells)))
    for label, peer in (("hashrun blake3", "b3sum"), ("hashrun-sum blake3", "b3sum"),
                        ("hashrun crc32c", "parallel read floor"),
                        ("hashrun crc32", "parallel read floor")):
        ratios = []
        for row in data["rows"]:
            s = row["seconds"]
            if row["cpus"] == 1 and label.endswith("blake3") and "b3sum --num-threads 1" in s:
                ratios.append(s[label] / s["b3sum --num-threads 1"])
            elif peer in s:
                ratios.append(s[label] / s[peer])
            else:
                ratios.append(None)
        if any(r is not None for r in ratios):
            lines.append("| %s / %s | %s |" % (label, peer, " | ".join(
                "%.2f" % r if r is not None else "" for r in ratios)))
    lines.append("")
    lines.append("On all CPUs: `cat F >/dev/null` %.3f s; peak resident memory of hashrun blake3 "
                 "%s KiB, of hashrun crc32c %s KiB. On one CPU the blake3 ratio is against "
                 "`b3sum --num-threads 1`." % (data["cat_seconds"], data["rss_kib"].get("blake3"),
                                               data["rss_kib"].get("crc32c")))
    path.write_text("\n".join(lines) + "\n")


def write_svg(path, data):
    """Time against CPUs (both axes linear), one line per command."""
    width, height, left, bottom, top, right = 640, 360, 60, 40, 30, 170
    rows = data["rows"]
    counts = [row["cpus"] for row in rows]
    peak = max(row["seconds"].get(label, 0) for row in rows for label, _ in CHART)
    x_of = lambda n: left + (width - left - right) * (n - 1) / max(1, counts[-1] - 1)
    y_of = lambda s: height - bottom - (height - top - bottom) * s / peak
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">' % (width, height),
             "<style>text{font-family:sans-serif;font-size:12px;fill:#222}</style>",
             '<rect width="100%" height="100%" fill="#fff"/>',
             '<text x="8" y="18">%s in the page cache: seconds against CPUs (%s)</text>'
             % (bench.esc(data["size_label"]), bench.esc(data["machine"]["cpu"])),
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>' %
             (left, height - bottom, width - right, height - bottom),
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>' %
             (left, top, left, height - bottom)]
    for n in counts:
        parts.append('<text x="%.0f" y="%d" text-anchor="middle">%d</text>' %
                     (x_of(n), height - bottom + 16, n))
    for i in range(5):
        s = peak * i / 4
        parts.append('<text x="%d" y="%.0f" text-anchor="end">%.2f s</text>' %
                     (left - 4, y_of(s) + 4, s))
    for k, (label, colour) in enumerate(CHART):
        points = [(x_of(row["cpus"]), y_of(row["seconds"][label])) for row in rows
                  if label in row["seconds"]]
        if not points:
            continue
        parts.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' %
                     (colour, " ".join("%.1f,%.1f" % p for p in points)))
        parts.append('<text x="%d" y="%d" fill="%s" style="fill:%s">%s</text>' %
                     (width - right + 10, top + 16 + 18 * k, colour, colour, bench.esc(label)))
    parts.append("</svg>")
    path.write_text("\n".join(parts) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", type=Path, default=bench.ROOT / "build",
                    help="the build folder (default: build/)")
    ap.add_argument("--size", type=bench.parse_size, default=1 << 30,
                    help="the file's size (default: 1G)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per command (default: 5)")
    ap.add_argument("--json", type=Path, default=HERE / "results" / "scaling.json")
    args = ap.parse_args()
    if shutil.which("taskset") is None:
        sys.exit("scaling.py: taskset (util-linux) is needed to give every command the same CPUs")
    build = args.build.resolve()
    modules = [build / "lib" / "hashrun", build / "tests" / "modules"]
    if not (modules[1] / "XPFLOOR.DLL").is_file():
        sys.exit("scaling.py: %s has no XPFLOOR.DLL (build the tests)" % modules[1])
    env = dict(os.environ, HASHRUN_MODULE_PATH=":".join(str(m) for m in modules))
    data_file = bench.make_data(HERE / "data", args.size)
    bench.warm(data_file)
    usable = sorted(os.sched_getaffinity(0))
    have_b3sum = shutil.which("b3sum") is not None
    failures = []
    rows = []
    for n in cpu_counts(usable):
        print("%d CPU%s..." % (n, "" if n == 1 else "s"), flush=True)
        seconds = time_round(commands(build, data_file, n, usable, have_b3sum), env, args.runs,
                             failures)
        rows.append({"cpus": n, "seconds": seconds})
    cat = time_round([("cat", ["cat", str(data_file)], False)], env, args.runs, failures)["cat"]
    gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
    rss = {m: bench.median_rss([str(build / "bin" / "hashrun"), m, str(data_file)], env,
                               gnu_time, 3) for m in ("blake3", "crc32c")}
    data = {"machine": bench.machine_description(build), "size": args.size,
            "size_label": bench.size_label(args.size), "runs": args.runs, "rows": rows,
            "cat_seconds": cat, "rss_kib": rss, "failures": failures,
            "load_average": os.getloadavg()}
    args.json.parent.mkdir(parents=True, exist_ok=True)
    args.json.write_text(json.dumps(data, indent=1) + "\n")
    write_markdown(args.json.with_suffix(".md"), data)
    write_svg(args.json.with_suffix(".svg"), data)
    print(args.json.with_suffix(".md").read_text())
    for f in failures:
        print("FAILED: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
