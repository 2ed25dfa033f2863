#!/usr/bin/env bash
# Fills the R package with what it builds from the rest of the repository,
# so that the library's C++ sources stay the one copy of the code:
#   quorvel/src/lib/      the library sources named in quorvel/src/Makevars
#                         (LIBRARY), with the headers they and the package's
#                         own C++ files include
#   quorvel/inst/extdata/ the example model of examples/ and the study of
#                         examples/study/ (the vignette's)
#   quorvel/tests/testthat/binding-cases.csv
#                         the calls both bindings' tests run, from tests/bindings/
# All are git-ignored and rewritten by every run.
# Usage: bash r/prepare.sh && R CMD INSTALL r/quorvel
set -euo pipefail
shopt -s nullglob
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
pkg="$here/quorvel"

rm -rf "$pkg/src/lib" "$pkg/inst/extdata"
mkdir -p "$pkg/src/lib" "$pkg/inst/extdata"

# The objects of the library part, e.g. lib/model/TPoint.o.
objects=$(grep -o 'lib/[A-Za-z0-9_]*/[A-Za-z0-9_]*\.o' "$pkg/src/Makevars" | sort -u)
[[ -n "$objects" ]] || { echo "prepare.sh: no lib/ objects in $pkg/src/Makevars" >&2; exit 1; }

copy() { # copy SUBDIR/FILE from the repository's src/ into src/lib/
  mkdir -p "$pkg/src/lib/$(dirname "$1")"
  cp "$root/src/$1" "$pkg/src/lib/$1"
}

queue=()
for object in $objects; do
  source="${object#lib/}"
  source="${source%.o}.cpp"
  [[ -f "$root/src/$source" ]] || { echo "prepare.sh: $object: no src/$source" >&2; exit 1; }
  copy "$source"
  queue+=("$root/src/$source")
done
queue+=("$pkg"/src/*.cpp "$pkg"/src/*.h)

# Every header reached by quoted includes, transitively.
declare -A copied=()
while ((${#queue[@]})); do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r header; do
    [[ -f "$root/src/$header" && -z "${copied[$header]:-}" ]] || continue
    copied[$header]=1
    copy "$header"
    queue+=("$root/src/$header")
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

cp "$root/examples/example.mp" "$pkg/inst/extdata/example.mp"
# The example study of the vignette: its table and models.
mkdir -p "$pkg/inst/extdata/study"
cp "$root/examples/study/study.csv" "$pkg/inst/extdata/study/"
for scenario in "$root"/examples/study/*/; do
  cp -r "$scenario" "$pkg/inst/extdata/study/"
done
cp "$root/tests/bindings/cases.csv" "$pkg/tests/testthat/binding-cases.csv"
echo "prepare.sh: $(find "$pkg/src/lib" -type f | wc -l) library files in $pkg/src/lib"
