#!/usr/bin/env bash
# Anyone can rebuild the same packages: the source is built a second time,
# from another and deeper folder, in another time zone, under another umask,
# locale, home folder and job count, and each .deb must equal, byte for
# byte, the one the debian_package test built beside it. On a difference,
# diffoscope shows where (its report is kept in the scratch folder).
#
# Settings come from the environment (see CMakeLists.txt beside this file);
# FIRST is the debian_package test's scratch folder.
set -euo pipefail
: "${SOURCE_DIR:?}" "${SCRATCH:?}" "${FIRST:?}" "${VERSION:?}"

for tool in dpkg-buildpackage dh fakeroot; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh --test installs it)"
    exit 77
  fi
done
fail() { echo "FAIL: $*"; exit 1; }
arch=$(dpkg --print-architecture)
shopt -s nullglob
first=("$FIRST"/*_"${VERSION}"_"$arch".deb)
((${#first[@]} > 0)) || { echo "SKIP: no packages in $FIRST (the debian_package test builds them)"; exit 77; }

rm -rf "$SCRATCH"
src=$SCRATCH/another/build-path/hashrun-$VERSION
mkdir -p "$src"
tar -C "$SOURCE_DIR" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
# The first build ran in UTC under umask 022 in C.UTF-8, with this many
# jobs less one (debian_package.sh).
jobs=$(nproc)
((jobs > 6)) && jobs=6
(
  cd "$src"
  umask 0002
  export TZ=Pacific/Kiritimati LC_ALL=C LANG=C HOME=$SCRATCH/home DEB_BUILD_OPTIONS=nocheck
  dpkg-buildpackage -us -uc -b -j"$((jobs + 1))"
) > "$SCRATCH/build.log" 2>&1 || { tail -50 "$SCRATCH/build.log"; fail "dpkg-buildpackage"; }

status=0
for deb in "${first[@]}"; do
  name=${deb##*/}
  second=$SCRATCH/another/build-path/$name
  [[ -f $second ]] || fail "the second build made no $name"
  if cmp -s "$deb" "$second"; then
    echo "ok: $name is the same in both builds"
    continue
  fi
  status=1
  echo "FAIL: $name differs between the two builds"
  if command -v diffoscope > /dev/null; then
    diffoscope --text "$SCRATCH/$name.diffoscope.txt" "$deb" "$second" > /dev/null 2>&1 || true
    head -60 "$SCRATCH/$name.diffoscope.txt"
  else
    echo "note: diffoscope is not installed; it would show where they differ"
  fi
done
exit $status
