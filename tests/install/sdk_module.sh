#!/usr/bin/env bash
# The installed tree and its module SDK, used as a module author would:
# hashrun is installed into a scratch prefix, the CRC-24 example is
# configured as a project of its own with find_package(hashrun) against that
# prefix and built, and the installed program runs the new module through
# HASHRUN_MODULE_PATH. CRC values are checked against the catalogue's check
# value and against RFC 4880's bit-by-bit definition, in Python.
#
# Settings come from the environment (see CMakeLists.txt beside this file).
set -euo pipefail
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}" "${SCRATCH:?}" "${CMAKE:?}" "${CTEST:?}" "${GENERATOR:?}"
: "${CXX_COMPILER:?}" "${NM:?}" "${READELF:?}" "${CONFIG=}" "${CXX_FLAGS=}" "${MAKE_PROGRAM=}"
: "${MD5SUM=}" "${PYTHON=}"

fail() { echo "FAIL: $*"; exit 1; }
run_logged() {  # <log> <command>...: the command's output only when it fails
  local log=$1
  shift
  "$@" > "$log" 2>&1 || { cat "$log"; fail "$*"; }
}

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/data"
prefix=$SCRATCH/prefix
data=$SCRATCH/data

# 1. The installed tree.
run_logged "$SCRATCH/install.log" "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" ${CONFIG:+--config "$CONFIG"}
for file in bin/hashrun share/man/man1/hashrun.1 share/doc/hashrun/writing-a-module.md \
            include/hashrun/digest_module.hpp include/hashrun/digest_module.h \
            bin/hashrun-module-check share/man/man1/hashrun-module-check.1 \
            share/pkgconfig/hashrun.pc lib/cmake/hashrun/check_module_exports.cmake \
            lib/cmake/hashrun/hashrunConfig.cmake \
            lib/cmake/hashrun/hashrunConfigVersion.cmake lib/cmake/hashrun/hashrun_module.cmake \
            lib/cmake/hashrun/exports.map share/doc/hashrun/examples/crc24/CMakeLists.txt; do
  [[ -f $prefix/$file ]] || fail "the installation lacks $file"
done
shopt -s nullglob
shipped=("$BUILD_DIR"/lib/hashrun/*.DLL)
[[ ${#shipped[@]} -gt 0 ]] || fail "no modules in $BUILD_DIR/lib/hashrun"
for module in "${shipped[@]}"; do
  [[ -f $prefix/lib/hashrun/${module##*/} ]] || fail "the installation lacks lib/hashrun/${module##*/}"
done
# One frame, one module function: the SDK installs the very files the
# project's own modules are built with.
for header in digest_module.h digest_module.hpp; do
  cmp "$SOURCE_DIR/modules/frame/include/hashrun/$header" "$prefix/include/hashrun/$header" ||
    fail "installed $header differs"
done
cmp "$SOURCE_DIR/modules/frame/hashrun_module.cmake" \
    "$prefix/lib/cmake/hashrun/hashrun_module.cmake" || fail "installed module function differs"
echo "ok: installed tree complete, ${#shipped[@]} modules in lib/hashrun"

# 2. The installed program finds the installed md5 module with no setting,
# also when started through a symbolic link from elsewhere.
printf 'The quick brown fox jumps over the lazy dog' > "$data/fox.txt"
expected=9E107D9D372BB6826BD81D3542A419D6  # RFC 1321 test suite, well known
if [[ -n $MD5SUM ]]; then
  expected=$("$MD5SUM" < "$data/fox.txt" | cut -c1-32 | tr a-f A-F)
fi
mkdir -p "$SCRATCH/elsewhere"
ln -s "$prefix/bin/hashrun" "$SCRATCH/elsewhere/hashrun"
cd "$data"
for program in "$prefix/bin/hashrun" "$SCRATCH/elsewhere/hashrun"; do
  got=$(env -u HASHRUN_MODULE_PATH "$program" md5 fox.txt)
  [[ $got == "$expected fox.txt" ]] || fail "$program md5 gave '$got', expected '$expected fox.txt'"
done
echo "ok: installed hashrun finds its md5 module unaided"

# 3. The example, configured as its own project against the prefix only.
build=$SCRATCH/crc24-build
configure=("$CMAKE" -S "$SOURCE_DIR/examples/crc24" -B "$build" -G "$GENERATOR"
           "-DCMAKE_PREFIX_PATH=$prefix" "-DCMAKE_CXX_COMPILER=$CXX_COMPILER"
           "-DCMAKE_CXX_FLAGS=$CXX_FLAGS" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
[[ -n $MAKE_PROGRAM ]] && configure+=("-DCMAKE_MAKE_PROGRAM=$MAKE_PROGRAM")
[[ -n $CONFIG ]] && configure+=("-DCMAKE_BUILD_TYPE=$CONFIG")
run_logged "$SCRATCH/configure.log" "${configure[@]}"
found=$(sed -n 's/^hashrun_DIR:PATH=//p' "$build/CMakeCache.txt")
[[ $found == "$prefix/lib/cmake/hashrun" ]] || fail "find_package(hashrun) found '$found'"
run_logged "$SCRATCH/build.log" "$CMAKE" --build "$build" -j 2 ${CONFIG:+--config "$CONFIG"}
module=$build/XCRC24.DLL
[[ -f $module ]] || fail "no XCRC24.DLL in the example's build folder"

# The module is conforming: its recorded name, and exactly the three entries.
soname=$("$READELF" -d "$module" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == xcrc24 ]] || fail "soname is '$soname', expected xcrc24"
exports=$("$NM" -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
[[ $exports == "DIGESTINIT DIGESTRESULT DIGESTUPDATE " ]] || fail "exports are: $exports"
echo "ok: XCRC24.DLL built out of tree, soname xcrc24, exports $exports"

# 4. The installed program runs it through HASHRUN_MODULE_PATH (an empty and
# a relative entry first, which are skipped).
hashrun=$prefix/bin/hashrun
crc() { HASHRUN_MODULE_PATH=":relative:$build" "$hashrun" "$@"; }
: > empty
printf '123456789' > check.txt
# The CRC of no bytes (the preset, RFC 4880's CRC24_INIT), and the check
# value of the CRC catalogue for CRC-24/OpenPGP.
[[ $(crc crc24 empty) == "B704CE empty" ]] || fail "crc24 of empty input: $(crc crc24 empty)"
[[ $(crc crc24 check.txt) == "21CF02 check.txt" ]] || fail "crc24 check value: $(crc crc24 check.txt)"
[[ $(crc case CRC24 check.txt) == "21cf02 check.txt" ]] || fail "case CRC24: $(crc case CRC24 check.txt)"
[[ $(crc crc24 - < check.txt) == "21CF02 -" ]] || fail "crc24 of standard input: $(crc crc24 - < check.txt)"
echo "ok: crc24 of empty input and of 123456789 (21CF02)"

# 5. Installed beside the program by the example's own install rule, the
# module is found with no setting; the example's own test passes.
run_logged "$SCRATCH/install-crc24.log" "$CMAKE" --install "$build" --prefix "$prefix" ${CONFIG:+--config "$CONFIG"}
[[ -f $prefix/lib/hashrun/XCRC24.DLL ]] || fail "the example did not install into lib/hashrun"
got=$(env -u HASHRUN_MODULE_PATH "$hashrun" crc24 check.txt)
[[ $got == "21CF02 check.txt" ]] || fail "installed crc24 module: '$got'"
run_logged "$SCRATCH/ctest-crc24.log" "$CTEST" --test-dir "$build" ${CONFIG:+-C "$CONFIG"}
echo "ok: the example installs into lib/hashrun and its own test passes"

# 6. Random inputs against RFC 4880's definition of the CRC, bit by bit
# (its crc_octets): lengths around the 4096-byte blocks of the program.
if [[ -z $PYTHON ]]; then
  echo "SKIP: python3 is not installed; CRC-24 of random data not checked"
  exit 77
fi
"$PYTHON" - "$data" > "$SCRATCH/expected.txt" <<'PY'
import os, random, sys
def crc24(data):
    crc = 0xB704CE
    for byte in data:
        crc ^= byte << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF
rng = random.Random(20261222)
for n in (1, 3, 7, 8, 9, 4095, 4096, 4097, 8192, 12289, 100003):
    name = "random-%d.bin" % n
    data = rng.randbytes(n)
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
    print("%06X %s" % (crc24(data), name))
PY
count=0
while read -r value name; do
  got=$(crc crc24 "$name")
  [[ $got == "$value $name" ]] || fail "crc24 $name gave '$got', RFC 4880's definition $value"
  count=$((count + 1))
done < "$SCRATCH/expected.txt"
[[ $count -gt 0 ]] || fail "no random inputs were made"
echo "ok: crc24 equals RFC 4880's definition on $count random inputs"
