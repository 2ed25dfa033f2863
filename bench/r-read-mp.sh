#!/usr/bin/env bash
# Peak memory of the R package's read_mp() on a large generated model,
# against the size of the matrix it returns and R's own footprint.
#
# Usage: bench/r-read-mp.sh [BUILD_DIR]      (default: build/release)
# Needs the package installed (bash r/prepare.sh && R CMD INSTALL r/quorvel;
# R_LIBS picks another library).
#
# Environment:
#   QUORVEL_BENCH_PATCHES  patches (default 30000)
#   QUORVEL_BENCH_YEARS    years (default 1000)
#   QUORVEL_BENCH_DATA     folder of the generated file (default bench/data/r-read-mp)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build/release}
patches=${QUORVEL_BENCH_PATCHES:-30000}
years=${QUORVEL_BENCH_YEARS:-1000}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data/r-read-mp}
makemp=$build_dir/quorvel-makemp
[[ -x $makemp ]] || { echo "r-read-mp.sh: $makemp not found" >&2; exit 1; }

mkdir -p "$data_dir"
file=$data_dir/model-$patches-$years.mp
[[ -f $file ]] || "$makemp" --patches "$patches" --years "$years" --output "$file"

peak_kb() { /usr/bin/time -f '%M' Rscript -e "$1" 2>&1 >/dev/null | tail -1; }
base=$(peak_kb 'library(quorvel)')
peak=$(peak_kb "library(quorvel); m <- read_mp('$file', statistics = FALSE); stopifnot(identical(dim(m\$populations), c(${patches}L, ${years}L)))")
# The default also returns the sd, min and max matrices of the value lines.
stats=$(peak_kb "library(quorvel); m <- read_mp('$file'); stopifnot(identical(dim(m\$populations_max), c(${patches}L, ${years}L)))")
matrix_kb=$((patches * years * 8 / 1024))
echo "patches=$patches years=$years file_MB=$(($(stat -c %s "$file") / 1000000))"
echo "matrix_kB=$matrix_kb R_alone_peak_kB=$base read_mp_peak_kB=$peak with_statistics_peak_kB=$stats"
awk -v p="$peak" -v b="$base" -v m="$matrix_kb" \
  'BEGIN { printf "peak/matrix=%.2f (peak-R_alone)/matrix=%.2f\n", p / m, (p - b) / m }'
