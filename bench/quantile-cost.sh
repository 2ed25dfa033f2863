#!/usr/bin/env bash
# What the occupied extent, weighted median and quantile columns add to the
# time of a quorvel-metrics table: the program of BUILD_DIR against the one
# built from the commit before those columns (or BASE_REF), on the same
# generated models, timed with hyperfine. The base is built from `git
# archive` into build/quantile-base-SHA (only its quorvel-metrics target),
# so the two differ by nothing but the columns; the script checks that the
# columns both tables share are the same bytes. It prints the medians of
# wall and CPU (user + system) time of alternating runs, with the table
# written to standard output (discarded) and to a file (--output, flushed to
# disk), and the instructions both execute on 100 models (valgrind).
#
# Usage: bench/quantile-cost.sh [BUILD_DIR [BASE_REF]]   (default: build/release)
#
# Environment:
#   QUORVEL_BENCH_FILES    number of generated models (default 2000)
#   QUORVEL_BENCH_PATCHES  patches per model (default 263)
#   QUORVEL_BENCH_YEARS    years per model (default 100)
#   QUORVEL_BENCH_JOBS     --jobs of both programs (default 1: one core
#                          each, which other work on the machine disturbs least)
#   QUORVEL_BENCH_RUNS     runs of each program and way of writing (default 10)
#   QUORVEL_BENCH_DATA     folder of the models (default bench/data/quantile-cost)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "${1:-$root/build/release}" && pwd)
files=${QUORVEL_BENCH_FILES:-2000}
patches=${QUORVEL_BENCH_PATCHES:-263}
years=${QUORVEL_BENCH_YEARS:-100}
jobs=${QUORVEL_BENCH_JOBS:-1}
runs=${QUORVEL_BENCH_RUNS:-10}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data/quantile-cost}
metrics=$build_dir/quorvel-metrics
makemp=$build_dir/quorvel-makemp

die() { echo "quantile-cost.sh: $*" >&2; exit 1; }
command -v hyperfine > /dev/null || die "hyperfine not found (Debian package hyperfine)"
[[ -x $metrics && -x $makemp ]] || die "build $build_dir first: cmake --build $build_dir --target quorvel-metrics quorvel-makemp"

# The base: the parent of the commit that brought --quantiles in.
if [[ -n ${2:-} ]]; then
  base_ref=$2
else
  added=$(git -C "$root" log --reverse --format=%H -S'"--quantiles"' -- src/metrics/TMetricsCommandLine.cpp src/metricscli/TMetricsCommandLine.cpp | head -1)
  [[ -n $added ]] || die "no commit adds --quantiles yet; give BASE_REF"
  base_ref=$added^
fi
base_sha=$(git -C "$root" rev-parse --short=12 "$base_ref^{commit}")
base_dir=$root/build/quantile-base-$base_sha
base_metrics=$base_dir/build/quorvel-metrics
if [[ ! -x $base_metrics ]]; then
  rm -rf "$base_dir"
  mkdir -p "$base_dir/src"
  git -C "$root" archive "$base_sha" | tar -x -C "$base_dir/src"
  cmake -S "$base_dir/src" -B "$base_dir/build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_BUILD_PYTHON=OFF > "$base_dir/configure.log"
  cmake --build "$base_dir/build" --target quorvel-metrics -j 2 > "$base_dir/build.log"
fi

# The files are reused while the generator options match.
source "$root/bench/models.sh"
make_models "$makemp" "$data_dir" "$files" "$patches" "$years"
ls "$data_dir"/*.mp > "$data_dir/files.txt"
cat "$data_dir"/*.mp > /dev/null # warm the page cache

# The shared columns must be the same bytes: the base table against the
# new one cut down to the base's header.
"$base_metrics" --jobs "$jobs" --files-from "$data_dir/files.txt" --output "$data_dir/base.csv"
"$metrics" --jobs "$jobs" --files-from "$data_dir/files.txt" --output "$data_dir/new.csv"
awk -F, 'NR == FNR { if (FNR == 1) for (i = 1; i <= NF; i++) want[i] = $i; next }
         FNR == 1 { for (i = 1; i <= NF; i++) at[$i] = i }
         { line = $(at[want[1]]); for (i = 2; i in want; i++) line = line "," $(at[want[i]]); print line }' \
  "$data_dir/base.csv" "$data_dir/new.csv" | cmp -s - "$data_dir/base.csv" ||
  die "the columns both tables share differ"
echo "files=$files patches=$patches years=$years jobs=$jobs runs=$runs base=$base_sha" \
  "columns: base $(head -1 "$data_dir/base.csv" | tr , '\n' | wc -l), new $(head -1 "$data_dir/new.csv" | tr , '\n' | wc -l)" \
  "table_MB: base $(($(stat -c %s "$data_dir/base.csv") / 1000000)), new $(($(stat -c %s "$data_dir/new.csv") / 1000000))"

# Other work on the machine comes and goes, so base and new alternate run by
# run (hyperfine times each run), the first of a pair changing every round.
# Two ways of writing the table: to standard output (hyperfine sends it to
# /dev/null), and with --output to a file, which is flushed to disk.
rm -f "$data_dir"/round-*.json
for ((round = 1; round <= runs; round++)); do
  for sink in stdout file; do
    base_cmd="$base_metrics --jobs $jobs --files-from $data_dir/files.txt"
    new_cmd="$metrics --jobs $jobs --files-from $data_dir/files.txt"
    if [[ $sink == file ]]; then
      base_cmd+=" --output $data_dir/base.csv"
      new_cmd+=" --output $data_dir/new.csv"
    fi
    pair=(-n "base $sink" "$base_cmd" -n "new $sink" "$new_cmd")
    ((round % 2)) || pair=("${pair[@]:3:3}" "${pair[@]:0:3}")
    hyperfine -N --runs 1 --style none --export-json "$data_dir/round-$round-$sink.json" "${pair[@]}" > /dev/null
  done
done

python3 - "$data_dir" <<'EOF'
import glob, json, statistics, sys
runs = {}
for path in sorted(glob.glob(sys.argv[1] + "/round-*.json")):
    for r in json.load(open(path))["results"]:
        runs.setdefault(r["command"], []).append((r["times"][0], r["user"] + r["system"]))
print(f"{'sink':7} {'time':5} {'base_s':>8} {'new_s':>8} {'added':>8}   (medians of {len(runs['base stdout'])} runs each)")
for sink in ("stdout", "file"):
    base, new = runs[f"base {sink}"], runs[f"new {sink}"]
    for what, i in (("wall", 0), ("cpu", 1)):
        b = statistics.median(r[i] for r in base)
        n = statistics.median(r[i] for r in new)
        print(f"{sink:7} {what:5} {b:8.3f} {n:8.3f} {100 * (n - b) / b:+7.2f}%")
EOF

# Instructions, which other work on the machine does not change, on the
# first 100 models.
if command -v valgrind > /dev/null; then
  head -100 "$data_dir/files.txt" > "$data_dir/files-100.txt"
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --jobs 1 --files-from "$data_dir/files-100.txt" \
      2>&1 > /dev/null | sed -n 's/.*Collected : //p'
  }
  base_ir=$(count "$base_metrics")
  new_ir=$(count "$metrics")
  awk -v b="$base_ir" -v n="$new_ir" \
    'BEGIN { printf "instructions (callgrind, 100 models): base %.0f, new %.0f, added %+.2f%%\n", b, n, 100 * (n - b) / b }'
fi
