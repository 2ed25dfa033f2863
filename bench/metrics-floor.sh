#!/usr/bin/env bash
# quorvel-metrics against its floor: a program that only reads the same
# files and converts every population value with std::from_chars
# (bench/metrics-floor.cpp), both on two threads over 2,000 models of
# 263 patches x 100 years. Prints the ratios of their wall and CPU times
# (user + system), of the medians and of the fastest of runs that take
# turns over the same files, and the start-up cost of
# quorvel-metrics against Quorvel on one small model.
#
# Usage: bench/metrics-floor.sh [BUILD_DIR]      (default: build/release)
#
# Environment:
#   QUORVEL_BENCH_FILES    number of models (default 2000)
#   QUORVEL_BENCH_JOBS     threads of both programs (default 2)
#   QUORVEL_BENCH_RUNS     runs of each program (default 7)
#   QUORVEL_BENCH_REPEAT   starts per sample of the start-up cost (default 200)
#   QUORVEL_BENCH_DATA     folder of the models (default bench/data/metrics-floor)
#   QUORVEL_BENCH_BEFORE   another quorvel-metrics (an earlier build) that takes
#                          its turn in the same runs, with its own ratios
#   CXX                    compiler of the floor (default g++)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build/release}
count=${QUORVEL_BENCH_FILES:-2000}
jobs=${QUORVEL_BENCH_JOBS:-2}
runs=${QUORVEL_BENCH_RUNS:-7}
repeat=${QUORVEL_BENCH_REPEAT:-200}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data/metrics-floor}
metrics=$build_dir/quorvel-metrics
quorvel=$build_dir/Quorvel
makemp=$build_dir/quorvel-makemp
floor=$build_dir/metrics-floor
before=${QUORVEL_BENCH_BEFORE:-}

die() { echo "metrics-floor.sh: $*" >&2; exit 1; }
for program in "$metrics" "$quorvel" "$makemp"; do
  [[ -x $program ]] || die "$program not found; build it: cmake --build --preset release"
done
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package time)"
[[ -z $before || -x $before ]] || die "QUORVEL_BENCH_BEFORE=$before is not a program"

# The floor is built as the release build builds the programs.
if [[ ! -x $floor || $root/bench/metrics-floor.cpp -nt $floor ]]; then
  "${CXX:-g++}" -std=c++20 -O3 -DNDEBUG -pthread -Wall -Wextra -Wpedantic -Wshadow \
    "$root/bench/metrics-floor.cpp" -o "$floor"
fi

source "$root/bench/models.sh"
make_models "$makemp" "$data_dir" "$count" 263 100
mapfile -t inputs < <(ls "$data_dir"/*.mp)
cat "${inputs[@]}" > /dev/null # warm the page cache

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# "wall cpu" of one run of a command, its output discarded.
measure() {
  /usr/bin/time -o "$data_dir/time.out" -f '%e %U %S' "$@" > /dev/null || die "failed: $*"
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$data_dir/time.out"
}

printf '# metrics-floor benchmark, %s; %s cores; files=%s jobs=%s runs=%s\n' \
  "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(nproc)" "${#inputs[@]}" "$jobs" "$runs"
printf '# load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
"$floor" --jobs "$jobs" "${inputs[@]}" | sed 's/^/# floor: /'

: > "$data_dir/floor.times"
: > "$data_dir/metrics.times"
: > "$data_dir/before.times"
if [[ -n $before ]]; then
  cmp -s <("$before" --jobs "$jobs" "${inputs[@]:0:50}") <("$metrics" --jobs "$jobs" "${inputs[@]:0:50}") ||
    die "$before writes another table than $metrics"
fi
# The programs take turns, the first of a pair changing every run, so that a
# busy spell of the machine falls on both alike.
for ((run = 0; run < runs; run++)); do
  if ((run % 2 == 0)); then
    measure "$floor" --jobs "$jobs" "${inputs[@]}" >> "$data_dir/floor.times"
    measure "$metrics" --jobs "$jobs" "${inputs[@]}" >> "$data_dir/metrics.times"
    [[ -z $before ]] || measure "$before" --jobs "$jobs" "${inputs[@]}" >> "$data_dir/before.times"
  else
    [[ -z $before ]] || measure "$before" --jobs "$jobs" "${inputs[@]}" >> "$data_dir/before.times"
    measure "$metrics" --jobs "$jobs" "${inputs[@]}" >> "$data_dir/metrics.times"
    measure "$floor" --jobs "$jobs" "${inputs[@]}" >> "$data_dir/floor.times"
  fi
done

# Start-up: CPU of many starts on one model, less that of as many starts of
# /bin/true (the loop's own cost).
one=${inputs[0]}
loop_cpu() {
  /usr/bin/time -o "$data_dir/time.out" -f '%U %S' \
    bash -c 'for ((i = 0; i < $1; i++)); do "${@:2}" > /dev/null; done' loop "$repeat" "$@" || die "failed: $*"
  awk '{printf "%.3f\n", $1 + $2}' "$data_dir/time.out"
}
: > "$data_dir/start-true.times"
: > "$data_dir/start-quorvel.times"
: > "$data_dir/start-metrics.times"
for ((run = 0; run < 3; run++)); do
  loop_cpu /bin/true >> "$data_dir/start-true.times"
  loop_cpu "$quorvel" "$one" 2000 X , >> "$data_dir/start-quorvel.times"
  loop_cpu "$metrics" "$one" >> "$data_dir/start-metrics.times"
done
printf '# load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

least() { sort -g | head -n 1; }
floor_wall=$(cut -d' ' -f1 "$data_dir/floor.times" | median)
floor_cpu=$(cut -d' ' -f2 "$data_dir/floor.times" | median)
metrics_wall=$(cut -d' ' -f1 "$data_dir/metrics.times" | median)
metrics_cpu=$(cut -d' ' -f2 "$data_dir/metrics.times" | median)
floor_wall_min=$(cut -d' ' -f1 "$data_dir/floor.times" | least)
floor_cpu_min=$(cut -d' ' -f2 "$data_dir/floor.times" | least)
metrics_wall_min=$(cut -d' ' -f1 "$data_dir/metrics.times" | least)
metrics_cpu_min=$(cut -d' ' -f2 "$data_dir/metrics.times" | least)
true_cpu=$(median < "$data_dir/start-true.times")
quorvel_cpu=$(median < "$data_dir/start-quorvel.times")
start_cpu=$(median < "$data_dir/start-metrics.times")

printf '%-52s %10s %10s %7s %7s\n' ratio ours_s floor_s ratio target
line() { # label ours floor target
  awk -v l="$1" -v o="$2" -v f="$3" -v t="$4" 'BEGIN { printf "%-52s %10.3f %10.3f %7.2f %7s\n", l, o, f, o / f, t }'
}
line "wall: quorvel-metrics / floor, --jobs $jobs, medians" "$metrics_wall" "$floor_wall" "2 (1.5)"
line "cpu:  quorvel-metrics / floor, --jobs $jobs, medians" "$metrics_cpu" "$floor_cpu" 2
line "wall: quorvel-metrics / floor, --jobs $jobs, fastest" "$metrics_wall_min" "$floor_wall_min" "2 (1.5)"
line "cpu:  quorvel-metrics / floor, --jobs $jobs, least" "$metrics_cpu_min" "$floor_cpu_min" 2
if [[ -n $before ]]; then
  line "wall: before / floor, --jobs $jobs, medians" "$(cut -d' ' -f1 "$data_dir/before.times" | median)" "$floor_wall" "-"
  line "cpu:  before / floor, --jobs $jobs, medians" "$(cut -d' ' -f2 "$data_dir/before.times" | median)" "$floor_cpu" "-"
  line "wall: before / floor, --jobs $jobs, fastest" "$(cut -d' ' -f1 "$data_dir/before.times" | least)" "$floor_wall_min" "-"
  line "cpu:  before / floor, --jobs $jobs, least" "$(cut -d' ' -f2 "$data_dir/before.times" | least)" "$floor_cpu_min" "-"
fi
awk -v m="$start_cpu" -v q="$quorvel_cpu" -v t="$true_cpu" -v r="$repeat" 'BEGIN {
  printf "%-52s %10.5f %10.5f %7.2f %7s\n", "start: quorvel-metrics / Quorvel cpu, one model, per run", (m - t) / r, (q - t) / r, (m - t) / (q - t), "-" }'
