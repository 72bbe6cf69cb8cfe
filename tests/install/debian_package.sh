#!/usr/bin/env bash
# cpack -G DEB on the build folder gives a package that holds the installed
# tree under /usr; unpacked into a scratch root, its program finds its own
# module and prints the digest that md5sum prints.
#
# Settings come from the environment (see CMakeLists.txt beside this file).
set -euo pipefail
: "${BUILD_DIR:?}" "${SCRATCH:?}" "${CPACK:?}" "${VERSION:?}" "${CONFIG=}"

for tool in DPKG_DEB DPKG MD5SUM; do
  if [[ -z ${!tool:-} ]]; then
    name=${tool,,}
    echo "SKIP: ${name//_/-} is not installed; the Debian package is not tested"
    exit 77
  fi
done
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
"$CPACK" --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$SCRATCH/package" \
  ${CONFIG:+-C "$CONFIG"} > "$SCRATCH/cpack.log" 2>&1 || { cat "$SCRATCH/cpack.log"; fail "cpack"; }

shopt -s nullglob
debs=("$SCRATCH"/package/*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}
echo "package: ${deb##*/}"

arch=$("$DPKG" --print-architecture)
for field in "Package hashrun" "Version $VERSION" "Architecture $arch"; do
  set -- $field
  got=$("$DPKG_DEB" -f "$deb" "$1")
  [[ $got == "$2" ]] || fail "control field $1 is '$got', expected '$2'"
done

# Everything under /usr, and the pieces of an installation in their places.
outside=$("$DPKG_DEB" -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
root=$SCRATCH/root
"$DPKG" -x "$deb" "$root"
for file in usr/bin/hashrun usr/bin/hashrun-check usr/lib/hashrun/XMD5.DLL \
            usr/share/man/man1/hashrun.1 usr/share/man/man1/hashrun-check.1 \
            usr/share/doc/hashrun/writing-a-module.md usr/include/hashrun/digest_module.hpp \
            usr/lib/cmake/hashrun/hashrunConfig.cmake usr/lib/cmake/hashrun/hashrun_module.cmake \
            usr/lib/cmake/hashrun/exports.map; do
  [[ -f $root/$file ]] || fail "the package lacks /$file"
done
[[ -x $root/usr/bin/hashrun ]] || fail "/usr/bin/hashrun is not executable"

# The unpacked program, with no module setting, from an unrelated folder.
head -c 10000 /dev/urandom > "$SCRATCH/data.bin"
expected=$("$MD5SUM" < "$SCRATCH/data.bin" | cut -c1-32 | tr a-f A-F)
cd "$SCRATCH"
got=$(env -u HASHRUN_MODULE_PATH "$root/usr/bin/hashrun" md5 data.bin)
[[ $got == "$expected data.bin" ]] || fail "hashrun md5 gave '$got', md5sum '$expected'"
got=$(env -u HASHRUN_MODULE_PATH "$root/usr/bin/hashrun" md5 - < data.bin)
[[ $got == "$expected -" ]] || fail "hashrun md5 - gave '$got', md5sum '$expected'"
echo "ok: the packaged hashrun prints $expected for 10000 random bytes, as md5sum does"
got=$(echo "$expected data.bin" | env -u HASHRUN_MODULE_PATH "$root/usr/bin/hashrun-check" md5)
[[ $got == "data.bin: OK" ]] || fail "the packaged hashrun-check md5 gave '$got'"
echo "ok: the packaged hashrun-check finds its module and checks the line"
