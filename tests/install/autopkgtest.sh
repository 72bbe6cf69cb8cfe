#!/usr/bin/env bash
# The autopkgtest suite of debian/tests against the packages the ci build's
# debian_package test made:
#
#   tests/install/autopkgtest.sh <that test's scratch folder>
#
# It runs on the null virtualisation server: the packages and the tests'
# dependencies are installed into this very system, with no container
# around them, and are left installed. That is harmless on a CI machine,
# which is made for one run and thrown away, and it is why scripts/test.sh
# runs this only when HASHRUN_AUTOPKGTEST=1 (which .ci/run sets): on your
# own machine it would install hashrun into /usr behind your back.
set -euo pipefail
scratch=${1:?usage: $0 <debian_package scratch folder>}
arch=$(dpkg --print-architecture)
shopt -s nullglob
debs=("$scratch"/hashrun_*_"$arch".deb "$scratch"/hashrun-dev_*_"$arch".deb)
[[ ${#debs[@]} -eq 2 && -d $scratch/src/debian/tests ]] ||
  { echo "FAIL: no packages or no source in $scratch (the ci preset's debian_package test makes them)"; exit 1; }
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
# The source tree is the one the packages were built from; -B: it is not
# built again. apt installs the tests' dependencies, which
# scripts/install-deps.sh --test has already put there.
$sudo autopkgtest -B "${debs[@]}" "$scratch/src/" -- null
