#!/usr/bin/env bash
# Builds the R package's source tarball and runs R CMD check on it, with the
# tests that compare with the command-line tools of a CMake build.
# Usage: bash r/check.sh [BUILD_DIR]   (default build/release, built already)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$root/build/release}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bash "$root/r/prepare.sh"
# The help pages and NAMESPACE are roxygen's output of the R sources: made
# again in a copy, they must not differ.
cp -r "$root/r/quorvel" "$work/roxygen"
(cd "$work/roxygen" && Rscript -e 'roxygen2::roxygenise(load_code = "source")' >/dev/null 2>&1)
if ! diff -r "$root/r/quorvel/man" "$work/roxygen/man" || ! diff "$root/r/quorvel/NAMESPACE" "$work/roxygen/NAMESPACE"; then
  echo "r/check.sh: r/quorvel/man or NAMESPACE is not what roxygen2 makes of R/: run roxygen2::roxygenise(load_code = \"source\") in r/quorvel" >&2
  exit 1
fi
# R's default flags carry -g, whose debug information alone takes the
# installed library past the size R CMD check notes; warnings are on to
# show any in the package's own code.
printf 'CXX20FLAGS = -O2 -Wall -Wextra -Wpedantic -Wno-cast-function-type\n' > "$work/Makevars"
# The install of R CMD check compiles on two cores.
export MAKEFLAGS="${MAKEFLAGS:--j2}"
cd "$work"
R CMD build "$root/r/quorvel"
status=0
QUORVEL_BIN_DIR="$build_dir" R_MAKEVARS_USER="$work/Makevars" _R_CHECK_FORCE_SUGGESTS_=true \
  R CMD check --no-manual quorvel_*.tar.gz || status=$?
if ((status != 0)) || grep -qE '^Status: .*(NOTE|WARNING|ERROR)' quorvel.Rcheck/00check.log; then
  cat quorvel.Rcheck/00check.log
  [[ -f quorvel.Rcheck/00install.out ]] && tail -n 30 quorvel.Rcheck/00install.out
  [[ -f quorvel.Rcheck/tests/testthat.Rout.fail ]] && cat quorvel.Rcheck/tests/testthat.Rout.fail
  echo "r/check.sh: R CMD check did not pass cleanly" >&2
  exit 1
fi
# The testthat summary, so that the log shows what ran.
grep -E '^\[ FAIL' quorvel.Rcheck/tests/testthat.Rout | tail -1
# The README's R example, with the package R CMD check installed.
R_LIBS="$work/quorvel.Rcheck" /usr/bin/python3 "$root/tests/docs/readme-examples.py" r "$root"
