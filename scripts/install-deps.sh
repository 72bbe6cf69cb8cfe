#!/usr/bin/env bash
# Installs the Debian packages that building and testing hashrun need, when
# any is missing. Needs root (or sudo) only when something must be installed.
#
# Beyond the build: clang and its sanitizer and libFuzzer runtimes for the
# clang preset and the fuzz targets, OpenSSL's libcrypto and libxxhash as the
# fuzz targets' references (test-only dependencies), valgrind for the
# memcheck test, setpriv (util-linux) to run the program as an unprivileged
# user, and the independent XXH3 and CRC-32C implementations the tests
# compare with: xxhsum and the system interpreter's xxhash and crc32c
# bindings.
set -euo pipefail

packages=(cmake g++ make libgtest-dev python3 coreutils
          clang libclang-rt-14-dev libssl-dev valgrind util-linux
          libxxhash-dev xxhash python3-xxhash python3-crc32c)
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
