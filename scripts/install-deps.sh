#!/usr/bin/env bash
# Installs the Debian packages that hashrun needs, when any is missing.
# Needs root (or sudo) only when something must be installed.
#
#   scripts/install-deps.sh          what building the program and its modules
#                                    needs: CMake, a C++ compiler, make
#   scripts/install-deps.sh --test   also everything the tests need
#
# The test set: GoogleTest; clang and its sanitizer and libFuzzer runtimes for
# the clang preset and the fuzz targets; OpenSSL's libcrypto as the fuzz
# targets' reference, libxxhash for those of XXH3, XXH128, XXH64 and XXH32, and
# zlib for that of CRC-32; valgrind for
# the memcheck test; setpriv (util-linux) to run the program as an
# unprivileged user; the peer tools the tests compare with (coreutils, openssl,
# rhash, b3sum, xxhsum: peer_packages below), and the system interpreter's
# xxhash and crc32c bindings; GNU parallel for the README's recipe of lists
# made on many machines; and for the install tests the Debian package tools (dpkg-dev,
# debhelper, fakeroot, lintian), the manual page linters (groff-base, mandoc),
# pkgconf for the pkg-config file and diffoscope (its minimal set, enough
# for .deb files) to show where two package builds differ; and for CI's run
# of the packages' autopkgtest suite, autopkgtest with what its tests depend
# on beyond the above (man-db).
#
# The Windows leg (also in the test set): Debian's mingw-w64 cross compiler,
# wine to run its programs, and GoogleTest's sources (googletest), built for
# Windows in the build folder since Debian ships no mingw GoogleTest.
set -euo pipefail

windows_packages=(g++-mingw-w64-x86-64 wine64 googletest)

# The cross legs of scripts/test.sh (the cross-* presets), part of the test
# set: Debian's cross compilers, the static qemu-user that runs their
# programs, and GoogleTest's sources, built for each target.
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu
                g++-i686-linux-gnu qemu-user-static googletest)

# The packages of the peer tools that the method table's rows name (each
# peer's "package" in modules/methods.json), part of the test set:
# method_table_test fails when this list and the rows disagree either way.
peer_packages=(coreutils openssl rhash b3sum xxhash)

# SQLite's headers and library: hashrun-sum --update's stat cache.
packages=(cmake g++ make libsqlite3-dev)
case "${1:-}" in
  "") ;;
  --test)
    packages+=(libgtest-dev python3 clang libclang-rt-14-dev libssl-dev valgrind
               util-linux dpkg-dev debhelper fakeroot lintian groff-base mandoc pkgconf
               libxxhash-dev zlib1g-dev python3-xxhash python3-crc32c parallel
               diffoscope-minimal autopkgtest man-db)
    packages+=("${peer_packages[@]}" "${windows_packages[@]}" "${cross_packages[@]}") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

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
