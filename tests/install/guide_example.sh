#!/usr/bin/env bash
# The worked example in the module author's guide is the tested example
# itself: every file shown under a "#### `name`" heading is that file of the
# example folder, byte for byte, and every file of the example is shown.
#
#   guide_example.sh <guide> <example folder>
set -u
guide=$1 example=$2
shown=$(mktemp -d)
trap 'rm -rf "$shown"' EXIT

# The first fenced block after each heading is written out under its name.
awk -v out="$shown" '
  /^#### `[^`]+`$/ { name = substr($0, 7, length($0) - 7); want = 1; next }
  want && /^```/ { want = 0; file = out "/" name; printf "" > file; inside = 1; next }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print >> file }
' "$guide"

status=0
for file in "$example"/*; do
  [[ -f $file ]] || continue  # a build folder of somebody's
  name=${file##*/}
  if [[ ! -f $shown/$name ]]; then
    echo "FAIL: the guide does not show $name"
    status=1
  elif ! diff -u "$file" "$shown/$name"; then
    echo "FAIL: the guide's $name differs from the example's (diff above)"
    status=1
  fi
done
for file in "$shown"/*; do
  [[ -f $example/${file##*/} ]] || { echo "FAIL: the guide shows ${file##*/}, not in the example"; status=1; }
done
[[ $status -eq 0 ]] && echo "ok: the guide shows the example's $(find "$example" -maxdepth 1 -type f | wc -l) files as they are"
exit $status
