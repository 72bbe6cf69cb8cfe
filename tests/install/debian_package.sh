#!/usr/bin/env bash
# The Debian packages as a packager and a module author meet them: a copy of
# the source tree builds with `dpkg-buildpackage -us -uc -b`, lintian reports
# no error and no warning, each package holds its files, and with both
# unpacked into a scratch root the program digests a file as md5sum does and
# loads a module written in C that was built against the unpacked -dev files,
# once with CMake and once with one cc line through pkg-config.
#
# Settings come from the environment (see CMakeLists.txt beside this file).
set -euo pipefail
: "${SOURCE_DIR:?}" "${SCRATCH:?}" "${VERSION:?}" "${CMAKE:?}"

for tool in dpkg-buildpackage dpkg-deb dh lintian fakeroot md5sum pkg-config cc; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh --test installs it);" \
         "the Debian packages are not built"
    exit 77
  fi
done
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/src"
# dpkg-buildpackage writes the packages beside the source folder, so the
# source is copied into the scratch folder first.
tar -C "$SOURCE_DIR" --exclude=./build --exclude=./.git -cf - . | tar -C "$SCRATCH/src" -xf -
jobs=$(nproc)
((jobs > 6)) && jobs=6
(cd "$SCRATCH/src" && dpkg-buildpackage -us -uc -b -j"$jobs") > "$SCRATCH/build.log" 2>&1 ||
  { tail -50 "$SCRATCH/build.log"; fail "dpkg-buildpackage"; }
arch=$(dpkg --print-architecture)
changes=$SCRATCH/hashrun_${VERSION}_$arch.changes
[[ -f $changes ]] || fail "no ${changes##*/}"

# Debian 12's lintian, default profile: E: and W: tags fail, I: are listed.
lintian "$changes" > "$SCRATCH/lintian.log" 2>&1 || true
grep -v -e '^N:' -e 'running with root privileges' "$SCRATCH/lintian.log" || true
if grep -qE '^[EW]: ' "$SCRATCH/lintian.log"; then
  fail "lintian reports errors or warnings (above)"
fi
echo "ok: lintian reports no error and no warning"

root=$SCRATCH/root
for package in hashrun hashrun-dev; do
  deb=$SCRATCH/${package}_${VERSION}_$arch.deb
  [[ -f $deb ]] || fail "no ${deb##*/}"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -c "$deb" | awk '{print $6}' > "$SCRATCH/$package.files"
done
# package|file it holds
while IFS='|' read -r package file; do
  grep -qx "\./$file" "$SCRATCH/$package.files" || fail "$package lacks /$file"
done <<'FILES'
hashrun|usr/bin/hashrun
hashrun|usr/bin/hashrun-check
hashrun|usr/bin/hashrun-sum
hashrun|usr/lib/hashrun/XMD5.DLL
hashrun|usr/share/man/man1/hashrun.1.gz
hashrun|usr/share/man/man1/hashrun-check.1.gz
hashrun|usr/share/man/man1/hashrun-sum.1.gz
hashrun|usr/share/doc/hashrun/copyright
hashrun-dev|usr/bin/hashrun-module-check
hashrun-dev|usr/share/man/man1/hashrun-module-check.1.gz
hashrun-dev|usr/include/hashrun/digest_module.h
hashrun-dev|usr/include/hashrun/digest_module.hpp
hashrun-dev|usr/lib/cmake/hashrun/hashrunConfig.cmake
hashrun-dev|usr/share/pkgconfig/hashrun.pc
hashrun-dev|usr/share/doc/hashrun-dev/writing-a-module.md.gz
hashrun-dev|usr/share/doc/hashrun-dev/examples/adler32/module.c
FILES
# Every shipped module is in hashrun, and the module author's program only in -dev.
for module in "$SCRATCH"/src/obj-*/lib/hashrun/*.DLL; do
  grep -qx "\./usr/lib/hashrun/${module##*/}" "$SCRATCH/hashrun.files" || fail "hashrun lacks ${module##*/}"
done
! grep -q hashrun-module-check "$SCRATCH/hashrun.files" || fail "hashrun holds hashrun-module-check"
echo "ok: both packages hold their files"

# The unpacked program, with no module setting, from an unrelated folder.
cd "$SCRATCH"
head -c 10000 /dev/urandom > data.bin
expected=$(md5sum < data.bin | cut -c1-32 | tr a-f A-F)
got=$(env -u HASHRUN_MODULE_PATH "$root/usr/bin/hashrun" md5 data.bin)
[[ $got == "$expected data.bin" ]] || fail "hashrun md5 gave '$got', md5sum '$expected'"
echo "ok: the packaged hashrun prints $expected for 10000 random bytes, as md5sum does"
got=$(echo "$expected data.bin" | env -u HASHRUN_MODULE_PATH "$root/usr/bin/hashrun-check" md5)
[[ $got == "data.bin: OK" ]] || fail "the packaged hashrun-check md5 gave '$got'"
echo "ok: the packaged hashrun-check finds its module and checks the line"

# A module in C against the unpacked -dev files: with CMake, then with cc.
printf 123456789 > check.txt
example=$root/usr/share/doc/hashrun-dev/examples/adler32
"$CMAKE" -S "$example" -B adler32-cmake "-DCMAKE_PREFIX_PATH=$root/usr" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > cmake.log 2>&1 || { cat cmake.log; fail "configure adler32"; }
"$CMAKE" --build adler32-cmake >> cmake.log 2>&1 || { cat cmake.log; fail "build adler32"; }
mkdir adler32-cc
export PKG_CONFIG_PATH=$root/usr/share/pkgconfig
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -O2 -fPIC -Wall -Wextra -Werror -o adler32-cc/XADLER32.DLL "$example/module.c" \
  $(pkg-config --cflags --libs hashrun) -Wl,-soname,xadler32 || fail "cc with pkg-config"
[[ $(pkg-config --variable=moduledir hashrun) -ef $root/usr/lib/hashrun ]] ||
  fail "moduledir is $(pkg-config --variable=moduledir hashrun)"
for folder in adler32-cmake adler32-cc; do
  got=$(HASHRUN_MODULE_PATH=$SCRATCH/$folder "$root/usr/bin/hashrun" adler32 check.txt)
  # RFC 1950's Adler-32 of "123456789", as zlib.adler32 gives it.
  [[ $got == "091E01DE check.txt" ]] || fail "$folder: hashrun adler32 gave '$got'"
  "$root/usr/bin/hashrun-module-check" "$folder/XADLER32.DLL" > check.log || { cat check.log; fail "$folder: module check"; }
done
echo "ok: the C module built with CMake and with pkg-config loads in the packaged hashrun and passes hashrun-module-check"
