#!/usr/bin/env bash
# Installs the Debian packages that building and testing hashrun need, when
# any is missing. Needs root (or sudo) only when something must be installed.
#
# Beyond the build: clang and its sanitizer and libFuzzer runtimes for the
# clang preset and the fuzz targets, OpenSSL's libcrypto as the fuzz targets'
# reference (a test-only dependency), valgrind for the memcheck test, and
# setpriv (util-linux) to run the program as an unprivileged user.
set -euo pipefail

packages=(cmake g++ make libgtest-dev python3 coreutils
          clang libclang-rt-14-dev libssl-dev valgrind util-linux)
# The cross legs of scripts/test.sh (the cross-* presets): Debian's cross
# compilers, the static qemu-user that runs their programs, and GoogleTest's
# sources, built for each target.
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu
                g++-i686-linux-gnu qemu-user-static googletest)
packages+=("${cross_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
