#!/usr/bin/env bash
# The per-file cost: many small models against the time it takes merely to
# read them. Prints three ratios, each measured in one run on the same files
# with a warm page cache:
#   1. quorvel-metrics --jobs 2 over 2,000 files of 263 patches x 100 years,
#      against cat over the same files (target: within 2x)
#   2. Quorvel on one such file against wc -l on it, process start included,
#      over many runs (target: within 2x)
#   3. Quorvel on the 920 MB file of e2e.sh (30,000 patches x 1,000 years)
#      against wc -l on it (target: within 3.5x, aim 2.5x; bench/large-file.sh
#      sets it against a floor program too)
#
# Usage: bench/small-files.sh [BUILD_DIR]      (default: build/release)
#
# Environment:
#   QUORVEL_BENCH_FILES   number of small files (default 2000)
#   QUORVEL_BENCH_RUNS    runs of each command in ratio 1 and 3 (default 5)
#   QUORVEL_BENCH_REPEAT  runs of each command per sample in ratio 2 (default 200)
#   QUORVEL_BENCH_LARGE   0 skips ratio 3 and the 920 MB file (default 1)
#   QUORVEL_BENCH_DATA    folder of the generated files (default bench/data)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build/release}
count=${QUORVEL_BENCH_FILES:-2000}
runs=${QUORVEL_BENCH_RUNS:-5}
repeat=${QUORVEL_BENCH_REPEAT:-200}
large=${QUORVEL_BENCH_LARGE:-1}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data}
quorvel=$build_dir/Quorvel
metrics=$build_dir/quorvel-metrics
makemp=$build_dir/quorvel-makemp

die() { echo "small-files.sh: $*" >&2; exit 1; }
for program in "$quorvel" "$metrics" "$makemp"; do
    [[ -x $program ]] || die "$program not found; build it: cmake --build --preset release"
done

# Median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# Wall seconds of one run of a command, its output discarded.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    echo "$(((end - start) / 1000))e-6"
}
# The generator's own bytes identify the files it wrote.
generator_id=$(sha1sum "$makemp" | cut -d' ' -f1)
generate() { # file patches years seed
    local params="$generator_id --patches $2 --years $3 --seed $4"
    [[ -f $1 && -f $1.params && $(cat "$1.params") == "$params" ]] && return
    rm -f "$1.params"
    "$makemp" --patches "$2" --years "$3" --seed "$4" --output "$1"
    echo "$params" > "$1.params"
}

small_dir=$data_dir/small-files
mkdir -p "$small_dir"
files=()
for ((i = 1; i <= count; i++)); do
    files+=("$small_dir/m$i.mp")
    generate "$small_dir/m$i.mp" 263 100 "$i"
done
one=${files[0]}
big=$data_dir/p30000-t1000-s1.mp
((large)) && generate "$big" 30000 1000 1

printf '# small-files benchmark, %s; host %s, %s cores\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(uname -srm)" "$(nproc)"
printf '# load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

cat "${files[@]}" > /dev/null # warm the page cache
: > "$small_dir/cat.times"
: > "$small_dir/metrics.times"
for ((run = 0; run < runs; run++)); do
    seconds cat "${files[@]}" >> "$small_dir/cat.times"
    seconds "$metrics" --jobs 2 "${files[@]}" >> "$small_dir/metrics.times"
done
cat_s=$(median < "$small_dir/cat.times")
metrics_s=$(median < "$small_dir/metrics.times")

# One small file: many runs in a row make one sample, so that the clock's
# resolution and the shell's own cost stay small against the runs.
loop() {
    local i
    for ((i = 0; i < repeat; i++)); do "$@" > /dev/null; done
}
: > "$small_dir/wc.times"
: > "$small_dir/quorvel.times"
for ((run = 0; run < runs; run++)); do
    seconds loop wc -l "$one" >> "$small_dir/wc.times"
    seconds loop "$quorvel" "$one" 2000 X , >> "$small_dir/quorvel.times"
done
wc_one_s=$(median < "$small_dir/wc.times")
quorvel_one_s=$(median < "$small_dir/quorvel.times")

if ((large)); then
    cat "$big" > /dev/null
    : > "$small_dir/wc-big.times"
    : > "$small_dir/quorvel-big.times"
    for ((run = 0; run < runs; run++)); do
        seconds wc -l "$big" >> "$small_dir/wc-big.times"
        seconds "$quorvel" "$big" 2000 X , >> "$small_dir/quorvel-big.times"
    done
    wc_big_s=$(median < "$small_dir/wc-big.times")
    quorvel_big_s=$(median < "$small_dir/quorvel-big.times")
fi
printf '# load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

mb=$(du -cm "${files[@]}" | tail -n 1 | cut -f1)
printf '%-58s %10s %10s %7s %7s\n' ratio ours_s floor_s ratio target
awk -v ours="$metrics_s" -v floor="$cat_s" -v n="$count" -v mb="$mb" 'BEGIN {
    printf "%-58s %10.3f %10.3f %7.2f %7s\n", "1 quorvel-metrics --jobs 2 / cat, " n " files (" mb " MB)", ours, floor, ours / floor, "2" }'
awk -v ours="$quorvel_one_s" -v floor="$wc_one_s" -v n="$repeat" 'BEGIN {
    printf "%-58s %10.5f %10.5f %7.2f %7s\n", "2 Quorvel / wc -l, one file, per run of " n, ours / n, floor / n, ours / floor, "2" }'
if ((large)); then
    awk -v ours="$quorvel_big_s" -v floor="$wc_big_s" 'BEGIN {
        printf "%-58s %10.3f %10.3f %7.2f %7s\n", "3 Quorvel / wc -l, 920 MB file", ours, floor, ours / floor, "3.5 (2.5)" }'
fi
