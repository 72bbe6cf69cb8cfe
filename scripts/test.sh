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
# Nehalem, qemu64; label qemu_cpu; HASHRUN_QEMU_CPU_MODELS names others, and
# a machine of fewer than 8 CPUs takes Nehalem alone), which the asan and
# clang suites leave out.
#
# Then the cross legs: each target named in HASHRUN_CROSS_TARGETS (aarch64,
# armhf, s390x, i686; "none" for no cross leg) is built with Debian's cross
# compiler and its tests run under qemu-user (the cross-* workflows of
# CMakePresets.json), without the slow, install and valgrind labels and
# without the openssl and rhash peers in the differential tests. aarch64 runs
# its tests twice, on qemu's max CPU (the ARMv8 SHA instructions) and on a
# Cortex-A53 (no SHA-512 instructions). Each leg is mostly a cross build of
# every module and test program: on a machine of 8 or more CPUs the default
# is "aarch64 armhf s390x"; on a smaller one, where the three would take the
# whole run past 45 minutes, it is "aarch64" alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
# Each leg's heading gives the run's time so far, so that the log shows which
# leg took the time.
leg() { echo "== $* (at ${SECONDS} s)"; }
# On a machine of fewer than 8 CPUs the module tests run under one of
# qemu-x86_64's CPU models, not all three, which would take the whole run
# past 45 minutes there.
if [ "$(nproc)" -lt 8 ] && [ -z "${HASHRUN_QEMU_CPU_MODELS+set}" ]; then
  export HASHRUN_QEMU_CPU_MODELS=Nehalem
fi
# Every build uses every CPU the run may use (its affinity, as nproc counts).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
for workflow in ci asan clang; do
  leg "workflow $workflow"
  cmake --workflow --preset "$workflow"
  # The packages the ci suite built, installed and tested as a distribution
  # does (debian/tests). The null server installs them into this system
  # itself: harmless on a CI machine, thrown away after one run, not wanted
  # on yours, so only when asked (.ci/run asks).
  if [ "$workflow" = ci ] && [ "${HASHRUN_AUTOPKGTEST:-0}" = 1 ]; then
    leg "autopkgtest"
    tests/install/autopkgtest.sh build/ci/tests/install/debian_package
  fi
done
if [ "${HASHRUN_TEST_WINDOWS:-1}" != 0 ]; then
  leg "workflow windows"
  cmake --workflow --preset windows
fi
leg "fuzzing"
tests/fuzz/run.sh
if [ "$(nproc)" -ge 8 ]; then
  default_cross="aarch64 armhf s390x"
else
  default_cross="aarch64"
fi
cross_targets="${HASHRUN_CROSS_TARGETS-$default_cross}"
[ "$cross_targets" = none ] && cross_targets=""
for target in $cross_targets; do
  leg "cross workflow $target"
  cmake --workflow --preset "cross-$target"
done
leg "end"
