#!/usr/bin/env bash
# hashrun_add_module as a module author meets it: a project of its own,
# configured without a build type, builds a module written in C optimised as
# the shipped ones are; each module that would not load or bind fails the
# build with a message that names the fault; a symbol that reads like a
# further entry is reported and the build goes on.
#
# Settings come from the environment (see CMakeLists.txt beside this file).
set -euo pipefail
: "${SOURCE_DIR:?}" "${SCRATCH:?}" "${CMAKE:?}" "${GENERATOR:?}" "${C_COMPILER:?}"
: "${CXX_COMPILER:?}" "${MAKE_PROGRAM=}"

fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/src"
src=$SCRATCH/src
cp "$SOURCE_DIR/tests/modules/fnv1a.h" "$SOURCE_DIR/tests/modules/no_update.cpp" "$src/"

# A correct module in C, and the same with a further exported-looking symbol.
good='#include <hashrun/digest_module.h>
#include "fnv1a.h"
static uint64_t hash;
int32_t DIGESTINIT(void) { hash = FNV1A_OFFSET_BASIS; return 0; }
int32_t DIGESTUPDATE(const unsigned char* b, uint32_t n) { hash = fnv1a_update(hash, b, n); return 0; }
int32_t DIGESTRESULT(char* text) {
  unsigned char d[8];
  fnv1a_bytes(hash, d);
  hashrun_render_digest_text(d, 8, text);
  return 0;
}'
printf '%s\n' "$good" > "$src/good.c"
printf '%s\nHASHRUN_EXPORT int32_t DIGESTFINAL(void) { return 0; }\n' "$good" > "$src/surplus.c"
# The entries without the header: hidden by the module's default visibility.
sed 's|#include <hashrun/digest_module.h>|#include <stddef.h>\n#include <stdint.h>\nvoid hashrun_render_digest_text(const unsigned char*, size_t, char*);|' \
  "$src/good.c" > "$src/hidden.c"
printf 'void hashrun_render_digest_text(const unsigned char* b, size_t n, char* t) { (void)b; (void)n; t[0] = 0; }\n' \
  >> "$src/hidden.c"
# DIGESTUPDATE as data, visible.
cat > "$src/data_update.c" <<'C'
#include <stdint.h>
__attribute__((visibility("default"))) const unsigned char DIGESTUPDATE[16] = {0};
__attribute__((visibility("default"))) int32_t DIGESTINIT(void) { return 0; }
__attribute__((visibility("default"))) int32_t DIGESTRESULT(char* text) { text[0] = 0; return 0; }
C
# The entries in C++ without extern "C".
cat > "$src/mangled.cpp" <<'CPP'
#include <cstdint>
__attribute__((visibility("default"))) std::int32_t DIGESTINIT() { return 0; }
__attribute__((visibility("default"))) std::int32_t DIGESTUPDATE(const unsigned char*, std::uint32_t) { return 0; }
__attribute__((visibility("default"))) std::int32_t DIGESTRESULT(char* text) { text[0] = 0; return 0; }
CPP

cat > "$src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(module_function LANGUAGES C CXX)
add_library(hashrun_frame INTERFACE)
add_library(hashrun::frame ALIAS hashrun_frame)
target_include_directories(hashrun_frame INTERFACE "$SOURCE_DIR/modules/frame/include")
include("$SOURCE_DIR/modules/frame/hashrun_module.cmake")
foreach(module good surplus hidden data_update)
  hashrun_add_module(\${module} SOURCES \${module}.c NO_INSTALL)
endforeach()
hashrun_add_module(mangled SOURCES mangled.cpp NO_INSTALL)
hashrun_add_module(missing SOURCES no_update.cpp NO_INSTALL)
CMAKE

build=$SCRATCH/build
configure=("$CMAKE" -S "$src" -B "$build" -G "$GENERATOR" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
           "-DCMAKE_C_COMPILER=$C_COMPILER" "-DCMAKE_CXX_COMPILER=$CXX_COMPILER")
[[ -n $MAKE_PROGRAM ]] && configure+=("-DCMAKE_MAKE_PROGRAM=$MAKE_PROGRAM")
"${configure[@]}" > "$SCRATCH/configure.log" 2>&1 || { cat "$SCRATCH/configure.log"; fail "configure"; }
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$build/CMakeCache.txt" || fail "the project has a build type"

# build <module>: the build's output; its status in $built.
build() {
  built=0
  out=$("$CMAKE" --build "$build" --target "hashrun_module_$1" 2>&1) || built=$?
}

build good
[[ $built -eq 0 ]] || { echo "$out"; fail "the correct C module did not build"; }
[[ -f $build/XGOOD.DLL ]] || fail "no XGOOD.DLL"
grep '"file".*good\.c' -B3 "$build/compile_commands.json" | grep -q -- '-O3' ||
  fail "good.c was not compiled with -O3: $(grep -B3 'good\.c' "$build/compile_commands.json")"
grep '"file".*good\.c' -B3 "$build/compile_commands.json" | grep -q -- '-DNDEBUG' ||
  fail "good.c was not compiled with NDEBUG"
echo "ok: a C module without a build type builds, with -O3 and NDEBUG"

build surplus
[[ $built -eq 0 ]] || { echo "$out"; fail "the module with a surplus symbol did not build"; }
grep -q 'the symbol DIGESTFINAL looks like a module entry' <<< "$out" ||
  { echo "$out"; fail "DIGESTFINAL was not reported"; }
echo "ok: DIGESTFINAL is reported as a symbol that looks like an entry"

# module, file, the message the failed build must carry.
while IFS='|' read -r module file message; do
  build "$module"
  [[ $built -ne 0 ]] || fail "$module built"
  grep -qF "$message" <<< "$out" || { echo "$out"; fail "$module: no '$message'"; }
  grep -qF "$file is not a hashrun module" <<< "$out" || { echo "$out"; fail "$module: no headline"; }
  [[ ! -e $build/$file ]] || fail "$module: the failed $file was left behind"
  echo "ok: $module fails the build: $message"
done <<'CASES'
hidden|XHIDDEN.DLL|DIGESTINIT is defined but not exported (hidden visibility)
data_update|XDATA_UP.DLL|DIGESTUPDATE is exported as data (nm type R), not as a function
mangled|XMANGLED.DLL|DIGESTUPDATE has C++ linkage
missing|XMISSING.DLL|DIGESTUPDATE is not defined
CASES
