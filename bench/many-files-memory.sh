#!/usr/bin/env bash
# Peak memory over many files: quorvel-metrics over the first 1,000 and over
# all 10,000 small models, and the rise over 1,000 as a ratio (target: within
# 1.3x). With the Python module built, also quorvel.range_metrics over the
# same lists: its peak above the interpreter's, less the arrays it returns
# (with the objects an array of objects refers to),
# is its own working memory, which should not grow with the files either.
# With the R package installed (R_LIBS may name its library), the same for
# R's range_metrics: the peak of Rscript less that of one that reads the
# list and loads the package, less the data frame. The program also runs with
# --model-summary and --summary: the scenario summary keeps every metric
# value (8 bytes a cell) until the end, so its peak grows with the rows.
#
# Usage: bench/many-files-memory.sh [BUILD_DIR]      (default: build/release)
#
# Environment:
#   QUORVEL_BENCH_PATCHES  patches per model (default 20)
#   QUORVEL_BENCH_YEARS    years per model (default 100: the rows, not the
#                          patches, are what a finished file holds)
#   QUORVEL_BENCH_COUNTS   file counts, the first is the reference (default "1000 10000")
#   QUORVEL_BENCH_JOBS     --jobs (default 2)
#   QUORVEL_BENCH_BEFORE   another quorvel-metrics to run side by side (an older build)
#   QUORVEL_BENCH_DATA     folder of the generated files (default bench/data)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build/release}
patches=${QUORVEL_BENCH_PATCHES:-20}
years=${QUORVEL_BENCH_YEARS:-100}
read -r -a counts <<< "${QUORVEL_BENCH_COUNTS:-1000 10000}"
jobs=${QUORVEL_BENCH_JOBS:-2}
before=${QUORVEL_BENCH_BEFORE:-}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data}
metrics=$build_dir/quorvel-metrics

die() { echo "many-files-memory.sh: $*" >&2; exit 1; }
[[ -x $metrics ]] || die "$metrics not found; build it: cmake --build --preset release"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package time)"
# shellcheck source=models.sh
source "$root/bench/models.sh"

largest=0
for count in "${counts[@]}"; do ((count > largest)) && largest=$count; done
model_dir=$data_dir/many-files-$patches-$years
make_models "$build_dir/quorvel-makemp" "$model_dir" "$largest" "$patches" "$years"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for count in "${counts[@]}"; do
    find "$model_dir/" -name 'm*.mp' | sort | awk -v n="$count" 'NR <= n' > "$work/list-$count"
done

runs=("quorvel-metrics=$metrics" "with both summaries=summaries")
[[ -n $before ]] && runs+=("before=$before")
python_module=$build_dir/python/quorvel
[[ -d $python_module ]] && runs+=("range_metrics (Python)=python")
command -v Rscript > /dev/null && Rscript -e 'quit(status = !requireNamespace("quorvel", quietly = TRUE))' 2> /dev/null &&
    runs+=("range_metrics (R)=R")

echo "models: $patches patches x $years years, --jobs $jobs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %8s %10s %12s %10s %8s\n' run files peak_MB table_MB ratio wall_s
for entry in "${runs[@]}"; do
    name=${entry%%=*}
    program=${entry#*=}
    reference=
    for count in "${counts[@]}"; do
        list=$work/list-$count
        if [[ $program == python ]]; then
            # The rise of the peak over the interpreter with its imports, less
            # the arrays returned: what the call needs for itself.
            read -r peak_kb table_kb wall < <(PYTHONPATH=$build_dir/python /usr/bin/python3 - "$list" "$jobs" <<'EOF'
import resource, sys, time
import numpy, quorvel
files = open(sys.argv[1]).read().split()
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.monotonic()
table = quorvel.range_metrics(files, jobs=int(sys.argv[2]), as_frame=False)
wall = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
# An array of objects holds pointers; the objects (the file names, the
# labels) are the table's too, each counted once.
objects = {id(o): sys.getsizeof(o) for v in table.values() if v.dtype == object for o in v}
size = (sum(v.nbytes for v in table.values()) + sum(objects.values())) // 1024
print(peak - base - size, size, f"{wall:.2f}")
EOF
            )
        elif [[ $program == R ]]; then
            script="f <- readLines('$list'); library(quorvel)"
            alone_kb=$(/usr/bin/time -f '%M' Rscript -e "$script" 2>&1 >/dev/null | tail -n 1)
            start=$(date +%s%N)
            read -r total_kb table_kb < <(/usr/bin/time -f '%M' Rscript -e "$script
                x <- range_metrics(f, jobs = $jobs)
                cat(0, sum(sapply(x, function(column) as.numeric(object.size(column)))) %/% 1024, '\n')" 2>&1 |
                awk 'NR == 1 { table = $2 } END { print $1, table }')
            wall=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
            peak_kb=$((total_kb - alone_kb - table_kb))
        else
            run_program=$program
            extra=()
            if [[ $program == summaries ]]; then
                run_program=$metrics
                extra=(--model-summary "$work/m.csv" --summary "$work/s.csv")
            fi
            start=$(date +%s%N)
            peak_kb=$(/usr/bin/time -f '%M' "$run_program" --jobs "$jobs" --files-from "$list" "${extra[@]}" 2>&1 >/dev/null | tail -n 1)
            wall=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
            table_kb=0
        fi
        [[ -z $reference ]] && reference=$peak_kb
        awk -v run="$name" -v files="$count" -v kb="$peak_kb" -v table="$table_kb" -v ref="$reference" -v wall="$wall" \
            'BEGIN { printf "%-24s %8d %10.1f %12.1f %10.2f %8s\n", run, files, kb / 1024, table / 1024, kb / ref, wall }'
    done
done
