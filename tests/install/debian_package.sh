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

# The terms debian/copyright gives a file: the License of the last Files
# paragraph whose patterns match it (the copyright format's rule; * matches
# any characters, / included).
license_of() {
  local file=$1 found="" patterns="" field="" line
  while IFS= read -r line || [[ -n $line ]]; do
    case $line in
      Files:*) patterns=${line#Files:}; field=files ;;
      " "*) [[ $field == files ]] && patterns+=" $line" ;;
      License:*)
        if [[ -n $patterns ]]; then
          local pattern list
          read -ra list <<< "$patterns"  # split, not expanded as globs
          for pattern in "${list[@]}"; do
            # shellcheck disable=SC2053  # the pattern is a glob
            [[ $file == $pattern ]] && found=${line#License: }
          done
        fi
        patterns="" field="" ;;
      *) field="" ;;
    esac
  done < "$SOURCE_DIR/debian/copyright"
  printf '%s\n' "$found"
}
# file|its terms (tests/vectors/README.md names each file's source)
while IFS='|' read -r file expected; do
  [[ -f $SOURCE_DIR/$file ]] || fail "no $file in the source"
  got=$(license_of "$file")
  [[ $got == "$expected" ]] || fail "debian/copyright puts $file under '$got', not '$expected'"
done <<'TERMS'
tests/vectors/blake3.txt|CC0-1.0 or Apache-2.0
tests/vectors/SHA3_256ShortMsg.rsp|public-domain
tests/vectors/md5-rfc-1321.txt|Apache-2.0 or BSD-3-clause
tests/vectors/ripemd160.txt|Apache-2.0 or BSD-3-clause
tests/vectors/blake3-staging.txt|Expat
tests/vectors/xxh128.txt|Expat
hashrun/hashrun.cpp|Expat
TERMS
echo "ok: debian/copyright gives each known-answer file its own terms"

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/src"
# dpkg-buildpackage writes the packages beside the source folder, so the
# source is copied into the scratch folder first.
tar -C "$SOURCE_DIR" --exclude=./build --exclude=./.git -cf - . | tar -C "$SCRATCH/src" -xf -
# The settings a build could leak into the packages are fixed here, so that
# the reproducibility test's second build differs from them knowingly. The
# build type's tests are off, so nocheck changes nothing but the log.
jobs=$(nproc)
((jobs > 6)) && jobs=6  # debian_reproducible.sh takes the same count, plus one
(
  cd "$SCRATCH/src"
  umask 0022
  export TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8 DEB_BUILD_OPTIONS=nocheck
  dpkg-buildpackage -us -uc -b -j"$jobs"
) > "$SCRATCH/build.log" 2>&1 || { tail -50 "$SCRATCH/build.log"; fail "dpkg-buildpackage"; }
arch=$(dpkg --print-architecture)
changes=$SCRATCH/hashrun_${VERSION}_$arch.changes
[[ -f $changes ]] || fail "no ${changes##*/}"

# The build log is quiet: no warning of CMake's or of dpkg's tools.
if grep -E '^CMake Warning|^dpkg-[a-z]+: warning:' "$SCRATCH/build.log"; then
  fail "the package build warns (above; the log is $SCRATCH/build.log)"
fi
echo "ok: the build log holds no warning of CMake or dpkg"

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
hashrun|usr/share/doc/hashrun/README.md.gz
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
# The flags name the installed folders plainly; pkgconf leaves out
# -I/usr/include, a folder the compiler searches anyway, unless asked.
# query|what pkg-config prints
while IFS='|' read -r query expected; do
  # shellcheck disable=SC2086  # the query is words
  got=$(PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pkg-config $query hashrun)
  got=${got%" "}  # pkgconf ends the flags with a blank
  [[ $got == "$expected" ]] || fail "pkg-config $query gives '$got', not '$expected'"
done <<'FLAGS'
--cflags|-I/usr/include
--libs|-shared -Wl,--version-script=/usr/lib/cmake/hashrun/exports.map -Wl,-z,defs
--variable=moduledir|/usr/lib/hashrun
FLAGS
echo "ok: pkg-config gives the packages' folders as plain paths"
# Unpacked elsewhere, the tree is found from the file's own place.
pc() { pkg-config --define-prefix "$@" hashrun; }
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -O2 -fPIC -Wall -Wextra -Werror -o adler32-cc/XADLER32.DLL "$example/module.c" \
  $(pc --cflags --libs) -Wl,-soname,xadler32 || fail "cc with pkg-config"
[[ $(pc --variable=moduledir) -ef $root/usr/lib/hashrun ]] || fail "moduledir is $(pc --variable=moduledir)"
for folder in adler32-cmake adler32-cc; do
  got=$(HASHRUN_MODULE_PATH=$SCRATCH/$folder "$root/usr/bin/hashrun" adler32 check.txt)
  # RFC 1950's Adler-32 of "123456789", as zlib.adler32 gives it.
  [[ $got == "091E01DE check.txt" ]] || fail "$folder: hashrun adler32 gave '$got'"
  "$root/usr/bin/hashrun-module-check" "$folder/XADLER32.DLL" > check.log || { cat check.log; fail "$folder: module check"; }
done
echo "ok: the C module built with CMake and with pkg-config loads in the packaged hashrun and passes hashrun-module-check"
