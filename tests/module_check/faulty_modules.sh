#!/usr/bin/env bash
# Each test-only module with one fault: hashrun-module-check ends with
# status 1 and prints the FAIL line that names the fault; and its command
# line follows the coreutils conventions.
#
#   faulty_modules.sh <hashrun-module-check> <test module folder> <vectors folder>
set -u
check=$1 modules=$2 vectors=$3
status=0
fail() { echo "FAIL: $*"; status=1; }

# module|the line its check must print
while IFS='|' read -r module line; do
  out=$("$check" "$modules/$module")
  rc=$?
  [[ $rc -eq 1 ]] || fail "$module: exit $rc, expected 1"
  line=${line//MODULES/$modules}
  if grep -qxF -- "$line" <<< "$out"; then
    echo "ok: $module: $line"
  else
    fail "$module: no line '$line' in:"$'\n'"$out"
  fi
done <<'CASES'
XNOUPD.DLL|FAIL exports DIGESTINIT, DIGESTUPDATE and DIGESTRESULT and nothing else: missing DIGESTUPDATE
XDATAUPD.DLL|FAIL DIGESTUPDATE is a function: it is a data object; calling it would jump into data
XLOWER.DLL|FAIL text: upper-case hexadecimal digits: the text cbf29ce484222325 has lower-case digits
XPASTNUL.DLL|FAIL text: nothing written after the NUL: byte 17 of the buffer, 1 after the NUL, was written
XNORESET.DLL|FAIL DIGESTINIT starts afresh: the empty message after others gave D6B79E5FA82DE845, expected CBF29CE484222325
XJUNK.DLL|FAIL loads: MODULES/XJUNK.DLL: file too short
XUNDEF.DLL|FAIL loads: MODULES/XUNDEF.DLL: undefined symbol: helper
CASES

# The command line: arguments, stdout, stderr, exit status.
expect() {  # <description> <status> <stdout's first line> <stderr> <argument>...
  local what=$1 want_rc=$2 want_out=$3 want_err=$4
  shift 4
  local out err rc
  out=$("$check" "$@" 2> "$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
  if [[ $rc -ne $want_rc || ${out%%$'\n'*} != "$want_out" || $err != "$want_err" ]]; then
    fail "$what: exit $rc, stdout '${out%%$'\n'*}', stderr '$err'"
  else
    echo "ok: $what"
  fi
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
try="Try 'hashrun-module-check --help' for more information."
expect "--help" 0 "Usage: hashrun-module-check [OPTION]... MODULE_FILE [KNOWN_ANSWERS]" "" --help
expect "--version" 0 "hashrun-module-check (hashrun) $("$check" --version | sed -n '1s/.* //p')" "" --version
expect "no operand" 2 "" "hashrun-module-check: missing operand"$'\n'"$try"
expect "three operands" 2 "" "hashrun-module-check: extra operand 'c'"$'\n'"$try" a b c
expect "unknown long option" 2 "" "hashrun-module-check: unrecognized option '--bogus'"$'\n'"$try" --bogus
expect "unknown short option" 2 "" "hashrun-module-check: invalid option -- 'x'"$'\n'"$try" -x
expect "missing known-answer file" 2 "" \
  "hashrun-module-check: $scratch/none: No such file or directory" "$modules/XLOWER.DLL" "$scratch/none"
# After --, a name that starts with a hyphen is a module file.
cp "$modules/XLOWER.DLL" "$scratch/-XLOWER.DLL"
out=$(cd "$scratch" && "$check" -- -XLOWER.DLL)
grep -qx "PASS loads" <<< "$out" || fail "-- -XLOWER.DLL did not load the file: $out"
exit $status
