#!/usr/bin/env bash
# A method is added by its folder, one row of modules/methods.json and one
# known-answer file with its line in tests/vectors/README.md, and nothing
# else: in a copy of the source tree, a twin of MD5 ("md5twin", XMD5TWIN.DLL)
# is added that way, the copy is built, and the tests that run over the
# method table cover the new method without being told of it: every known
# answer through the module's entries, every peer, files past 4 GiB and many
# processes once it has no peer, and the READMEs' tables and the manual's
# list once scripts/methods_table.py has run. The companions take the row's
# list forms, a mixed-case tag and SFV lists, from the row alone: hashrun-sum
# --tag writes the tag, and hashrun-check reads an SFV list. A block step is
# tested by being declared: a wrong SSE2 step of XXH3 beside its correct AVX2
# one, which this processor takes, fails the block-step test and the module
# tests run under HASHRUN_CPU=-avx2, though the unmasked module tests pass;
# and a core whose steps no test walks stops the configuration. Then each of
# the three is left out in turn, and the build or the tests fail with a
# message that names it.
#
# Settings come from the environment (see CMakeLists.txt beside this file).
set -euo pipefail
: "${SOURCE_DIR:?}" "${SCRATCH:?}" "${CMAKE:?}" "${GENERATOR:?}" "${CXX_COMPILER:?}"
: "${MAKE_PROGRAM=}" "${CXX_FLAGS=}" "${PYTHON=}"

fail() { echo "FAIL: $*"; exit 1; }
run_logged() {  # <log> <command>...: the command's output only when it fails
  local log=$1
  shift
  "$@" > "$log" 2>&1 || { cat "$log"; fail "$*"; }
}
if [[ -z $PYTHON ]]; then
  echo "SKIP: python3 is not installed, and the table's check needs it"
  exit 77
fi

rm -rf "$SCRATCH"
tree=$SCRATCH/tree
mkdir -p "$tree"
tar -C "$SOURCE_DIR" --exclude=./build --exclude=./.git --exclude=./bench/data \
    --exclude=./bench/results -cf - . | tar -C "$tree" -xf -

# 1. The folder: a copy of a sibling's, its targets renamed.
cp -r "$tree/modules/md5" "$tree/modules/md5twin"
sed -i -e 's/hashrun_md5_core/hashrun_md5twin_core/g' \
       -e 's/hashrun_add_module(md5 /hashrun_add_module(md5twin /' \
       -e 's/hashrun_module_md5 /hashrun_module_md5twin /' "$tree/modules/md5twin/CMakeLists.txt"
# 2. The row, with only some of the peers a row may name.
"$PYTHON" - "$tree/modules/methods.json" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
row = ('    {"method": "md5twin", "folder": "md5twin", "digest_bytes": 16,\n'
       '     "peers": [{"label": "md5sum", "command": ["md5sum"], "package": "coreutils"}],\n'
       '     "coreutils": "md5sum", "openssl_evp": null, "openssl_speed": null, "hashlib": null,\n'
       '     "tag": "MD5twin", "other_tags": [], "sfv": true,\n'
       '     "known_answers": ["md5twin.txt"], "monte": null,\n'
       '     "man": ["MD5 once more: 128 bits, 32 digits."]}')
at = text.rindex("]")
text = text[:at].rstrip() + ",\n" + row + "\n  " + text[at:]
open(path, "w").write(text)
PY
# 3. The known answers, and the line that says where they come from.
vectors=$tree/tests/vectors
cp "$vectors/md5-rfc-1321.txt" "$vectors/md5twin.txt"
readme_line='| `md5twin.txt` | the RFC 1321 test suite once more | `Len` / `Msg` / `MD` |'
echo "$readme_line" >> "$vectors/README.md"

build=$SCRATCH/build
configure=("$CMAKE" -S "$tree" -B "$build" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release
           "-DCMAKE_CXX_COMPILER=$CXX_COMPILER" "-DCMAKE_CXX_FLAGS=$CXX_FLAGS")
[[ -n $MAKE_PROGRAM ]] && configure+=("-DCMAKE_MAKE_PROGRAM=$MAKE_PROGRAM")
run_logged "$SCRATCH/configure.log" "${configure[@]}"
run_logged "$SCRATCH/build.log" "$CMAKE" --build "$build" -j 2 \
    --target streaming_test method_table_test differential_test hashrun-sum hashrun-check
[[ -f $build/lib/hashrun/XMD5TWIN.DLL ]] || fail "no XMD5TWIN.DLL in the copy's build"
echo "ok: XMD5TWIN.DLL built from its folder and row"

# The list forms of the row: its tag as written, and SFV lists read.
lists=$SCRATCH/lists
mkdir -p "$lists"
printf abc > "$lists/abc"
md5_abc=900150983cd24fb0d6963f7d28e17f72
expect_output() {  # <expected standard output> <command>...: that output, nothing else, status 0
  local expected=$1 out err status=0
  shift
  out=$(cd "$lists" && "$@" 2> "$SCRATCH/stderr") || status=$?
  err=$(cat "$SCRATCH/stderr")
  [[ $status -eq 0 && $out == "$expected" && -z $err ]] ||
    fail "$*: status $status, output '$out', errors '$err'; expected '$expected'"
}
expect_output "MD5twin (abc) = $md5_abc" "$build/bin/hashrun-sum" --tag md5twin abc
(cd "$lists" && "$build/bin/hashrun-sum" --sfv md5twin abc > md5twin.sfv) || fail "hashrun-sum --sfv"
expect_output "abc ${md5_abc^^}" cat md5twin.sfv
expect_output "abc: OK" "$build/bin/hashrun-check" md5twin md5twin.sfv
echo "ok: hashrun-sum --tag writes MD5twin, and hashrun-check reads md5twin's SFV list"

# The table's tests know the new method: each runs and passes, none skips.
expect_ran() {  # <program> <filter>: some tests ran, all passed, none skipped
  local log=$SCRATCH/$1.log
  "$build/bin/$1" --gtest_filter="$2" > "$log" 2>&1 || { cat "$log"; fail "$1 $2"; }
  grep -q "^\[  PASSED  \] [1-9][0-9]* tests\?\.$" "$log" || { cat "$log"; fail "$1 $2: none ran"; }
  ! grep -q "SKIPPED" "$log" || { cat "$log"; fail "$1 $2: skipped"; }
}
expect_ran streaming_test '*md5twin*'
expect_ran differential_test '*md5twin*'
expect_ran method_table_test '*'
echo "ok: the streaming, differential and table tests cover md5twin"

# Without a peer tool the method is still held to files past 4 GiB and to
# many processes at once: the module in process is the oracle there.
"$PYTHON" - "$tree/modules/methods.json" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
before = text
text = text.replace('"peers": [{"label": "md5sum", "command": ["md5sum"], "package": "coreutils"}],\n'
                    '     "coreutils": "md5sum", "openssl_evp": null',
                    '"peers": [],\n     "coreutils": null, "openssl_evp": null')
if text == before:
    sys.exit("the md5twin row has no md5sum peer to take away")
open(path, "w").write(text)
PY
run_logged "$SCRATCH/configure-peerless.log" "${configure[@]}"
run_logged "$SCRATCH/build-peerless.log" "$CMAKE" --build "$build" -j 2 \
    --target concurrency_test large_input_test
expect_ran concurrency_test '*md5twin*'
# (MD5's twin offers no part entries, so the parts' case is not its own.)
expect_ran large_input_test '*md5twin*:-*parts_of_a_file*'
echo "ok: with no peer, the many-process and past-4-GiB tests cover md5twin"

# The READMEs' tables and the manual's list follow the row once the script
# has run.
! "$PYTHON" "$tree/scripts/methods_table.py" --check > "$SCRATCH/check.log" 2>&1 ||
  fail "the README tables were not stale after the new row"
run_logged "$SCRATCH/write.log" "$PYTHON" "$tree/scripts/methods_table.py"
run_logged "$SCRATCH/check.log" "$PYTHON" "$tree/scripts/methods_table.py" --check
grep -q '^| md5twin | XMD5TWIN.DLL | 16 bytes |' "$tree/README.md" || fail "README lacks the md5twin row"
grep -qx '\.BR XMD5TWIN\.DLL \.' "$tree/docs/hashrun.1" || fail "the manual lacks XMD5TWIN.DLL"
echo "ok: scripts/methods_table.py writes the md5twin row into the READMEs and the manual"

expect_failure() {  # <log> <what it must say> <command>...
  local log=$1 said=$2
  shift 2
  ! "$@" > "$log" 2>&1 || { cat "$log"; fail "$* passed, and should have said: $said"; }
  grep -qF "$said" "$log" || { cat "$log"; fail "$* failed without saying: $said"; }
}

# A wrong step that the processor passes over: XXH3's SSE2 accumulation with
# the halves of each lane's input swapped the wrong way.
sse2=$tree/modules/xxh3/xxh3_sse2.cpp
cp "$sse2" "$SCRATCH/xxh3_sse2.cpp"
sed -i 's/_MM_SHUFFLE(1, 0, 3, 2)/_MM_SHUFFLE(0, 1, 3, 2)/' "$sse2"
cmp -s "$sse2" "$SCRATCH/xxh3_sse2.cpp" && fail "xxh3_sse2.cpp has no shuffle to get wrong"
step_targets=(--target xxh3_test differential_test hashrun-module-check)
run_logged "$SCRATCH/build-wrong-step.log" "$CMAKE" --build "$build" -j 2 "${step_targets[@]}"
masked_run=(ctest --test-dir "$build" -R '^module_steps\.no_avx2\.differential_test$'
            --output-on-failure)
chosen=$("$build/bin/hashrun-module-check" "$build/lib/hashrun/XXXH3.DLL" | grep '^INFO step: ')
if [[ $chosen == "INFO step: avx2" || $chosen == "INFO step: avx512" ]]; then
  "$build/bin/differential_test" --gtest_filter='*xxh3*' > "$SCRATCH/wrong-unmasked.log" 2>&1 ||
    { cat "$SCRATCH/wrong-unmasked.log"; fail "the unmasked run took the wrong SSE2 step"; }
  expect_failure "$SCRATCH/wrong-masked.log" "XXXH3.DLL ${chosen#INFO step: } -> sse2" \
      "${masked_run[@]}"
  grep -qF "[  FAILED  ]" "$SCRATCH/wrong-masked.log" ||
    { cat "$SCRATCH/wrong-masked.log"; fail "the run under HASHRUN_CPU=-avx2 failed no test"; }
  echo "ok: the wrong SSE2 step, passed over here, fails the module tests under HASHRUN_CPU=-avx2"
else
  echo "ok (in part): this processor takes XXH3's SSE2 step itself ($chosen)"
fi
expect_failure "$SCRATCH/wrong-step.log" "xxh3_sse2" "$build/bin/xxh3_test"
echo "ok: the block-step test of every declared step fails the wrong SSE2 step"
cp "$SCRATCH/xxh3_sse2.cpp" "$sse2"
run_logged "$SCRATCH/build-right-step.log" "$CMAKE" --build "$build" -j 2 "${step_targets[@]}"
run_logged "$SCRATCH/right-step.log" "$build/bin/xxh3_test"
echo "ok: with the step put right, xxh3_test passes"

# A core whose steps no test walks stops the configuration.
xxh3_test=$tree/tests/xxh3_test.cpp
cp "$xxh3_test" "$SCRATCH/xxh3_test.cpp"
sed -i 's/xxh3_steps_portable, xxh3_block_steps,/xxh3_steps_portable, no_steps,/' "$xxh3_test"
cmp -s "$xxh3_test" "$SCRATCH/xxh3_test.cpp" && fail "xxh3_test.cpp registers no xxh3_block_steps"
expect_failure "$SCRATCH/unwalked.log" \
    "modules/xxh3/CMakeLists.txt declares block steps for hashrun_xxh3_core," \
    "${configure[@]}"
cp "$SCRATCH/xxh3_test.cpp" "$xxh3_test"
run_logged "$SCRATCH/configure-walked.log" "${configure[@]}"
echo "ok: a core whose steps no test walks stops the configuration, naming it"

# Each of the three left out in turn.
mv "$vectors/md5twin.txt" "$SCRATCH/md5twin.txt"
expect_failure "$SCRATCH/no_file.log" "names md5twin.txt, which is not in tests/vectors" \
    "$build/bin/method_table_test"
mv "$SCRATCH/md5twin.txt" "$vectors/md5twin.txt"
grep -vxF "$readme_line" "$vectors/README.md" > "$SCRATCH/README.md"
cp "$SCRATCH/README.md" "$vectors/README.md"
expect_failure "$SCRATCH/no_readme_line.log" \
    "names md5twin.txt, which tests/vectors/README.md does not list" "$build/bin/method_table_test"
echo "ok: without its known-answer file or its README line, method_table_test names md5twin.txt"

mv "$tree/modules/md5twin" "$SCRATCH/md5twin"
expect_failure "$SCRATCH/no_folder.log" "the row of md5twin names the folder modules/md5twin" \
    "${configure[@]}"
mv "$SCRATCH/md5twin" "$tree/modules/md5twin"
"$PYTHON" - "$tree/modules/methods.json" <<'PY'
import json, sys
path = sys.argv[1]
text = open(path).read()
at = text.index(',\n    {"method": "md5twin"')
end = text.index("}", text.index('"man": ["MD5 once more', at)) + 1
open(path, "w").write(text[:at] + text[end:])
json.loads(open(path).read())
PY
expect_failure "$SCRATCH/no_row.log" "modules/md5twin builds a module that no row" "${configure[@]}"
echo "ok: without its folder or its row, the configuration names md5twin"
