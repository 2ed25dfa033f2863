#!/usr/bin/env bash
# Peak memory and wall time of quorvel-metrics over a study, against the
# same models as plain files side by side: a study of scenarios base and warm
# (half the models each, replicates 1, 2, ...), read as a folder with
# --label and --baseline-scenario base (each warm model compared with base's
# model of its replicate), for two model counts. The study's own memory (the
# labels, and the centroids of every baseline model, each read once) grows
# with the models a little; the ratio of the peaks shows how much.
#
# Usage: bench/study-memory.sh [BUILD_DIR]      (default: build/release)
#
# Environment:
#   QUORVEL_BENCH_PATCHES  patches per model (default 20)
#   QUORVEL_BENCH_YEARS    years per model (default 100)
#   QUORVEL_BENCH_COUNTS   model counts, the first is the reference (default "1000 4000")
#   QUORVEL_BENCH_DISTINCT distinct generated models the study links to (default 200)
#   QUORVEL_BENCH_JOBS     --jobs (default 2)
#   QUORVEL_BENCH_DATA     folder of the generated files (default bench/data)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build/release}
patches=${QUORVEL_BENCH_PATCHES:-20}
years=${QUORVEL_BENCH_YEARS:-100}
read -r -a counts <<< "${QUORVEL_BENCH_COUNTS:-1000 4000}"
distinct=${QUORVEL_BENCH_DISTINCT:-200}
jobs=${QUORVEL_BENCH_JOBS:-2}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data}
metrics=$build_dir/quorvel-metrics

die() { echo "study-memory.sh: $*" >&2; exit 1; }
[[ -x $metrics ]] || die "$metrics not found; build it: cmake --build --preset release"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package time)"
# shellcheck source=models.sh
source "$root/bench/models.sh"

model_dir=$data_dir/study-$patches-$years
make_models "$build_dir/quorvel-makemp" "$model_dir" "$distinct" "$patches" "$years"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "models: $patches patches x $years years, --jobs $jobs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-30s %8s %10s %10s %8s\n' run files peak_MB ratio wall_s
declare -A reference
for count in "${counts[@]}"; do
    # The study: links to the distinct models, so that many files cost no disk.
    study=$work/study-$count/runs
    for scenario in base warm; do mkdir -p "$study/$scenario"; done
    for ((i = 1; i <= count / 2; i++)); do
        for scenario in base warm; do
            seed=$(( (i * 2 + ${#scenario}) % distinct + 1 ))
            ln -s "$model_dir/m$(printf '%05d' "$seed").mp" "$study/$scenario/rep$i.mp"
        done
    done
    find "$study/" -name '*.mp' | sort > "$work/list-$count"
    for run in plain study; do
        if [[ $run == plain ]]; then
            args=(--files-from "$work/list-$count")
        else
            args=("$study" --label 'runs/{scenario}/rep{replicate}.mp' --baseline-scenario base)
        fi
        start=$(date +%s%N)
        peak_kb=$(/usr/bin/time -f '%M' "$metrics" --jobs "$jobs" "${args[@]}" 2>&1 >/dev/null | tail -n 1)
        wall=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
        [[ -z ${reference[$run]:-} ]] && reference[$run]=$peak_kb
        awk -v run="$run" -v files="$count" -v kb="$peak_kb" -v ref="${reference[$run]}" -v wall="$wall" \
            'BEGIN { printf "%-30s %8d %10.1f %10.2f %8s\n", run, files, kb / 1024, kb / ref, wall }'
    done
done
