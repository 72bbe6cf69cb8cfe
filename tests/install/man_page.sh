#!/usr/bin/env bash
# A manual page formats without a single warning and carries the project's
# version; the program's page also lists every method module the build ships.
#
#   man_page.sh <page> <version> <module folder or ""> <groff or ""> <mandoc or "">
set -u
page=$1 version=$2 module_folder=$3 groff=$4 mandoc=$5
status=0

if grep -q "^\.TH [A-Z-]* 1 .* \"hashrun $version\" " "$page"; then
  echo "ok: the page is that of hashrun $version"
else
  echo "FAIL: the .TH line does not name hashrun $version: $(grep '^\.TH' "$page")"
  status=1
fi

if [[ -z $groff ]]; then
  [[ $status -eq 0 ]] || exit $status
  echo "SKIP: groff is not installed (Debian package groff-base)"
  exit 77
fi

# Runs a linter on the page: any output on either stream, or a failing
# exit, is a complaint.
lint() {
  local out rc
  out=$("$@" "$page" 2>&1)
  rc=$?
  if [[ $rc -ne 0 || -n $out ]]; then
    echo "FAIL: $* $page (exit $rc):"
    echo "$out"
    status=1
  else
    echo "ok: $* reports nothing"
  fi
}

# -ww turns on every warning, -z drops the formatted text.
lint "$groff" -ww -z -man

if [[ -n $mandoc ]]; then
  lint "$mandoc" -T lint -W warning
else
  echo "note: mandoc is not installed (Debian package mandoc); its lint was not run"
fi

# A module shipped without a word in the page is a method the user cannot
# learn about.
[[ -n $module_folder ]] || exit $status
shopt -s nullglob
modules=("$module_folder"/*.DLL)
if [[ ${#modules[@]} -eq 0 ]]; then
  echo "FAIL: no modules in $module_folder"
  status=1
fi
# The page writes the hyphen-minus of a name such as XSHA3-25.DLL as \-.
page_text=$(sed 's/\\-/-/g' "$page")
for module in "${modules[@]}"; do
  name=${module##*/}
  if ! grep -qF "$name" <<<"$page_text"; then
    echo "FAIL: the page does not mention the shipped module $name"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "ok: the page names all ${#modules[@]} shipped modules"
exit $status
