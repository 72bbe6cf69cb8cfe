#!/usr/bin/env bash
# Modules with one fault each, and files that are no module: the line that
# hashrun-module-check must print for each, and its exit status; and its
# command line, which follows the coreutils conventions.
#
#   faulty_modules.sh <hashrun-module-check> <test module folder> <manual page>
set -u
check=$1 modules=$2 page=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Files that hashrun refuses to load: none may hang the check or fill memory.
mkdir "$scratch/XD.DLL"
mkfifo "$scratch/XFIFO.DLL"
# A sound module in a folder that anyone may write to.
mkdir -m 0777 "$scratch/open"
cp "$modules/XSTRCAT.DLL" "$scratch/open/"
# A module cut short: the loader would fault mapping it.
head -c 4096 "$modules/XSTRCAT.DLL" > "$scratch/XCUT.DLL"

# path|exit status|a line the check must print
while IFS='|' read -r module want_rc line; do
  module=${module//MODULES/$modules} module=${module//SCRATCH/$scratch}
  line=${line//MODULES/$modules} line=${line//SCRATCH/$scratch}
  out=$(timeout 60 "$check" --time-limit=1 "$module")
  rc=$?
  [[ $rc -eq $want_rc ]] || fail "$module: exit $rc, expected $want_rc"
  if grep -qxF -- "$line" <<< "$out"; then
    echo "ok: $module: $line"
  else
    fail "$module: no line '$line' in:"$'\n'"$out"
  fi
done <<'CASES'
MODULES/XNOUPD.DLL|1|FAIL exports DIGESTINIT, DIGESTUPDATE and DIGESTRESULT and nothing else: missing DIGESTUPDATE
MODULES/XDATAUPD.DLL|1|FAIL DIGESTUPDATE is a function: it is a data object; calling it would jump into data
MODULES/XNOJOIN.DLL|1|FAIL exports all three optional entries DIGESTPARTSIZE, DIGESTPART and DIGESTJOIN: missing DIGESTJOIN; hashrun uses none of the optional entries without all three
MODULES/XNOJOIN.DLL|1|PASS DIGESTINIT starts afresh
MODULES/XBADJOIN.DLL|1|FAIL parts joined in order give the text of the whole message (49 splits, parts of 1, 1000, 1024, 5000, 65536, 300000, 1048576 bytes): 200 parts of 1 byte, 200 to a join, then 1 byte: gave 000000B8, expected 00006312
MODULES/XBADJOIN.DLL|1|PASS DIGESTPART on 4 threads at once gives the states it gives alone
MODULES/XLOWER.DLL|1|FAIL text: upper-case hexadecimal digits: the text cbf29ce484222325 has lower-case digits
MODULES/XTRAILER.DLL|1|FAIL text: nothing written after the NUL: byte 20 of the buffer, 4 after the NUL, was written
MODULES/XNORESET.DLL|1|FAIL DIGESTINIT starts afresh: the empty message after others gave D6B79E5FA82DE845, expected CBF29CE484222325
MODULES/XJUNK.DLL|1|FAIL loads: MODULES/XJUNK.DLL: file too short
MODULES/XUNDEF.DLL|1|FAIL loads: MODULES/XUNDEF.DLL: undefined symbol: helper
MODULES/XONLOAD.DLL|1|FAIL loads: the module's initialiser ended the process with exit status 0
MODULES/XRESEXIT.DLL|1|FAIL the empty message twice in a row gives one text: DIGESTRESULT ended the process with exit status 0
MODULES/XOVERRUN.DLL|1|FAIL the empty message twice in a row gives one text: DIGESTRESULT went past the end of the 4096-byte text buffer
MODULES/XABORT.DLL|1|FAIL 1000 bytes byte by byte give the text of 1000 bytes whole: DIGESTUPDATE was killed by SIGABRT (Aborted)
MODULES/XHANG.DLL|1|FAIL 1000 bytes byte by byte give the text of 1000 bytes whole: DIGESTUPDATE did not return within 1 second
MODULES/XSEGV.DLL|1|FAIL 1000 bytes split at every offset give the text of 1000 bytes whole: DIGESTUPDATE was killed by SIGSEGV (Segmentation fault)
MODULES/XSEGV.DLL|1|PASS zero-length updates change nothing
MODULES/XSEGV.DLL|1|FAIL text: upper-case hexadecimal digits: the text cbf29ce484222325 has lower-case digits
MODULES/XFORK.DLL|1|FAIL leaves no process behind: DIGESTINIT started a process that was still there when it returned
MODULES/XFORKRET.DLL|1|FAIL leaves no process behind: DIGESTINIT started a process that was still there when it returned
MODULES/XSTDOUT.DLL|1|FAIL writes nothing to standard output: DIGESTRESULT wrote 1009 lines to it, the first: DIGESTRESULT of XSTDOUT.DLL
MODULES/XCHDIR.DLL|1|FAIL leaves the working folder where it was: DIGESTINIT changed it to /
MODULES/XSTRCAT.DLL|0|PASS leaves no process behind
SCRATCH/XD.DLL|1|FAIL loads: SCRATCH/XD.DLL is a directory, not a regular file
SCRATCH/XFIFO.DLL|1|FAIL loads: SCRATCH/XFIFO.DLL is a FIFO, not a regular file
/dev/zero|1|FAIL loads: /dev/zero is a character device, not a regular file
MODULES/XPASTNUL.DLL|0|PASS text: nothing written after the NUL
MODULES/XSTRCAT.DLL|0|PASS the empty message twice in a row gives one text
MODULES/XANON.DLL|0|WARN recorded name (soname) xanon: none recorded; hashrun loads the module all the same (-Wl,-soname,xanon records it)
SCRATCH/XCUT.DLL|1|FAIL loads: a loadable segment lies past the end of the file (hashrun refuses it: Exec format error)
SCRATCH/open/XSTRCAT.DLL|0|WARN hashrun trusts the file where it lies: SCRATCH/open may be written by anyone, so hashrun refuses to load it from there (Permission denied)
CASES

# The lines decided before the module ended the process are all out, the
# line naming its end follows them, and the checks after it run in a new
# process: each of them ends it again, and each says so.
out=$("$check" "$modules/XRESEXIT.DLL")
grep -qx "PASS recorded name (soname) xresexit" <<< "$out" &&
  [[ $(grep -c "^FAIL .*: DIGESTRESULT ended the process with exit status 0$" <<< "$out") -eq 5 ]] &&
  grep -qx "PASS text: nothing written after the NUL" <<< "$out" ||
  fail "XRESEXIT.DLL: lost lines, or no verdicts after its end:"$'\n'"$out"

# A process that the module starts ends with the check: it does not hold
# the report open, and it is gone when the check is. Output to a file, so
# that a survivor cannot keep the test waiting.
XFORK_PID_FILE=$scratch/fork.pid "$check" "$modules/XFORK.DLL" > "$scratch/fork.out"
pid=$(cat "$scratch/fork.pid")
if kill -0 "$pid" 2> /dev/null; then
  fail "XFORK.DLL: its process $pid outlived the check"
  kill "$pid"
fi
# A copy of the checking process that comes back from the module's fork
# does not go on checking: no line comes twice.
out=$("$check" "$modules/XFORKRET.DLL")
twice=$(sort <<< "$out" | uniq -d)
[[ -z $twice ]] || fail "XFORKRET.DLL: lines written twice: $twice"
# What the module prints never reaches the report.
out=$("$check" "$modules/XSTDOUT.DLL")
! grep -qx "DIGESTRESULT of XSTDOUT.DLL" <<< "$out" || fail "XSTDOUT.DLL: its output is in the report"

# The known answers are read once: a pipe serves.
printf 'Len = 0\nMsg = 00\nMD = CBF29CE484222325\n' > "$scratch/fnv1a.rsp"
out=$("$check" "$modules/XSTRCAT.DLL" <(cat "$scratch/fnv1a.rsp"))
rc=$?
[[ $rc -eq 0 ]] && grep -qx "PASS known answers of /dev/fd/[0-9]* (1 of 1)" <<< "$out" ||
  fail "known answers from a pipe: exit $rc:"$'\n'"$out"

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
try="Try 'hashrun-module-check --help' for more information."
expect "--help" 0 "Usage: hashrun-module-check [OPTION]... MODULE_FILE [KNOWN_ANSWERS]" "" --help
expect "--version" 0 "hashrun-module-check (hashrun) $("$check" --version | sed -n '1s/.* //p')" "" --version
expect "no operand" 2 "" "hashrun-module-check: missing operand"$'\n'"$try"
expect "three operands" 2 "" "hashrun-module-check: extra operand 'c'"$'\n'"$try" a b c
expect "unknown long option" 2 "" "hashrun-module-check: unrecognized option '--bogus'"$'\n'"$try" --bogus
expect "unknown short option" 2 "" "hashrun-module-check: invalid option -- 'x'"$'\n'"$try" -x
expect "missing known-answer file" 2 "" \
  "hashrun-module-check: $scratch/none: No such file or directory" "$modules/XLOWER.DLL" "$scratch/none"
expect "known answers with no line end" 2 "" \
  "hashrun-module-check: /dev/zero: line 1: longer than 16 MiB" "$modules/XLOWER.DLL" /dev/zero
# Long options as getopt_long takes them: abbreviated, with their value
# joined or apart.
expect "abbreviated --help" 0 "Usage: hashrun-module-check [OPTION]... MODULE_FILE [KNOWN_ANSWERS]" "" --he
expect "abbreviated --time-limit" 0 "PASS file name XSTRCAT.DLL follows the module name rule" "" \
  --time 5 "$modules/XSTRCAT.DLL"
expect "--help with a value" 2 "" "hashrun-module-check: option '--help' doesn't allow an argument"$'\n'"$try" --help=x
expect "--time-limit without a value" 2 "" \
  "hashrun-module-check: option '--time-limit' requires an argument"$'\n'"$try" --time-limit
expect "a time limit of 0" 2 "" "hashrun-module-check: invalid time limit: '0'"$'\n'"$try" --time-limit=0 x

# --help fits 80 columns and ends with the report and home-page lines;
# --version carries the copyright and the licence, as in coreutils.
help=$("$check" --help)
long=$(awk 'length > 80' <<< "$help")
[[ -z $long ]] || fail "--help lines past 80 columns: $long"
[[ $(tail -2 <<< "$help") == "Report bugs to: "*$'\n'"hashrun home page: <"*">" ]] ||
  fail "--help does not end with the report and home-page lines"
version=$("$check" --version)
[[ $(sed -n 2p <<< "$version") == "Copyright (C) "* && $(sed -n 3p <<< "$version") == "License "* ]] ||
  fail "--version lacks the copyright or the licence line: $version"
# The manual's NAME line, with man's indent of 7 columns, fits 80.
name_line=$(sed -n '/^\.SH NAME/{n;s/\\-/-/g;p;}' "$page")
(( ${#name_line} + 7 <= 80 )) || fail "the NAME line of $page is too long: $name_line"
# After --, a name that starts with a hyphen is a module file.
cp "$modules/XLOWER.DLL" "$scratch/-XLOWER.DLL"
out=$(cd "$scratch" && "$check" -- -XLOWER.DLL)
grep -qx "PASS loads" <<< "$out" || fail "-- -XLOWER.DLL did not load the file: $out"
exit $status
