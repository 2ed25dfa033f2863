#!/usr/bin/env bash
# One large model: Quorvel on the 920 MB file of e2e.sh (30,000 patches x
# 1,000 years) against `wc -l` and against a floor program that reads the
# file and converts the first word of every line with std::from_chars, on 1
# and on 2 threads, and on 2 threads with a loop over the digits of plain
# decimals (bench/parse-floor.cpp, nothing else). With
# QUORVEL_BENCH_BASE, another Quorvel (an earlier build) runs beside it.
# All commands run in turn, QUORVEL_BENCH_RUNS rounds, with a warm page
# cache, so that a slow spell of the shared machine falls on all of them.
#
# Prints per command: wall time (min and median) and its ratio to wc -l's
# (min to min, median to median), CPU time (user, and system min to max),
# peak resident memory and page faults (minor; major ones would mean the
# file was not cached). Target for Quorvel: median within 3.5x wc -l (aim
# 2.5x), with system time no larger than reading the file costs.
#
# Usage: bench/large-file.sh [BUILD_DIR]      (default: build/release)
#
# Environment:
#   QUORVEL_BENCH_RUNS  rounds (default 5)
#   QUORVEL_BENCH_DATA  folder of the generated file (default bench/data)
#   QUORVEL_BENCH_BASE  a Quorvel binary to time beside BUILD_DIR/Quorvel
#   QUORVEL_BENCH_ARGS  Quorvel's arguments after the file (default "2000 X ,")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build/release}
runs=${QUORVEL_BENCH_RUNS:-5}
data_dir=${QUORVEL_BENCH_DATA:-$root/bench/data}
base=${QUORVEL_BENCH_BASE:-}
read -r -a args <<< "${QUORVEL_BENCH_ARGS:-2000 X ,}"
quorvel=$build_dir/Quorvel
makemp=$build_dir/quorvel-makemp

die() { echo "large-file.sh: $*" >&2; exit 1; }
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package 'time')"
for program in "$quorvel" "$makemp"; do
    [[ -x $program ]] || die "$program not found; build it: cmake --build --preset release"
done
[[ -z $base || -x $base ]] || die "QUORVEL_BENCH_BASE=$base is not a program"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "QUORVEL_BENCH_RUNS must be a positive integer"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${CXX:-c++} -O2 -std=c++20 -pthread "$root/bench/parse-floor.cpp" -o "$work/parse-floor" ||
    die "cannot build bench/parse-floor.cpp"

# The same file as e2e.sh and small-files.sh, reused while the generator
# is the same.
mkdir -p "$data_dir"
file=$data_dir/p30000-t1000-s1.mp
params="$(sha1sum "$makemp" | cut -d' ' -f1) --patches 30000 --years 1000 --seed 1"
if [[ ! -f $file || ! -f $file.params || $(cat "$file.params") != "$params" ]]; then
    echo "# generating $file" >&2
    rm -f "$file.params"
    "$makemp" --patches 30000 --years 1000 --seed 1 --output "$file"
    echo "$params" > "$file.params"
fi

names=("wc -l" "floor, 1 thread" "floor, 2 threads" "floor, 2, digits" "Quorvel")
commands=("wc -l $file" "$work/parse-floor $file 1" "$work/parse-floor $file 2" "$work/parse-floor $file 2 digits"
    "$quorvel $file ${args[*]}")
# Both ways of converting must give the same values.
[[ $("$work/parse-floor" "$file" 2) == $("$work/parse-floor" "$file" 2 digits) ]] ||
    die "the two floors convert differently"
if [[ -n $base ]]; then
    names+=("Quorvel (base)")
    commands+=("$base $file ${args[*]}")
    "$base" "$file" "${args[@]}" > "$work/base.out"
    "$quorvel" "$file" "${args[@]}" > "$work/new.out"
    cmp -s "$work/base.out" "$work/new.out" || die "the two Quorvel programs write different reports"
fi

printf '# large-file benchmark, %s; host %s, %s cores; %s rounds, interleaved\n' \
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(uname -srm)" "$(nproc)" "$runs"
printf '# file %s (%s bytes); Quorvel arguments: %s\n' "$file" "$(stat -c %s "$file")" "${args[*]}"
printf '# load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
cat "$file" > /dev/null # warm the page cache
for ((run = 0; run < runs; run++)); do
    for i in "${!commands[@]}"; do
        # wall user system peak_KB minor major
        read -r -a command <<< "${commands[$i]}"
        /usr/bin/time -f '%e %U %S %M %R %F' -o "$work/time" "${command[@]}" > /dev/null 2> "$work/err" ||
            { cat "$work/err" >&2; die "failed: ${commands[$i]}"; }
        tail -n 1 "$work/time" >> "$work/c$i"
    done
done
printf '# load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

# Column $2 of file $1: min, median, max.
stats() {
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print v[1], m, v[NR] }'
}
read -r wc_min wc_med _ < <(stats "$work/c0" 1)
printf '%-18s %7s %7s %6s %6s %7s %13s %8s %9s %6s\n' command min_s med_s x_wc x_wc_med user_s sys_s peak_MB minor_flt major
for i in "${!commands[@]}"; do
    read -r min med _ < <(stats "$work/c$i" 1)
    read -r _ user _ < <(stats "$work/c$i" 2)
    read -r sys_min _ sys_max < <(stats "$work/c$i" 3)
    read -r _ _ peak < <(stats "$work/c$i" 4)
    read -r _ minor _ < <(stats "$work/c$i" 5)
    read -r _ _ major < <(stats "$work/c$i" 6)
    awk -v n="${names[$i]}" -v min="$min" -v med="$med" -v wmin="$wc_min" -v wmed="$wc_med" -v user="$user" \
        -v smin="$sys_min" -v smax="$sys_max" -v peak="$peak" -v minor="$minor" -v major="$major" 'BEGIN {
        printf "%-18s %7.3f %7.3f %6.2f %6.2f %7.2f %6.2f-%-6.2f %8.1f %9d %6d\n", n, min, med,
            (wmin > 0 ? min / wmin : 0), (wmed > 0 ? med / wmed : 0), user, smin, smax, peak * 1024 / 1e6, minor, major }'
done
