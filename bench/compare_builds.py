#!/usr/bin/env python3
"""Two builds of hashrun side by side: is the second as fast as the first?

    bench/compare_builds.py BASELINE CANDIDATE [--methods md5,sha256,blake2b]

BASELINE and CANDIDATE are folders laid out as an installation: bin/hashrun
and lib/hashrun/ (a build folder, or the /usr of an unpacked Debian package).
With the commands of bench/run.py, on its data file: the whole programs on
the same file, alternated, medians; each module's DIGESTUPDATE in process
through the baseline's bench/module_bench (when it was built), run over the
two module folders in alternating rounds, medians; and the peak resident
memory of both programs beside the method's coreutils tool. Prints the
tables and, with --json FILE, writes every figure there for
scripts/speed_tables.py (its `builds` table).
"""
import argparse
import json
import os
import shutil
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run as bench  # noqa: E402  (bench/run.py)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("baseline", type=Path)
    parser.add_argument("candidate", type=Path)
    parser.add_argument("--methods", default="md5,sha256,blake2b")
    parser.add_argument("--size", default="1G", help="size of the test file (default: 1G)")
    parser.add_argument("--runs", type=int, default=7, help="timed runs per program (default: 7)")
    parser.add_argument("--rounds", type=int, default=9,
                        help="in-process rounds per module folder (default: 9)")
    parser.add_argument("--module-bench", type=Path,
                        help="default: BASELINE/bench/module_bench, when it exists")
    parser.add_argument("--json", type=Path, help="write every figure to this file as JSON")
    args = parser.parse_args()

    env = dict(os.environ)
    env.pop("HASHRUN_MODULE_PATH", None)
    methods = args.methods.split(",")
    data = bench.make_data(bench.HERE / "data", bench.parse_size(args.size))
    bench.warm(data)
    gnu_time = shutil.which("time", path="/usr/bin")
    rows = {row["method"]: row for row in bench.load_rows()}
    base, cand = args.baseline / "bin" / "hashrun", args.candidate / "bin" / "hashrun"

    print("| method | baseline s | candidate s | candidate / baseline | peak KiB baseline | "
          "candidate | coreutils tool |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    failures = []
    results = {"source": "measured by bench/compare_builds.py",
               "machine": bench.machine_description(args.baseline),
               "baseline": str(args.baseline), "candidate": str(args.candidate),
               "file_bytes": bench.parse_size(args.size), "runs": args.runs,
               "rounds": args.rounds, "methods": [], "in_process": [], "failures": failures}
    for method in methods:
        runs = bench.time_method(method, base, [("candidate", [str(cand), method])], data,
                                 args.runs, env, failures)
        b = bench.median_seconds(runs["hashrun " + method])
        c = bench.median_seconds(runs["candidate"])
        tool = rows.get(method, {}).get("coreutils")
        memory = [bench.median_rss([str(p), method, str(data)], env, gnu_time, 5)
                  for p in (base, cand)]
        memory.append(bench.median_rss([tool, str(data)], env, gnu_time, 5) if tool else None)
        print("| %s | %.3f | %.3f | %.3f | %s | %s | %s |" % (
            method, b, c, c / b, *(bench.dash(m) for m in memory[:2]),
            "%s %s" % (tool, bench.dash(memory[2])) if tool else "–"), flush=True)
        results["methods"].append({"method": method, "baseline_seconds": b, "candidate_seconds": c,
                                   "ratio": c / b, "baseline_peak_kib": memory[0],
                                   "candidate_peak_kib": memory[1], "tool": tool,
                                   "tool_peak_kib": memory[2]})

    program = args.module_bench or args.baseline / "bench" / "module_bench"
    if program.is_file():
        print("\n| method | baseline MB/s | candidate MB/s | candidate / baseline |")
        print("|---|---:|---:|---:|")
        rates = {}
        folders = [("baseline", args.baseline / "lib" / "hashrun"),
                   ("candidate", args.candidate / "lib" / "hashrun")]
        for r in range(args.rounds):
            for name, folder in folders if r % 2 == 0 else folders[::-1]:
                for method, (rate, _) in bench.run_module_bench(program, folder, 2).items():
                    rates.setdefault((method, name), []).append(rate / 1e6)
        for method in methods:
            b = statistics.median(rates[(method, "baseline")])
            c = statistics.median(rates[(method, "candidate")])
            print("| %s | %.0f | %.0f | %.3f |" % (method, b, c, c / b))
            results["in_process"].append({"method": method, "baseline_mb_per_s": b,
                                          "candidate_mb_per_s": c, "ratio": c / b})
    if args.json:
        args.json.write_text(json.dumps(results, indent=1, ensure_ascii=False) + "\n")
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
