#!/usr/bin/env bash
# The worked examples in the module author's guide are the tested examples
# themselves: every file shown under a "#### `folder/name`" heading is that
# file of examples/folder, byte for byte, and every file of every example is
# shown.
#
#   guide_example.sh <guide> <examples folder>
set -u
guide=$1 examples=$2
shown=$(mktemp -d)
trap 'rm -rf "$shown"' EXIT

# The first fenced block after each heading is written out under its name.
awk -v out="$shown" '
  /^#### `[^`]+`$/ { name = substr($0, 7, length($0) - 7); want = 1; next }
  want && /^```/ {
    want = 0; file = out "/" name; system("mkdir -p \"$(dirname \"" file "\")\"")
    printf "" > file; inside = 1; next
  }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print >> file }
' "$guide"

status=0
for file in "$examples"/*/*; do
  [[ -f $file ]] || continue  # a build folder of somebody's
  name=${file#"$examples"/}
  if [[ ! -f $shown/$name ]]; then
    echo "FAIL: the guide does not show $name"
    status=1
  elif ! diff -u "$file" "$shown/$name"; then
    echo "FAIL: the guide's $name differs from the example's (diff above)"
    status=1
  fi
done
for file in "$shown"/*/*; do
  name=${file#"$shown"/}
  [[ -f $examples/$name ]] || { echo "FAIL: the guide shows $name, not in the examples"; status=1; }
done
[[ $status -eq 0 ]] && echo "ok: the guide shows the examples' $(find "$examples" -mindepth 2 -maxdepth 2 -type f | wc -l) files as they are"
exit $status
