#!/usr/bin/env bash
# Runs a test program with HASHRUN_CPU set to a mask, when the mask changes
# the step of some module on this processor; skips (exit 77) when it changes
# none, as the unmasked run already covers that. An empty mask runs the
# program unmasked, for an emulator's CPU model.
#
#   run_masked.sh <mask> <hashrun-module-check> <module folder> <program> [<argument>...]
#
# EMULATOR, blank-separated, starts the build's programs in a cross build.
set -u
mask=$1 check=$2 modules=$3
shift 3
read -r -a emulator <<< "${EMULATOR-}"

step() {  # <module file>: the step line of the check's report
  "${emulator[@]}" "$check" "$1" | grep '^INFO step: '
}
if [[ -z $mask ]]; then
  # No mask: the steps the emulator's CPU model makes the modules take.
  steps=""
  for module in "$modules"/*.DLL; do
    line=$(HASHRUN_CPU= step "$module") && steps+=" ${module##*/} ${line#INFO step: },"
  done
  echo "${EMULATOR-}:${steps%,}"
  HASHRUN_CPU= exec "${emulator[@]}" "$@"
fi
changed=""
for module in "$modules"/*.DLL; do
  unmasked=$(HASHRUN_CPU= step "$module") || continue
  masked=$(HASHRUN_CPU=$mask step "$module")
  [[ $masked == "$unmasked" ]] || changed+=" ${module##*/} ${unmasked#INFO step: } -> ${masked#INFO step: },"
done
if [[ -z $changed ]]; then
  echo "SKIP: HASHRUN_CPU=$mask changes no module's step on this processor"
  exit 77
fi
echo "HASHRUN_CPU=$mask:${changed%,}"
HASHRUN_CPU=$mask exec "${emulator[@]}" "$@"
