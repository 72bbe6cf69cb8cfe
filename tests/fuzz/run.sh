#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, in build/fuzz) and runs each,
# starting from the committed seed corpus, for a bounded time. Fails when any
# target stops on a crash, a sanitizer report or a digest mismatch; the input
# that did it is left in build/fuzz/runs/<method>/artifacts/.
#
#   HASHRUN_FUZZ_SECONDS  seconds of fuzzing per method (default 20)
#   HASHRUN_FUZZ_JOBS     targets that run at the same time (default: the
#                         CPUs the run may use, at most 8, whose 2 GiB
#                         memory limits each then fit in 16 GiB)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${HASHRUN_FUZZ_SECONDS:-20}
cpus=$(nproc)
jobs=${HASHRUN_FUZZ_JOBS:-$((cpus < 8 ? cpus : 8))}
seeds=tests/fuzz/corpus
runs=build/fuzz/runs
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# One line per target: the method and the longest input it is given.
declare -A max_len
methods=()
while read -r method longest; do
  methods+=("$method")
  max_len[$method]=$longest
done < build/fuzz/fuzz-targets.txt
if [ ${#methods[@]} -eq 0 ]; then
  echo "fuzz: no method module in the build, nothing to fuzz" >&2
  exit 1
fi

rm -rf "$runs"
fuzz_one() {
  local method=$1 dir=$runs/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # New inputs go to the run's own corpus; the seeds are only read.
  set +e
  build/fuzz/bin/fuzz_"$method" -max_total_time="$seconds" -max_len="${max_len[$method]}" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "$seeds" >"$dir/log" 2>&1
  echo $? >"$dir/status"
}

echo "fuzz: ${methods[*]}, ${seconds} s each, ${jobs} at a time"
for method in "${methods[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$method" &
done
wait

failed=0
for method in "${methods[@]}"; do
  status=$(cat "$runs/$method/status")
  done_line=$(grep -E '^Done [0-9]+ runs' "$runs/$method/log" || true)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $method: ok, ${done_line:-no summary}"
  else
    failed=1
    echo "fuzz $method: FAILED (exit status $status); the end of its log:"
    tail -n 40 "$runs/$method/log"
  fi
done
exit "$failed"
