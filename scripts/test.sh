#!/usr/bin/env bash
# Builds hashrun and runs every test: with g++ and warnings as errors (ci),
# under AddressSanitizer and UndefinedBehaviorSanitizer (asan), with clang++
# and warnings as errors (clang; these two without the files past 4 GiB, the
# label slow, which the ci suite runs), then each method module's libFuzzer target
# against OpenSSL, or against the method's own portable code where OpenSSL
# lacks the method, for HASHRUN_FUZZ_SECONDS (default 20) seconds. valgrind's
# memcheck runs as a test of the ci and clang suites. With HASHRUN_AUTOPKGTEST=1
# (CI's setting), the Debian packages the ci suite built are then installed
# into this system and their autopkgtest suite run. The Windows leg (a
# mingw-w64 build whose suite runs under wine) runs unless
# HASHRUN_TEST_WINDOWS=0. The ci, asan and clang suites include the module
# tests run again under HASHRUN_CPU masks (module_steps.*), so that each
# block step this processor has is taken by the real module files; a mask
# that changes no module's step here is skipped. The ci suite also runs those
# module tests under qemu-x86_64 as CPU models without AVX-512 (Haswell,
# Nehalem, qemu64; label qemu_cpu; HASHRUN_QEMU_CPU_MODELS names others),
# which the asan and clang suites leave out. A machine of fewer than 8 CPUs
# runs a smaller set, described below where it is chosen.
#
# Then the cross legs: each target named in HASHRUN_CROSS_TARGETS (aarch64,
# armhf, s390x, i686; "none" for no cross leg) is built with Debian's cross
# compiler and its tests run under qemu-user (the cross-* workflows of
# CMakePresets.json), without the slow, install and valgrind labels and
# without the openssl and rhash peers in the differential tests. aarch64 runs
# its tests twice, on qemu's max CPU (the ARMv8 SHA instructions) and on a
# Cortex-A53 (no SHA-512 instructions). Each leg is mostly a cross build of
# every module and test program: the default is "aarch64 armhf s390x", and
# "aarch64" alone in the small set.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
# Each leg's heading gives the run's time so far, so that the log shows which
# leg took the time.
leg() { echo "== $* (at ${SECONDS} s)"; }
# A machine of fewer than 8 CPUs (nproc: the CPUs of the run's affinity)
# takes the small set, which keeps the whole run within 45 minutes on two:
# the ci suite without the module tests under qemu-x86_64's CPU models (the
# HASHRUN_CPU masks stay), without new_method's second tree and with the
# Debian packages built once, not twice for the reproducibility check; the
# sanitizer suite without the module tests under single-feature masks (the
# ci suite runs them, and the portable level stays); the clang build
# compiled with warnings as errors but its suite not run again (the ci suite
# ran it with g++); 10 s of fuzzing a method, not 20; and one cross leg,
# aarch64, on qemu's max CPU only. HASHRUN_FULL_SUITE=1 takes the full set
# anywhere, HASHRUN_FULL_SUITE=0 the small one.
small=0
[ "$(nproc)" -lt 8 ] && small=1
[ -n "${HASHRUN_FULL_SUITE:-}" ] && { [ "$HASHRUN_FULL_SUITE" = 1 ] && small=0 || small=1; }
if [ "$small" = 1 ]; then
  export HASHRUN_FUZZ_SECONDS="${HASHRUN_FUZZ_SECONDS:-10}"
fi
# Every build uses every CPU the run may use (its affinity, as nproc counts).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# A workflow preset's steps, one by one: configure, build, and the test
# presets that follow, each with `ctest_arguments` added (the small set's
# exclusions); with `build_only` set, no test.
run_workflow() {
  local workflow=$1
  if [ "$small" = 0 ]; then
    cmake --workflow --preset "$workflow"
    return
  fi
  cmake --preset "$workflow"
  cmake --build --preset "$workflow"
  [ -n "${build_only:-}" ] && return
  for test_preset in "${test_presets[@]:-$workflow}"; do
    ctest --preset "$test_preset" ${ctest_arguments:-}
  done
}

for workflow in ci asan clang; do
  leg "workflow $workflow"
  ctest_arguments="" build_only="" test_presets=("$workflow")
  case $workflow in
    ci) ctest_arguments="-E install\.debian_package_reproducible|new_method\.|module_steps\.qemu_" ;;
    asan) ctest_arguments="-E module_steps\.no_" ;;
    clang) build_only=1 ;;
  esac
  run_workflow "$workflow"
  # The packages the ci suite built, installed and tested as a distribution
  # does (debian/tests). The null server installs them into this system
  # itself: harmless on a CI machine, thrown away after one run, not wanted
  # on yours, so only when asked (.ci/run asks).
  if [ "$workflow" = ci ] && [ "${HASHRUN_AUTOPKGTEST:-0}" = 1 ]; then
    leg "autopkgtest"
    tests/install/autopkgtest.sh build/ci/tests/install/debian_package
  fi
done
ctest_arguments="" build_only=""
if [ "${HASHRUN_TEST_WINDOWS:-1}" != 0 ]; then
  leg "workflow windows"
  cmake --workflow --preset windows
fi
leg "fuzzing"
tests/fuzz/run.sh
if [ "$small" = 0 ]; then
  default_cross="aarch64 armhf s390x"
else
  default_cross="aarch64"
fi
cross_targets="${HASHRUN_CROSS_TARGETS-$default_cross}"
[ "$cross_targets" = none ] && cross_targets=""
for target in $cross_targets; do
  leg "cross workflow $target"
  test_presets=("cross-$target")
  run_workflow "cross-$target"
done
leg "end"
