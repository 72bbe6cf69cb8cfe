#!/usr/bin/env python3
"""Many-files benchmark of hashrun-sum and hashrun-check against the peers.

Two sets of files held in the page cache: (a) 20,000 files of 1 to 64 KiB,
(b) 64 files of 16 MiB. Each tool is given the same files, as arguments of
one `xargs -0` call (or as the list it made itself), and the commands of a
table are timed alternating in one run:

  making lists   sha256sum, rhash --sha256, b3sum; hashrun-sum -j 1 sha256,
                 hashrun-sum sha256 and hashrun-sum blake3 on all CPUs, and
                 hashrun-sum sha256 --progress=always with its standard
                 error on a pseudo-terminal;
  checking them  sha256sum -c, rhash -c, b3sum --check, each on its own
                 list; hashrun-check sha256 (-j 1 and all CPUs) on
                 sha256sum's list, hashrun-check blake3 on b3sum's;

beside the parallel read floor: the same files read by one cat a CPU at
once, no digest. Then hashrun-sum sha256 and hashrun-check sha256 at every
job count from 1 to the CPUs the process may use. Reports median times and
the ratios to the fastest single-process SHA-256 peer (sha256sum, rhash),
b3sum and the floor, the machine's load average and its CPU (vendor,
family, model from /proc/cpuinfo). Writes bench/results/check.json (every
figure, with the machine), and from it bench/results/check.md and
bench/results/check.svg (time against jobs).

Builds nothing: build first (cmake --preset default && cmake --build
--preset default). Python 3 standard library only. The files go to
bench/data/check/, which git ignores; they are made once and kept.
"""

import argparse
import datetime
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "scripts"))
import speed_tables  # noqa: E402  (the tables, as the committed documents show them)
KIB = 1 << 10
MIB = 1 << 20

SETS = {
    "small": {"label": "20,000 files of 1 to 64 KiB", "count": 20000,
              "size": lambda rng: rng.randint(1 * KIB, 64 * KIB)},
    "large": {"label": "64 files of 16 MiB", "count": 64, "size": lambda rng: 16 * MIB},
}

# (label, program, argv that writes a list of the files given to it, argv
# that checks that list; the list file name is appended).
PEERS = [
    ("sha256sum", "sha256sum", ["sha256sum"], ["sha256sum", "-c"]),
    # With a tag, so that rhash -c computes SHA-256 alone, not every
    # method whose digest has 64 digits.
    ("rhash --sha256", "rhash", ["rhash", "--sha256", "--bsd"], ["rhash", "-c"]),
    ("b3sum", "b3sum", ["b3sum"], ["b3sum", "--check"]),
]
# The single-process SHA-256 peers, whose fastest sets the ratios.
SHA256_PEERS = ("sha256sum", "rhash --sha256")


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


def write_names(folder, names):
    """The names, each ended by NUL, for xargs -0 and --files0-from."""
    path = folder.parent / (folder.name + ".names0")
    path.write_bytes(b"".join(n.encode() + b"\0" for n in names))
    return path


def via_xargs(names0, argv):
    """argv with every file as arguments, through one xargs -0 call: a
    command line of up to 1 MiB (xargs' default is 128 KiB, which would
    split set (a) in two runs)."""
    return ["sh", "-c", 'exec xargs -0 -x -s 1048576 "$@" < "$0"', str(names0)] + argv


def read_floor(names0, cpus, count):
    """One cat a CPU at once over the same files: the parallel read floor."""
    per = max(1, (count + cpus - 1) // cpus)
    return ["sh", "-c", 'exec xargs -0 -P "$1" -n "$2" cat < "$0" > /dev/null', str(names0),
            str(cpus), str(per)]


def make_lists(folder, names0, peers):
    """Each peer's own list of the files, made by the peer in the folder."""
    lists = {}
    for label, _, make, _ in peers:
        path = folder.parent / (folder.name + "." + make[0] + ".list")
        with open(path, "wb") as out:
            subprocess.run(via_xargs(names0, make), cwd=folder, stdout=out, check=True)
        lists[label] = path
    return lists


def run_on_terminal(argv, cwd):
    """argv run with its standard error on a pseudo-terminal, which a
    thread drains as a terminal would; the run's status and stderr."""
    master, slave = os.openpty()
    seen = []

    def drain():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the last holder of the other end is gone
                break
            if not data:
                break
            seen.append(data)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=slave)
    finally:
        os.close(slave)
        reader.join()
        os.close(master)
    return subprocess.CompletedProcess(argv, done.returncode, None, b"".join(seen))


def timed(argv, cwd, on_terminal=False):
    start = time.perf_counter()
    if on_terminal:
        done = run_on_terminal(argv, cwd)
    else:
        done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(argv[:3]), done.returncode,
                                                 done.stderr.decode(errors="replace")[:300]))
    return seconds


def alternate(commands, cwd, runs):
    """Median time of each command, the commands run in a rotating order.
    A command is (label, argv), or (label, argv, True) to run it with its
    standard error on a pseudo-terminal."""
    times = {c[0]: [] for c in commands}
    for label, argv, *terminal in commands:  # a warm-up round, not counted
        timed(argv, cwd, bool(terminal))
    for r in range(runs):
        k = r % len(commands)
        for label, argv, *terminal in commands[k:] + commands[:k]:
            times[label].append(timed(argv, cwd, bool(terminal)))
    return {label: statistics.median(t) for label, t in times.items()}


def load_average():
    try:
        return os.getloadavg()
    except OSError:
        return None


def cpu_fields():
    """The CPU as its CPUID reports it: vendor, family, model, and its name."""
    fields = {}
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            key, _, value = line.partition(":")
            fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass

    def number(text):
        try:
            return int(text)
        except (TypeError, ValueError):
            return None
    return {"cpu": fields.get("model name", "unknown CPU"), "cpu_vendor": fields.get("vendor_id"),
            "cpu_family": number(fields.get("cpu family")), "cpu_model": number(fields.get("model"))}


def cpu_name(machine):
    return "%s (%s)" % (speed_tables.cpu_words(machine), machine["cpu"])


def write_svg(path, cpus, curves, best):
    """Time against jobs, as a ratio to the fastest SHA-256 peer, one line
    for each program and set."""
    w, h, left, right, top, bottom = 640, 360, 60, 20, 30, 50
    ratios = {key: [curves[key][j] / best[key[1]] for j in range(1, cpus + 1)] for key in curves}
    top_value = max(1.0, max(max(r) for r in ratios.values())) * 1.05

    def x(j):
        return left + (w - left - right) * (j - 1) / max(1, cpus - 1)

    def y(v):
        return top + (h - top - bottom) * (1 - v / top_value)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (w, h, w, h),
           '<style>text{font-family:sans-serif;font-size:12px}</style>',
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="18">sha256: time / fastest single-process peer\'s time, by jobs</text>'
           % left]
    for v in (0.15, 0.95):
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
    colours = {("hashrun-sum", "small"): "#1f77b4", ("hashrun-sum", "large"): "#d62728",
               ("hashrun-check", "small"): "#2ca02c", ("hashrun-check", "large"): "#ff7f0e"}
    for n, key in enumerate(ratios):
        points = " ".join("%.1f,%.1f" % (x(j), y(r)) for j, r in enumerate(ratios[key], 1))
        colour = colours.get(key, "black")
        dash = ' stroke-dasharray="6 3"' if key[0] == "hashrun-check" else ""
        out.append('<polyline fill="none" stroke="%s" stroke-width="2"%s points="%s"/>'
                   % (colour, dash, points))
        out.append('<text x="%d" y="%d" fill="%s">%s, %s</text>'
                   % (left + 200, top + 16 + 16 * n, colour, key[0], SETS[key[1]]["label"]))
    path.write_text("\n".join(out + ["</svg>"]) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", type=Path, default=ROOT / "build",
                    help="build folder holding bin/hashrun-sum and bin/hashrun-check (default: build/)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per command (default: 5)")
    ap.add_argument("--sets", default="small,large", help="small, large or both (default)")
    ap.add_argument("--no-sweep", action="store_true", help="skip the run over every job count")
    ap.add_argument("--results", type=Path, default=HERE / "results",
                    help="folder for check.json, check.md and check.svg (default: bench/results/)")
    ap.add_argument("--json", type=Path,
                    help="where to write the results as JSON (default: RESULTS/check.json)")
    args = ap.parse_args()

    summer = (args.build / "bin" / "hashrun-sum").resolve()
    checker = (args.build / "bin" / "hashrun-check").resolve()
    for program in (summer, checker):
        if not program.is_file():
            raise SystemExit("%s is not built" % program)
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    peers = [p for p in PEERS if shutil.which(p[1])]
    missing = [p[0] for p in PEERS if not shutil.which(p[1])]
    load_before = load_average()
    tables, curves, best = {}, {}, {}
    for name in args.sets.split(","):
        shape = SETS[name]
        folder = HERE / "data" / "check" / name
        print("set %s: %s" % (name, shape["label"]), flush=True)
        names = make_set(folder, shape, seed=18 if name == "small" else 19)
        warm(folder, names)
        names0 = write_names(folder, names)
        lists = make_lists(folder, names0, peers)
        floor = ("read floor (%d cats at once)" % cpus, read_floor(names0, cpus, len(names)))
        making = [(label, via_xargs(names0, make)) for label, _, make, _ in peers]
        making += [("hashrun-sum -j 1 sha256", via_xargs(names0, [str(summer), "-j", "1", "sha256"])),
                   ("hashrun-sum sha256 (%d jobs)" % cpus, via_xargs(names0, [str(summer), "sha256"])),
                   ("hashrun-sum blake3 (%d jobs)" % cpus, via_xargs(names0, [str(summer), "blake3"])),
                   # What the progress line costs: drawn to a terminal.
                   ("hashrun-sum sha256 --progress=always, terminal (%d jobs)" % cpus,
                    via_xargs(names0, [str(summer), "--progress=always", "sha256"]), True),
                   floor]
        checking = [(label + " " + check[1], check + [str(lists[label])])
                    for label, _, _, check in peers]
        if "sha256sum" in lists:
            sha_list = str(lists["sha256sum"])
            checking += [("hashrun-check -j 1 sha256", [str(checker), "-j", "1", "sha256", sha_list]),
                         ("hashrun-check sha256 (%d jobs)" % cpus, [str(checker), "sha256", sha_list])]
        if "b3sum" in lists:
            checking.append(("hashrun-check blake3 (%d jobs)" % cpus,
                             [str(checker), "blake3", str(lists["b3sum"])]))
        checking.append(floor)
        tables[name] = {"making lists": alternate(making, folder, args.runs),
                        "checking lists": alternate(checking, folder, args.runs)}
        made = tables[name]["making lists"]
        best[name] = min(made[label] for label in SHA256_PEERS if label in made)
        if not args.no_sweep:
            for program, label in ((summer, "hashrun-sum"), (checker, "hashrun-check")):
                if label == "hashrun-sum":
                    sweep = [("-j %d" % j, via_xargs(names0, [str(program), "-j", str(j), "sha256"]))
                             for j in range(1, cpus + 1)]
                else:
                    sweep = [("-j %d" % j, [str(program), "-j", str(j), "sha256", sha_list])
                             for j in range(1, cpus + 1)]
                medians = alternate(sweep, folder, max(3, args.runs // 2))
                curves[(label, name)] = {j: medians["-j %d" % j] for j in range(1, cpus + 1)}
        for table, times in tables[name].items():
            print(" ", table, flush=True)
            for label, seconds in times.items():
                print("    %-36s %8.3f s  %.2f" % (label, seconds, seconds / best[name]), flush=True)
    load_after = load_average()

    machine = dict(cpu_fields(), date=datetime.date.today().isoformat(), cpus=cpus,
                   load_before=list(load_before) if load_before else None,
                   load_after=list(load_after) if load_after else None)
    best_label = {}
    for name in tables:
        made = tables[name]["making lists"]
        best_label[name] = min((label for label in SHA256_PEERS if label in made), key=made.get)
    data = {
        "source": "measured by bench/check_bench.py",
        "machine": machine,
        "runs": args.runs,
        "best_peers": list(SHA256_PEERS),
        "best_peer": best_label[next(iter(tables))] if tables else None,
        "missing": missing,
        "sets": [{"name": name, "label": SETS[name]["label"], "best_seconds": best[name],
                  "tables": [{"title": table,
                              "commands": [{"label": label, "seconds": seconds,
                                            "ratio": seconds / best[name],
                                            "floor_ratio": seconds / times[floor[0]]
                                            if times.get(floor[0]) else None}
                                           for label, seconds in times.items()]}
                             for table, times in tables[name].items()],
                  "sweeps": [{"program": program, "jobs": list(curves[(program, name)]),
                              "seconds": list(curves[(program, name)].values()),
                              "ratios": [t / best[name] for t in curves[(program, name)].values()]}
                             for program in ("hashrun-sum", "hashrun-check")
                             if (program, name) in curves]}
                 for name in tables],
    }
    args.results.mkdir(parents=True, exist_ok=True)
    json_path = args.json or args.results / "check.json"
    json_path.parent.mkdir(parents=True, exist_ok=True)
    json_path.write_text(json.dumps(data, indent=1, ensure_ascii=False) + "\n")
    lines = ["# hashrun-sum and hashrun-check: many files", "",
             "CPU: %s; %d CPUs usable; load average before %s, after %s (1, 5, 15 minutes)."
             % (cpu_name(machine), cpus,
                "/".join("%.1f" % v for v in load_before) if load_before else "?",
                "/".join("%.1f" % v for v in load_after) if load_after else "?"),
             "Median of %d alternated runs; ratio = time / the fastest single-process SHA-256"
             " peer's time at making lists (%s); floor ratio = time / the read floor's."
             % (args.runs, ", ".join(SHA256_PEERS)), ""]
    if missing:
        lines += ["Not installed, left out: %s." % ", ".join(missing), ""]
    lines += speed_tables.check_set_tables(data)
    (args.results / "check.md").write_text("\n".join(lines) + "\n")
    if curves:
        write_svg(args.results / "check.svg", cpus, curves, best)
    print("wrote %s, %s%s" % (json_path, args.results / "check.md",
                          " and %s" % (args.results / "check.svg") if curves else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
