#!/usr/bin/env bash
# Builds hashrun and runs every test: with g++ and warnings as errors (ci),
# under AddressSanitizer and UndefinedBehaviorSanitizer (asan), with clang++
# and warnings as errors (clang), then each method module's libFuzzer target
# against OpenSSL, or against the method's own portable code where OpenSSL
# lacks the method, for HASHRUN_FUZZ_SECONDS (default 60) seconds. valgrind's
# memcheck runs as a test of the ci and clang suites. The Windows leg (a
# mingw-w64 build whose suite runs under wine) runs unless
# HASHRUN_TEST_WINDOWS=0.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
for workflow in ci asan clang; do
  echo "== workflow $workflow"
  cmake --workflow --preset "$workflow"
done
if [ "${HASHRUN_TEST_WINDOWS:-1}" != 0 ]; then
  echo "== workflow windows"
  cmake --workflow --preset windows
fi
echo "== fuzzing"
tests/fuzz/run.sh
