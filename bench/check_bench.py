#!/usr/bin/env python3
"""Many-files benchmark of hashrun-check against the peers' check modes.

Two sets of files held in the page cache: (a) 20,000 files of 1 to 64 KiB,
(b) 64 files of 16 MiB. For each set the peers make their own lists
(sha256sum, b2sum, b3sum, rhash --sha256), and then, alternating the
commands in one run, times

    sha256sum -c, b2sum -c, b3sum --check, rhash -c     on their lists,
    hashrun-check -j 1 sha256 LIST                      on sha256sum's list,
    hashrun-check sha256 LIST                           (all online CPUs),

and hashrun-check at every job count from 1 to the number of online CPUs.
Reports median times, the ratio of hashrun-check's time to the fastest
peer's, and the load average of the machine (other work on the machine
takes cores from the parallel runs). Writes bench/results/check.md and
bench/results/check.svg (time against jobs).

Builds nothing: build first (cmake --preset default && cmake --build
--preset default). Python 3 standard library only. The files go to
bench/data/check/, which git ignores; they are made once and kept.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
KIB = 1 << 10
MIB = 1 << 20

SETS = {
    "small": {"label": "20,000 files of 1 to 64 KiB", "count": 20000,
              "size": lambda rng: rng.randint(1 * KIB, 64 * KIB)},
    "large": {"label": "64 files of 16 MiB", "count": 64, "size": lambda rng: 16 * MIB},
}

# (label, program, argv that writes a list of the files to stdout, argv
# that checks that list). The list file name is appended to the check argv.
# The first and the last compute SHA-256, as hashrun-check sha256 does.
SAME_METHOD = ("sha256sum -c", "rhash -c")
PEERS = [
    ("sha256sum -c", "sha256sum", ["sha256sum"], ["sha256sum", "-c"]),
    ("b2sum -c", "b2sum", ["b2sum"], ["b2sum", "-c"]),
    ("b3sum --check", "b3sum", ["b3sum"], ["b3sum", "--check"]),
    # With a tag, so that rhash -c computes SHA-256 alone, not every
    # method whose digest has 64 digits.
    ("rhash -c", "rhash", ["rhash", "--sha256", "--bsd"], ["rhash", "-c"]),
]


def make_set(folder, shape, seed):
    """The set's files, made once; returns their names in order."""
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(seed)
    names = []
    for i in range(shape["count"]):
        size = shape["size"](rng)
        name = "f%05d.bin" % i
        path = folder / name
        if not (path.is_file() and path.stat().st_size == size):
            path.write_bytes(os.urandom(size))  # 16 MiB at most
        names.append(name)
    return names


def warm(folder, names):
    for name in names:
        with open(folder / name, "rb", buffering=0) as f:
            while f.read(MIB):
                pass


def make_lists(folder, names, peers):
    """Each peer's own list of the files, made by the peer in the folder."""
    lists = {}
    for label, _, make, _ in peers:
        path = folder.parent / (folder.name + "." + make[0] + ".list")
        with open(path, "wb") as out:
            # In batches, to stay far from the argument length limit.
            for at in range(0, len(names), 2000):
                subprocess.run(make + names[at:at + 2000], cwd=folder, stdout=out, check=True)
        lists[label] = path
    return lists


def timed(argv, cwd):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(argv[:3]), done.returncode,
                                                 done.stderr.decode(errors="replace")[:300]))
    return seconds


def alternate(commands, cwd, runs):
    """Median time of each command, the commands run in a rotating order."""
    times = {label: [] for label, _ in commands}
    for label, argv in commands:  # a warm-up round, not counted
        timed(argv, cwd)
    for r in range(runs):
        k = r % len(commands)
        for label, argv in commands[k:] + commands[:k]:
            times[label].append(timed(argv, cwd))
    return {label: statistics.median(t) for label, t in times.items()}


def ratio(seconds, best):
    return "%.2f" % (seconds / best) if best else "-"


def load_average():
    try:
        return os.getloadavg()
    except OSError:
        return None


def write_svg(path, cpus, curves, peers_best):
    """Time against jobs, as a ratio to the fastest peer, one line per set."""
    w, h, left, right, top, bottom = 640, 360, 60, 20, 30, 50
    ratios = {name: [curves[name][j] / peers_best[name] for j in range(1, cpus + 1)]
              for name in curves}
    top_value = max(1.0, max(max(r) for r in ratios.values())) * 1.05

    def x(j):
        return left + (w - left - right) * (j - 1) / max(1, cpus - 1)

    def y(v):
        return top + (h - top - bottom) * (1 - v / top_value)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (w, h, w, h),
           '<style>text{font-family:sans-serif;font-size:12px}</style>',
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="18">hashrun-check sha256: time / fastest peer\'s time, by jobs</text>'
           % left]
    for v in (0.2, 0.95):
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#999" stroke-dasharray="4"/>'
                   % (left, w - right, y(v), y(v)))
        out.append('<text x="%d" y="%.1f" fill="#666">%.2f</text>' % (w - right - 30, y(v) - 3, v))
    out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>'
               % (left, w - right, h - bottom, h - bottom))
    out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>'
               % (left, left, top, h - bottom))
    for j in range(1, cpus + 1):
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (x(j), h - bottom + 16, j))
    out.append('<text x="%d" y="%d" text-anchor="middle">jobs (-j)</text>'
               % ((left + w - right) // 2, h - 12))
    steps = 5
    for i in range(steps + 1):
        v = top_value * i / steps
        out.append('<text x="%d" y="%.1f" text-anchor="end">%.2f</text>' % (left - 6, y(v) + 4, v))
    colours = {"small": "#1f77b4", "large": "#d62728"}
    for n, name in enumerate(ratios):
        points = " ".join("%.1f,%.1f" % (x(j), y(r)) for j, r in enumerate(ratios[name], 1))
        out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                   % (colours.get(name, "black"), points))
        out.append('<text x="%d" y="%d" fill="%s">%s</text>'
                   % (left + 200, top + 16 + 16 * n, colours.get(name, "black"), SETS[name]["label"]))
    path.write_text("\n".join(out + ["</svg>"]) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", type=Path, default=ROOT / "build",
                    help="build folder holding bin/hashrun-check (default: build/)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per command (default: 5)")
    ap.add_argument("--sets", default="small,large", help="small, large or both (default)")
    ap.add_argument("--no-sweep", action="store_true", help="skip the run over every job count")
    ap.add_argument("--results", type=Path, default=HERE / "results",
                    help="folder for check.md and check.svg (default: bench/results/)")
    args = ap.parse_args()

    program = (args.build / "bin" / "hashrun-check").resolve()
    if not program.is_file():
        raise SystemExit("%s is not built" % program)
    cpus = os.cpu_count() or 1
    peers = [p for p in PEERS if shutil.which(p[1])]
    missing = [p[0] for p in PEERS if not shutil.which(p[1])]
    load_before = load_average()
    table, curves, best, best_same = {}, {}, {}, {}
    for name in args.sets.split(","):
        shape = SETS[name]
        folder = HERE / "data" / "check" / name
        print("set %s: %s" % (name, shape["label"]), flush=True)
        names = make_set(folder, shape, seed=18 if name == "small" else 19)
        warm(folder, names)
        lists = make_lists(folder, names, peers)
        sha_list = str(lists["sha256sum -c"])
        commands = [(label, check + [str(lists[label])]) for label, _, _, check in peers]
        commands += [("hashrun-check -j 1", [str(program), "-j", "1", "sha256", sha_list]),
                     ("hashrun-check (all %d CPUs)" % cpus, [str(program), "sha256", sha_list])]
        table[name] = alternate(commands, folder, args.runs)
        best[name] = min(table[name][label] for label, *_ in peers)
        same = [table[name][label] for label, *_ in peers if label in SAME_METHOD]
        best_same[name] = min(same) if same else None
        if not args.no_sweep:
            sweep = [("-j %d" % j, [str(program), "-j", str(j), "sha256", sha_list])
                     for j in range(1, cpus + 1)]
            medians = alternate(sweep, folder, max(3, args.runs // 2))
            curves[name] = {j: medians["-j %d" % j] for j in range(1, cpus + 1)}
        for label, seconds in table[name].items():
            print("  %-28s %8.3f s  %.2f  %s" % (label, seconds, seconds / best[name],
                                                 ratio(seconds, best_same[name])), flush=True)
    load_after = load_average()

    args.results.mkdir(parents=True, exist_ok=True)
    lines = ["# hashrun-check: many files", "",
             "%d online CPUs; load average before %s, after %s (1, 5, 15 minutes)."
             % (cpus, "/".join("%.1f" % v for v in load_before) if load_before else "?",
                "/".join("%.1f" % v for v in load_after) if load_after else "?"),
             "Median of %d alternated runs; ratio = time / fastest peer's time; SHA-256 ratio ="
             " time / fastest SHA-256 peer's (%s)." % (args.runs, ", ".join(SAME_METHOD)), ""]
    if missing:
        lines += ["Not installed, left out: %s." % ", ".join(missing), ""]
    for name in table:
        lines += ["## %s" % SETS[name]["label"], "",
                  "| command | seconds | ratio | SHA-256 ratio |", "|---|---|---|---|"]
        for label, seconds in table[name].items():
            lines.append("| %s | %.3f | %.2f | %s |" % (label, seconds, seconds / best[name],
                                                        ratio(seconds, best_same[name])))
        if name in curves:
            lines += ["", "| jobs | " + " | ".join(str(j) for j in curves[name]) + " |",
                      "|---|" + "---|" * len(curves[name]),
                      "| seconds | " + " | ".join("%.3f" % t for t in curves[name].values()) + " |",
                      "| ratio | " + " | ".join("%.2f" % (t / best[name])
                                                 for t in curves[name].values()) + " |"]
        lines.append("")
    (args.results / "check.md").write_text("\n".join(lines))
    if curves:
        write_svg(args.results / "check.svg", cpus, curves, best)
    print("wrote %s%s" % (args.results / "check.md",
                          " and %s" % (args.results / "check.svg") if curves else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
