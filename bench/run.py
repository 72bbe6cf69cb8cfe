#!/usr/bin/env python3
"""Side-by-side benchmark of hashrun against the digest tools of the machine.

For every method the build has (the X*.DLL files in BUILD/lib/hashrun), runs
`hashrun METHOD FILE` and each peer tool found on the machine on one file of
random bytes held in the page cache, alternating the commands, and reports the
median time of each, its rate and the ratio of hashrun's time to the fastest
peer's; checks that all digests agree; measures peak resident memory; and,
when the build has the in-process benchmark (HASHRUN_BUILD_BENCH=ON), sets
each module's DIGESTUPDATE rate beside `openssl speed`. Writes the results to
bench/results/bench.json (every figure, with the machine and its CPU's
vendor, family and model), and from it bench/results/bench.md and
bench/results/bench.svg.

Builds nothing: build first (e.g. cmake --preset default && cmake --build
--preset default). Python 3 standard library only.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "scripts"))
from methods_table import module_file  # noqa: E402  (hashrun's naming rule)
import speed_tables  # noqa: E402  (the tables, as the committed documents show them)
MIB = 1 << 20
CHUNK = 1 * MIB


def load_rows():
    """The rows of modules/methods.json, then those of the modules built
    outside this tree that the benchmark knows (bench/example_methods.json)."""
    rows = []
    for table in (ROOT / "modules" / "methods.json", HERE / "example_methods.json"):
        with open(table) as f:
            rows += json.load(f)["methods"]
    return rows


ROWS = load_rows()

# The peers of each method: (label, argv before the file name). A peer that
# is not installed, or whose build lacks the method, is skipped with a note.
PEERS = {r["method"]: [(p["label"], p["command"]) for p in r["peers"]] for r in ROWS}

# Peers that are timed and shown beside the others but left out of the ratio,
# because they do not do the same work (b3sum's default uses every core).
BESIDE = {p["label"] for r in ROWS for p in r["peers"] if p.get("beside")}

# The coreutils tool of each method, for the memory comparison.
COREUTILS = {r["method"]: r["coreutils"] for r in ROWS if r.get("coreutils")}

# `openssl speed -evp` names, for the in-process comparison.
OPENSSL_SPEED = {r["method"]: r["openssl_speed"] for r in ROWS if r.get("openssl_speed")}

# The length of each method's digest, which picks the digest out of a peer's output.
DIGEST_BYTES = {r["method"]: r["digest_bytes"] for r in ROWS}

METHOD_ORDER = [r["method"] for r in ROWS]

# The method of each module file: only the first 7 characters of a method
# name reach the file name (ripemd160 is XRIPEMD1.DLL), so the file name
# alone does not give the method back.
MODULE_METHOD = {module_file(r["method"]): r["method"] for r in ROWS}

FLOOR = "hashrun floor"
CAT = "cat FILE >/dev/null"

HEX = re.compile(r"\b[0-9A-Fa-f]{8,}\b")


def digest_in(text, digest_bytes):
    """The first run of exactly 2 * digest_bytes hexadecimal digits in `text`
    that no other hexadecimal digit borders, in lower case, or None."""
    m = re.search(r"(?<![0-9A-Fa-f])[0-9A-Fa-f]{%d}(?![0-9A-Fa-f])" % (2 * digest_bytes), text)
    return m.group(0).lower() if m else None


def parse_size(text):
    m = re.fullmatch(r"\s*(\d+)\s*([KMG]?)(?:i?B)?\s*", text, re.IGNORECASE)
    if not m:
        raise argparse.ArgumentTypeError("not a size: %r (examples: 1G, 256M, 1048576)" % text)
    return int(m.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30}[m.group(2).upper()]


def size_label(n):
    for shift, unit in ((30, "GiB"), (20, "MiB"), (10, "KiB")):
        if n >= 1 << shift and n % (1 << shift) == 0:
            return "%d %s" % (n >> shift, unit)
    return "%d bytes" % n


def make_data(folder, size):
    """The file of `size` random bytes, made once and kept."""
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / ("random-%d.bin" % size)
    if path.is_file() and path.stat().st_size == size:
        return path
    print("generating %s (%s of random bytes)..." % (path, size_label(size)), flush=True)
    partial = path.with_suffix(".partial")
    with open(partial, "wb") as out:
        left = size
        while left:
            n = min(CHUNK, left)
            out.write(os.urandom(n))
            left -= n
    partial.replace(path)
    return path


def warm(path):
    """Reads the file through once so that every run finds it in the page cache."""
    with open(path, "rb", buffering=0) as f:
        while f.read(CHUNK):
            pass


def available_memory():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


class Run:
    def __init__(self, seconds, output, status):
        self.seconds = seconds
        self.output = output
        self.status = status

    def digest(self, digest_bytes=None):
        """The digest in the output, lower case: by the method table's rule when
        the digest length is known, else the first long hexadecimal word."""
        if digest_bytes is not None:
            return digest_in(self.output, digest_bytes)
        m = HEX.search(self.output.split("=", 1)[-1] if "=" in self.output else self.output)
        return m.group(0).lower() if m else None


def run(argv, env, discard_output=False):
    """Runs one command; its wall time and output (none when discarded)."""
    start = time.perf_counter()
    if discard_output:
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    else:
        done = subprocess.run(argv, capture_output=True, env=env)
    seconds = time.perf_counter() - start
    text = done.stdout.decode(errors="replace") if done.stdout is not None else ""
    if done.returncode != 0:
        text += done.stderr.decode(errors="replace")
    return Run(seconds, text, done.returncode)


def peak_rss_kib(argv, env, gnu_time):
    """Peak resident memory of one run of `argv`, in KiB, or None.

    A child's ru_maxrss (os.wait4) counts the memory of the process it was
    forked from, as the kernel takes the larger of the old and the new
    image's peaks at exec: a child of this Python process reports Python's
    14 MB or so, whatever it runs. So the run goes through GNU time, a small
    program that forks the command itself and reports that child's
    ru_maxrss; its own share (about 1 MiB) is the floor of what it reports.
    """
    if gnu_time is None:
        return None
    out = HERE / "results" / ".peak_rss"
    out.parent.mkdir(parents=True, exist_ok=True)
    done = subprocess.run([gnu_time, "-f", "%M", "-o", str(out)] + argv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        text = out.read_text().strip().splitlines()[-1]
        out.unlink()
        return int(text) if done.returncode == 0 else None
    except (OSError, IndexError, ValueError):
        return None


def find_methods(module_dir):
    found = []
    for f in sorted(module_dir.glob("X*.DLL")):
        found.append(MODULE_METHOD.get(f.name, f.name[1:-4].lower()))
    order = {m: i for i, m in enumerate(METHOD_ORDER)}
    return sorted(found, key=lambda m: (order.get(m, len(order)), m))


def usable_peers(method, probe_file, env, notes):
    peers = []
    for label, argv in PEERS.get(method, []):
        if shutil.which(argv[0]) is None:
            notes.append("%s: %s skipped, %s is not installed" % (method, label, argv[0]))
            continue
        probe = run(argv + [str(probe_file)], env)
        if probe.status != 0 or probe.digest(DIGEST_BYTES.get(method)) is None:
            notes.append("%s: %s skipped, it does not offer this method here" % (method, label))
            continue
        peers.append((label, argv))
    if not PEERS.get(method):
        notes.append("%s: no peer tool is known for this method" % method)
    return peers


def floor_commands(hashrun, floor_dir, data, env):
    """The floor: hashrun with the test-only module XFLOOR.DLL, which takes the
    bytes and does nothing, and `cat FILE >/dev/null`, as (label, argv, env,
    discard_output)."""
    floor_env = dict(env, HASHRUN_MODULE_PATH=str(floor_dir))
    return [(FLOOR, [str(hashrun), "floor", str(data)], floor_env, False),
            (CAT, ["cat", str(data)], env, True)]


def time_method(method, hashrun, peers, data, runs, env, failures, extra=()):
    """Times hashrun, the peers and the `extra` commands (the floor's) on
    `data`, alternating; returns {label: [Run]}."""
    commands = [("hashrun " + method, [str(hashrun), method, str(data)], env, False)]
    commands += [(label, argv + [str(data)], env, False) for label, argv in peers]
    commands += list(extra)
    results = {c[0]: [] for c in commands}
    # One round to warm up each program and its libraries, not counted.
    warmup = [(label, run(argv, e, discard)) for label, argv, e, discard in commands]
    for r in range(runs):
        # Rotate the order of each round, so that no command always runs first.
        k = r % len(commands)
        for label, argv, e, discard in commands[k:] + commands[:k]:
            results[label].append(run(argv, e, discard))
    digests = {}
    extra_labels = {c[0] for c in extra}
    for label, r in warmup + [(label, x) for label, xs in results.items() for x in xs]:
        if r.status != 0:
            failures.append("%s: %s failed (exit status %d): %s" %
                            (method, label, r.status, r.output.strip()))
        if label not in extra_labels:
            digests.setdefault(r.digest(DIGEST_BYTES.get(method)), set()).add(label)
    if len(digests) != 1:
        failures.append("%s: the digests disagree: %s" %
                        (method, "; ".join("%s from %s" % (d, ", ".join(sorted(ls)))
                                           for d, ls in digests.items())))
    return results


def median_seconds(runs):
    return statistics.median(r.seconds for r in runs)


def median_rss(argv, env, gnu_time, runs):
    """The median over `runs` runs of the peak resident memory, in KiB, or None.

    The same command's peak moves from one run to the next, on the same
    file, for hashrun and md5sum alike (docs/performance.md): that is the
    kernel's accounting, not the program. The largest of a few runs says
    more about that spread than about the program; the median does not.
    """
    values = [peak_rss_kib(argv, env, gnu_time) for _ in range(runs)]
    return None if None in values else int(statistics.median(values))


def run_module_bench(program, module_dir, repetitions):
    argv = [str(program), "--benchmark_format=json",
            "--benchmark_repetitions=%d" % repetitions, "--benchmark_report_aggregates_only=true",
            str(module_dir)]
    done = subprocess.run(argv, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("module_bench failed: " + done.stderr.strip())
    rates = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        stem = b["run_name"].split("/")[1]  # the module file name, as module_bench writes it
        method = MODULE_METHOD.get("X%s.DLL" % stem.upper(), stem)
        rates[method] = (b["bytes_per_second"], b.get("cycles_per_byte"))
    return rates


def run_openssl_speed(name, seconds):
    argv = ["openssl", "speed", "-mr", "-evp", name, "-bytes", "16384", "-seconds", str(seconds)]
    done = subprocess.run(argv, capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if line.startswith("+F:"):
            return float(line.split(":")[-1])
    return None


def in_process(program, module_dir, methods, rounds, notes):
    """Medians of alternating rounds of module_bench and `openssl speed`."""
    have_openssl = shutil.which("openssl") is not None
    if not have_openssl:
        notes.append("in-process: openssl is not installed, no `openssl speed` figures")
    module_rates = {m: [] for m in methods}
    cycles = {m: [] for m in methods}
    openssl_rates = {m: [] for m in methods}
    for _ in range(rounds):
        for method, (rate, cpb) in run_module_bench(program, module_dir, 3).items():
            if method in module_rates:
                module_rates[method].append(rate)
                if cpb is not None:
                    cycles[method].append(cpb)
        if have_openssl:
            for method in methods:
                if method in OPENSSL_SPEED:
                    rate = run_openssl_speed(OPENSSL_SPEED[method], 2)
                    if rate is not None:
                        openssl_rates[method].append(rate)
    rows = []
    for m in methods:
        mod = statistics.median(module_rates[m]) if module_rates[m] else None
        cpb = statistics.median(cycles[m]) if cycles[m] else None
        ossl = statistics.median(openssl_rates[m]) if openssl_rates[m] else None
        rows.append((m, mod, cpb, ossl))
    return rows


def first_line(argv):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=10)
        return (done.stdout or done.stderr).splitlines()[0].strip()
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return None


def cpuid_fields():
    """The first processor's fields of /proc/cpuinfo: its model name and what
    its CPUID reports (vendor, family, model)."""
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                if not key.strip():
                    break
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    return fields


def number(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


def machine_description(build):
    fields = cpuid_fields()
    cpu = fields.get("model name")
    compiler = build_type = None
    cache = build / "CMakeCache.txt"
    if cache.is_file():
        for line in cache.read_text(errors="replace").splitlines():
            if line.startswith("CMAKE_CXX_COMPILER:"):
                compiler = first_line([line.split("=", 1)[1], "--version"])
            elif line.startswith("CMAKE_BUILD_TYPE:"):
                build_type = line.split("=", 1)[1]
    tools = [t for t in (first_line(["md5sum", "--version"]), first_line(["openssl", "version"]),
                         first_line(["rhash", "--version"])) if t]
    return {
        "cpu": cpu or platform.processor() or "unknown CPU",
        "cpu_vendor": fields.get("vendor_id"),
        "cpu_family": number(fields.get("cpu family")),
        "cpu_model": number(fields.get("model")),
        "cpus": os.cpu_count(),
        "kernel": "%s %s" % (platform.system(), platform.release()),
        "compiler": compiler or "unknown compiler",
        "build_type": build_type or "unknown",
        "tools": tools,
        "date": datetime.date.today().isoformat(),
    }


def dash(x):
    return "–" if x is None else str(x)


def fmt_ratio(x):
    return "%.2f" % x if x is not None else "–"


def results_json(machine, size, runs, table, memory, inproc, notes, failures, over_floor):
    """Every figure of the run, as scripts/speed_tables.py reads it."""
    mb = size / 1e6
    return {
        "source": "measured by bench/run.py",
        "machine": machine,
        "file_bytes": size,
        "runs": runs,
        "methods": [{"method": method, "ratio": ratio,
                     "commands": [dict({"label": label, "seconds": secs, "mb_per_s": mb / secs},
                                       **({"beside": True} if label in BESIDE else {}))
                                  for label, secs in rows]}
                    for method, rows, ratio in table],
        "over_floor": over_floor or None,
        "memory": [{"method": method, "hashrun_1mib_kib": small, "hashrun_file_kib": big,
                    "tool": tool, "tool_1mib_kib": tsmall, "tool_file_kib": tbig}
                   for method, small, big, tool, tsmall, tbig in memory],
        "in_process": [{"method": m, "module_mb_per_s": mod / 1e6 if mod else None,
                        "cycles_per_byte": cpb, "openssl_mb_per_s": ossl / 1e6 if ossl else None,
                        "ratio": mod / ossl if mod and ossl else None}
                       for m, mod, cpb, ossl in inproc or []],
        "notes": notes,
        "failures": failures,
    }


def write_markdown(path, data):
    machine, size = data["machine"], data["file_bytes"]
    lines = ["# hashrun benchmark", ""]
    lines.append("Measured %s on %s (%d logical CPUs; CPUID: %s), %s; hashrun built by %s, %s "
                 "build. Peers: %s." % (machine["date"], machine["cpu"], machine["cpus"],
                                        speed_tables.cpu_words(machine), machine["kernel"],
                                        machine["compiler"], machine["build_type"],
                                        ", ".join(machine["tools"]) or "none"))
    lines.append("")
    lines.append("Whole commands on a file of %s of random bytes in the page cache; the median "
                 "of %d runs of each, the commands alternated; MB/s in 10^6 bytes per second. "
                 "The ratio is hashrun's time over the fastest peer's: below 1 is faster; "
                 "a peer marked (beside) is shown but not compared."
                 % (size_label(size), data["runs"]))
    lines.append("")
    lines += speed_tables.command_table(data) + speed_tables.floor_lines(data)
    if data["memory"]:
        lines += ["", "## Peak resident memory", ""]
        lines.append("Peak resident set (ru_maxrss, through GNU time) in KiB, the median of "
                     "5 runs on 1 MiB and of 3 runs on %s." % size_label(size))
        lines.append("")
        lines += speed_tables.memory_table(data)
    if data["in_process"]:
        lines += ["", "## In process", ""]
        lines.append("bench/module_bench (Google Benchmark): DIGESTUPDATE on 4096-byte blocks, "
                     "beside `openssl speed -evp` on 16 KiB blocks, alternating rounds, medians; "
                     "MB/s in 10^6 bytes per second. Cycles per byte only where the kernel "
                     "grants a cycle counter.")
        lines.append("")
        lines += speed_tables.in_process_table(data)
    if data["failures"]:
        lines += ["", "FAILED, the figures of these methods mean nothing:", ""]
        lines += ["- " + f for f in data["failures"]]
    if data["notes"]:
        lines += ["", "Notes:", ""] + ["- " + n for n in data["notes"]]
    path.write_text("\n".join(lines) + "\n")


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_svg(path, size, table):
    """Horizontal bars of MB/s, one group per method, hashrun's bar first."""
    mb = size / 1e6
    bar, gap, label_w, width = 16, 4, 200, 720
    plot_w = width - label_w - 70
    top = 34
    peak = max(mb / secs for _, rows, _ in table for _, secs in rows)
    y = top
    parts = []
    for method, rows, ratio in table:
        head = method + ("  (hashrun / fastest peer: %.2f)" % ratio if ratio is not None else "")
        parts.append('<text x="8" y="%d" class="m">%s</text>' % (y + 12, esc(head)))
        y += 18
        for label, secs in rows:
            rate = mb / secs
            w = max(1, round(plot_w * rate / peak))
            cls = "h" if label.startswith("hashrun") else "p"
            parts.append('<text x="%d" y="%d" class="l">%s</text>' % (label_w - 6, y + 12, esc(label)))
            parts.append('<rect x="%d" y="%d" width="%d" height="%d" class="%s"/>' %
                         (label_w, y, w, bar, cls))
            parts.append('<text x="%d" y="%d" class="v">%.0f MB/s</text>' % (label_w + w + 4, y + 12, rate))
            y += bar + gap
        y += 8
    height = y + 8
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (width, height, width, height),
           "<style>text{font-family:sans-serif;font-size:12px;fill:#222}"
           ".m{font-weight:bold}.l{text-anchor:end}.v{fill:#444}"
           ".h{fill:#2b6cb0}.p{fill:#a0aec0}</style>",
           '<rect width="100%" height="100%" fill="#fff"/>',
           '<text x="8" y="20" class="m">Digest of %s in the page cache, MB/s (longer is faster)</text>'
           % esc(size_label(size))]
    path.write_text("\n".join(svg + parts + ["</svg>"]) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", type=Path, default=ROOT / "build",
                    help="the build folder (default: build/)")
    ap.add_argument("--size", type=parse_size, default=1 << 30,
                    help="size of the test file, e.g. 1G, 256M (default: 1G)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per command (default: 5)")
    ap.add_argument("--methods", help="comma-separated methods (default: every module built)")
    ap.add_argument("--no-in-process", action="store_true",
                    help="skip the in-process comparison even when module_bench is built")
    ap.add_argument("--results", type=Path, default=HERE / "results",
                    help="folder for bench.json, bench.md and bench.svg (default: bench/results/)")
    ap.add_argument("--json", type=Path,
                    help="where to write the results as JSON (default: RESULTS/bench.json)")
    args = ap.parse_args()
    if args.runs < 1:
        ap.error("--runs must be at least 1")

    build = args.build.resolve()
    hashrun = build / "bin" / "hashrun"
    module_dir = build / "lib" / "hashrun"
    if not hashrun.is_file():
        sys.exit("run.py: no %s: build first (cmake --preset default && "
                 "cmake --build --preset default)" % hashrun)
    methods = find_methods(module_dir)
    if args.methods:
        wanted = [m.strip().lower() for m in args.methods.split(",") if m.strip()]
        missing = [m for m in wanted if m not in methods]
        if missing:
            sys.exit("run.py: not built: %s (the build has: %s)" %
                     (", ".join(missing), ", ".join(methods)))
        methods = wanted
    if not methods:
        sys.exit("run.py: no method modules in %s" % module_dir)

    env = dict(os.environ, LC_ALL="C")
    env.pop("HASHRUN_MODULE_PATH", None)  # the build's own modules, nothing else
    data_dir = HERE / "data"
    big = make_data(data_dir, args.size)
    small = make_data(data_dir, MIB)
    avail = available_memory()
    if avail is not None and avail < args.size * 3 // 2:
        print("warning: %s available, the file may not stay in the page cache" %
              size_label(avail // MIB * MIB), file=sys.stderr)
    warm(big)
    warm(small)

    notes, failures, table, memory = [], [], [], []
    gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else shutil.which("time")
    if gnu_time is None:
        notes.append("peak resident memory not measured: it needs GNU time (/usr/bin/time)")
    # The floor and cat run in every method's rounds, so that each method is
    # set against a floor measured beside it; their row takes all those runs.
    floor_dir = build / "tests" / "modules"
    extra = ()
    if (floor_dir / "XFLOOR.DLL").is_file():
        extra = floor_commands(hashrun, floor_dir, big, env)
    else:
        notes.append("floor: %s is not built (it comes with the tests)" %
                     (floor_dir / "XFLOOR.DLL").relative_to(build))
    floor_runs = {c[0]: [] for c in extra}
    over_floor = {}
    for method in methods:
        peers = usable_peers(method, small, env, notes)
        print("timing %s against %s..." % (method, ", ".join(l for l, _ in peers) or "no peer"),
              flush=True)
        results = time_method(method, hashrun, peers, big, args.runs, env, failures, extra)
        for label in floor_runs:
            floor_runs[label] += results.pop(label)
        rows = [(label, median_seconds(rs)) for label, rs in results.items()]
        peer_times = [secs for label, secs in rows[1:] if label not in BESIDE]
        ratio = rows[0][1] / min(peer_times) if peer_times else None
        table.append((method, rows, ratio))
        if extra:
            # The floor's runs of this method's rounds are the latest.
            over_floor[method] = rows[0][1] / median_seconds(floor_runs[FLOOR][-args.runs:])
        # Peak resident memory, in runs of their own (not timed).
        if gnu_time:
            tool = COREUTILS.get(method)
            tool = tool if tool and any(l == tool for l, _ in peers) else None
            row = [method]
            row.append(median_rss([str(hashrun), method, str(small)], env, gnu_time, 5))
            row.append(median_rss([str(hashrun), method, str(big)], env, gnu_time, 3))
            row.append(tool)
            row.append(median_rss([tool, str(small)], env, gnu_time, 5) if tool else None)
            row.append(median_rss([tool, str(big)], env, gnu_time, 3) if tool else None)
            memory.append(tuple(row))

    if extra:
        rows = [(label, median_seconds(rs)) for label, rs in floor_runs.items()]
        table.insert(0, ("floor", rows, rows[0][1] / rows[1][1]))

    inproc = None
    module_bench = build / "bench" / "module_bench"
    if not args.no_in_process:
        if module_bench.is_file():
            print("in-process: module_bench and openssl speed...", flush=True)
            inproc = in_process(module_bench, module_dir, methods, 3, notes)
        else:
            notes.append("in-process: %s is not built (configure with -DHASHRUN_BUILD_BENCH=ON)"
                         % module_bench.relative_to(build))

    machine = machine_description(build)
    mb = args.size / 1e6
    print()
    print("%-9s %-26s %9s %9s %8s" % ("method", "command", "seconds", "MB/s", "ratio"))
    for method, rows, ratio in table:
        for i, (label, secs) in enumerate(rows):
            print("%-9s %-26s %9.3f %9.0f %8s" % (method if i == 0 else "", label, secs, mb / secs,
                                                  fmt_ratio(ratio) if i == 0 else ""))
    if over_floor:
        print("time over the floor: " + ", ".join("%s %.2f" % (m, r) for m, r in over_floor.items()))
    print()
    print("peak resident memory, KiB:")
    for method, small_kib, big_kib, tool, tsmall, tbig in memory:
        line = "  %-8s hashrun %s (1 MiB), %s (%s)" % (method, small_kib, big_kib,
                                                      size_label(args.size))
        if tool:
            line += "; %s %s, %s" % (tool, tsmall, tbig)
        print(line)
    if inproc:
        print()
        print("in process (MB/s): DIGESTUPDATE on 4096-byte blocks vs openssl speed -evp, 16 KiB")
        for m, mod, cpb, ossl in inproc:
            print("  %-8s %8s %8s  ratio %s%s" % (
                m, "%.0f" % (mod / 1e6) if mod else "-", "%.0f" % (ossl / 1e6) if ossl else "-",
                fmt_ratio(mod / ossl) if mod and ossl else "-",
                ", %.2f cycles/byte" % cpb if cpb else ""))
    for n in notes:
        print("note: " + n)

    args.results.mkdir(parents=True, exist_ok=True)
    data = results_json(machine, args.size, args.runs, table, memory, inproc, notes, failures,
                        over_floor)
    json_path = args.json or args.results / "bench.json"
    json_path.parent.mkdir(parents=True, exist_ok=True)
    json_path.write_text(json.dumps(data, indent=1, ensure_ascii=False) + "\n")
    write_markdown(args.results / "bench.md", data)
    write_svg(args.results / "bench.svg", args.size, table)
    print("\nwrote %s, %s and %s" % (json_path, args.results / "bench.md",
                                      args.results / "bench.svg"))
    for f in failures:
        print("FAILED: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
