#!/usr/bin/env bash
# What --summary and --model-summary add to a run over many small models:
# quorvel-metrics --jobs 2 over 2,000 files of 263 patches x 100 years, with
# and without both summaries (written to files, as a user would), the runs
# interleaved so that load on the machine touches both alike. Prints the
# median wall time and the peak memory of each and their ratio (target: the
# summaries add under 10 % of time), and their CPU time (user + system).
#
# Usage: bench/summary-cost.sh [BUILD_DIR]      (default: build/release)
#
# Environment:
#   QUORVEL_BENCH_FILES    number of files (default 2000)
#   QUORVEL_BENCH_PATCHES  patches per model (default 263)
#   QUORVEL_BENCH_YEARS    years per model (default 100)
#   QUORVEL_BENCH_RUNS     runs of each command (default 9)
#   QUORVEL_BENCH_DATA     folder of the generated files (default bench/data)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build/release}
count=${QUORVEL_BENCH_FILES:-2000}
patches=${QUORVEL_BENCH_PATCHES:-263}
years=${QUORVEL_BENCH_YEARS:-100}
runs=${QUORVEL_BENCH_RUNS:-9}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data}
metrics=$build_dir/quorvel-metrics

die() { echo "summary-cost.sh: $*" >&2; exit 1; }
[[ -x $metrics ]] || die "$metrics not found; build it: cmake --build --preset release"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package time)"
# shellcheck source=models.sh
source "$root/bench/models.sh"

model_dir=$data_dir/many-files-$patches-$years
make_models "$build_dir/quorvel-makemp" "$model_dir" "$count" "$patches" "$years"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$model_dir/" -name 'm*.mp' | sort | awk -v n="$count" 'NR <= n' > "$work/list"
cat $(cat "$work/list") > /dev/null # warm the page cache

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# Wall seconds, peak KB and CPU seconds (user + system) of one run, on one
# line. CPU time is the steadier figure on a loaded machine.
measure() {
    local start end peak user system
    start=$(date +%s%N)
    read -r peak user system < <(/usr/bin/time -f '%M %U %S' "$@" 2>&1 > /dev/null | tail -n 1)
    end=$(date +%s%N)
    echo "$(((end - start) / 1000))e-6 $peak $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')"
}

printf '# summary-cost benchmark, %s; %s files of %s patches x %s years, %s runs; host %s, %s cores\n' \
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$count" "$patches" "$years" "$runs" "$(uname -srm)" "$(nproc)"
printf '# load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/plain"
: > "$work/summaries"
for ((run = 0; run < runs; run++)); do
    measure "$metrics" --jobs 2 --files-from "$work/list" --output "$work/t.csv" >> "$work/plain"
    measure "$metrics" --jobs 2 --files-from "$work/list" --output "$work/t.csv" \
        --model-summary "$work/m.csv" --summary "$work/s.csv" >> "$work/summaries"
done
printf '# load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
plain_s=$(cut -d' ' -f1 "$work/plain" | median)
summaries_s=$(cut -d' ' -f1 "$work/summaries" | median)
plain_kb=$(cut -d' ' -f2 "$work/plain" | median)
summaries_kb=$(cut -d' ' -f2 "$work/summaries" | median)
plain_cpu=$(cut -d' ' -f3 "$work/plain" | median)
summaries_cpu=$(cut -d' ' -f3 "$work/summaries" | median)
printf '%-44s %10s %10s %10s\n' run wall_s cpu_s peak_MB
awk -v s="$plain_s" -v c="$plain_cpu" -v kb="$plain_kb" \
    'BEGIN { printf "%-44s %10.3f %10.3f %10.1f\n", "table only", s, c, kb / 1024 }'
awk -v s="$summaries_s" -v c="$summaries_cpu" -v kb="$summaries_kb" \
    'BEGIN { printf "%-44s %10.3f %10.3f %10.1f\n", "table, --model-summary and --summary", s, c, kb / 1024 }'
awk -v a="$summaries_s" -v b="$plain_s" -v ca="$summaries_cpu" -v cb="$plain_cpu" \
    'BEGIN { printf "wall time ratio %.3f (target below 1.10), CPU time ratio %.3f\n", a / b, ca / cb }'
