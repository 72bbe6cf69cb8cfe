#!/usr/bin/env bash
# The steps a module may take under a HASHRUN_CPU mask, whatever the
# processor: the real module files' choice, as hashrun-module-check's step
# line names it, must be one of them. A masked feature takes with it every
# step that needs it or a feature that depends on it.
#
#   step_choices.sh <hashrun-module-check> <module folder> <test module folder>
#
# EMULATOR, blank-separated, starts the build's programs in a cross build.
set -u
check=$1 modules=$2 test_modules=$3
read -r -a emulator <<< "${EMULATOR-}"
status=0
fail() { echo "FAIL: $*"; status=1; }

step() {  # <mask> <module file>: the step the check names
  local line
  line=$(HASHRUN_CPU=$1 "${emulator[@]}" "$check" "$2" | grep '^INFO step: ')
  echo "${line#INFO step: }"
}

# mask|module file|the steps it may then take
while IFS='|' read -r mask module allowed; do
  got=$(step "$mask" "$modules/$module")
  if [[ " $allowed " == *" $got "* ]]; then
    echo "ok: HASHRUN_CPU=$mask $module: $got"
  else
    fail "HASHRUN_CPU=$mask $module: step '$got', expected one of: $allowed"
  fi
done <<'CASES'
-vpclmulqdq|XCRC32C.DLL|portable sse42
-avx|XCRC32C.DLL|portable sse42
-avx512f|XCRC32C.DLL|portable sse42
-pclmul|XCRC32C.DLL|portable
-sse42|XCRC32C.DLL|portable
-pclmul|XCRC32.DLL|portable
-sse2|XCRC32.DLL|portable
-avx512f|XBLAKE3.DLL|portable sse41 avx2
-avx2|XBLAKE3.DLL|portable sse41
-avx|XBLAKE3.DLL|portable sse41
-sse41|XBLAKE3.DLL|portable avx2 avx512
-ssse3|XBLAKE3.DLL|portable avx2 avx512
-avx512f|XXXH3.DLL|portable sse2 avx2
-avx2|XXXH128.DLL|portable sse2
-sse2|XXXH3.DLL|portable
-avx512vl|XBLAKE2B.DLL|portable avx2
-avx2|XBLAKE2B.DLL|portable
-avx512bw|XBLAKE2B.DLL|portable avx2 avx512vl
-avx|XBLAKE2S.DLL|portable sse41
-avx512f|XBLAKE2S.DLL|portable sse41 avx
-avx2|XBLAKE2S.DLL|portable sse41 avx
-sha|XSHA1.DLL|portable armv8
-sse41|XSHA256.DLL|portable armv8
-ssse3|XSHA224.DLL|portable armv8
-avx2|XSHA512.DLL|portable armv8
-bmi2|XSHA384.DLL|portable armv8
-arm_sha2|XSHA512.DLL|portable avx2
-arm_sha2|XSHA256.DLL|portable shani
-arm_sha1|XSHA1.DLL|portable shani
-bmi2|XSHA3-25.DLL|portable avx512
-avx512vl|XSHAKE12.DLL|portable bmi2
-bmi1|XSM3.DLL|portable
-bmi1|XRIPEMD1.DLL|portable
-avx512f,-bmi2|XSHA3-51.DLL|portable
CASES

# Every module of this build takes its portable step with every feature
# masked, and so with the dependants of SSE2 and the BMI and Arm features.
before=$status
for module in "$modules"/*.DLL; do
  for mask in portable -all -sse2,-bmi1,-bmi2,-arm_sha1,-arm_sha2; do
    got=$(step "$mask" "$module")
    [[ $got == portable ]] || fail "HASHRUN_CPU=$mask ${module##*/}: step '$got', not portable"
  done
done
[[ $status -ne $before ]] || echo "ok: every module takes its portable step with every feature masked"

# A module this build does not make gets no step line.
out=$("${emulator[@]}" "$check" "$test_modules/XSTRCAT.DLL")
! grep -q '^INFO step' <<< "$out" || fail "XSTRCAT.DLL has a step line:"$'\n'"$out"
exit $status
