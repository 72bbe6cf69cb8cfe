#!/usr/bin/env python3
"""Several methods from one read: hashrun-sum --tag md5,sha256,blake3 on one
file in the page cache, beside the three single-method runs and the read
floor (the test module XFLOOR.DLL, which takes the bytes and digests
nothing).

The commands are timed alternating, --runs rounds after one untimed warm-up
round, and the medians reported with two ratios: the three-method run over
the sum of the single runs less two reads of the file (the read is shared,
the digests are not), and over the slowest single run. With --cpu N every
command runs on that CPU alone (taskset -c N).

Builds nothing: it takes the build folder (--build, default build/) with
bin/hashrun-sum and the test modules. Python 3 standard library only; the
file goes to bench/data/, which git ignores, made once and kept.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import run as bench_run  # noqa: E402  (the data file, the CPU's fields)

METHODS = ("md5", "sha256", "blake3")


def timed(argv, env):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s: exit status %d: %s" % (" ".join(argv), done.returncode,
                                             done.stderr.decode(errors="replace")))
    return seconds, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=Path("build"),
                        help="build folder holding bin/hashrun-sum (default: build/)")
    parser.add_argument("--size", default="1G", help="size of the file (default 1G)")
    parser.add_argument("--runs", type=int, default=5, help="timed rounds (default 5)")
    parser.add_argument("--cpu", type=int, help="run every command on this CPU alone")
    args = parser.parse_args()

    summer = (args.build / "bin" / "hashrun-sum").resolve()
    test_modules = (args.build / "tests" / "modules").resolve()
    if not summer.is_file():
        sys.exit("%s not found: build first" % summer)
    env = dict(os.environ)
    env["HASHRUN_MODULE_PATH"] = str(test_modules)
    data = bench_run.make_data(HERE / "data", bench_run.parse_size(args.size))
    bench_run.warm(data)

    prefix = ["taskset", "-c", str(args.cpu)] if args.cpu is not None else []
    commands = [(m, prefix + [str(summer), "--tag", m, str(data)]) for m in METHODS]
    commands.append(("floor", prefix + [str(summer), "floor", str(data)]))
    together = ",".join(METHODS)
    commands.append((together, prefix + [str(summer), "--tag", together, str(data)]))

    times = {label: [] for label, _ in commands}
    outputs = {}
    for round_number in range(args.runs + 1):
        for label, argv in commands:
            seconds, out = timed(argv, env)
            outputs[label] = out
            if round_number > 0:
                times[label].append(seconds)
    # The three-method run's lines are the single runs' lines, in order.
    if outputs[together] != b"".join(outputs[m] for m in METHODS):
        sys.exit("the three-method run's lines differ from the single runs'")

    median = {label: statistics.median(t) for label, t in times.items()}
    fields = bench_run.cpuid_fields()
    print("%s (%s family %s model %s), %s, %d runs%s" % (
        fields.get("model name", "unknown CPU"), fields.get("vendor_id"),
        fields.get("cpu family"), fields.get("model"), bench_run.size_label(data.stat().st_size),
        args.runs, ", CPU %d alone" % args.cpu if args.cpu is not None else ""))
    print("| command | median s |")
    print("|---|---:|")
    for label, _ in commands:
        print("| %s | %.3f |" % (label, median[label]))
    shared = sum(median[m] for m in METHODS) - 2 * median["floor"]
    print("three methods / (sum of single runs - 2 reads): %.3f" % (median[together] / shared))
    print("three methods / slowest single run: %.3f"
          % (median[together] / max(median[m] for m in METHODS)))


if __name__ == "__main__":
    main()
