#!/usr/bin/env bash
# Builds the R package's source tarball, quorvel_VERSION.tar.gz, with the
# library's C++ sources and the example model copied in (r/prepare.sh), so
# that it installs the usual way anywhere:
#   R CMD INSTALL quorvel_*.tar.gz          (MAKEFLAGS=-j2 compiles on two cores)
# Usage: bash r/build-tarball.sh [OUTPUT_DIR]   (default: the current folder)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)"
bash "$here/prepare.sh"
cd "$out"
R CMD build --no-manual "$here/quorvel"
ls "$out"/quorvel_*.tar.gz
