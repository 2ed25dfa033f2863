#!/usr/bin/env bash
# Times the windowed smoothers (moving average and median) end to end, in
# quorvel-metrics and Quorvel, against a floor: the same run with
# exponential smoothing, which costs O(1) a year whatever its window, so that
# the difference is what the window costs. With a second build folder (for
# example a build of an earlier commit) each command runs there too, side by
# side, and the outputs are compared byte for byte.
#
#   bench/smoothing.sh [BUILD_DIR] [BEFORE_BUILD_DIR]
#
# Models (quorvel-makemp, into QUORVEL_BENCH_DATA, default bench/data):
#   p1y10k   1 patch, 10,000 years: its shifts are exact sums (grid values)
#   p1y100k  1 patch, 100,000 years (measured in blocks by quorvel-metrics)
#   p4y30k   4 patches, 30,000 years: fractional shifts, the plain sums
# A run longer than QUORVEL_BENCH_TIMEOUT seconds (default 300) is cut and
# shown as ">N"; QUORVEL_BENCH_ONLY (a model name) runs that model's cases
# only. Needs /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
before="${2:-}"
data="${QUORVEL_BENCH_DATA:-$root/bench/data}"
limit="${QUORVEL_BENCH_TIMEOUT:-300}"
mkdir -p "$data"

make_model() { # NAME PATCHES YEARS
  local file="$data/$1.mp"
  local params="--patches $2 --years $3 --seed 1"
  if [[ ! -f "$file" || "$(cat "$file.params" 2>/dev/null)" != "$params" ]]; then
    # shellcheck disable=SC2086
    "$build/quorvel-makemp" $params --output "$file"
    echo "$params" >"$file.params"
  fi
}
make_model p1y10k 1 10000
make_model p1y100k 1 100000
make_model p4y30k 4 30000

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# Prints the seconds one command takes, the least of QUORVEL_BENCH_RUNS
# runs (default 3; one only for a run over 10 s), or ">limit" when cut; its
# output goes to $out/$2.
runs="${QUORVEL_BENCH_RUNS:-3}"
run() { # BUILD TAG PROGRAM ARGS...
  local dir="$1" tag="$2" program="$3" best="" t
  shift 3
  for ((r = 0; r < runs; ++r)); do
    if ! timeout "$limit" /usr/bin/time -f "%e" -o "$out/$tag.time" "$dir/$program" "$@" >"$out/$tag.out" 2>/dev/null; then
      echo ">$limit"
      return
    fi
    t=$(cat "$out/$tag.time")
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
    fi
    awk -v a="$t" 'BEGIN { exit !(a > 10) }' && break
  done
  echo "$best"
}

printf '%-8s %-16s %-22s %10s %10s %10s %s\n' model program smoothing floor_s after_s before_s same
case_() { # MODEL PROGRAM SMOOTHING (sma:W or median:W)
  [[ -z "${QUORVEL_BENCH_ONLY:-}" || "$1" == "$QUORVEL_BENCH_ONLY" ]] || return 0
  local model="$data/$1.mp" program="$2" smoothing="$3" args floor_args
  local window="${smoothing#*:}" kind="${smoothing%%:*}"
  if [[ "$program" == Quorvel ]]; then
    args=("$model" 0 X , 0 0 "$kind" "$window")
    floor_args=("$model" 0 X , 0 0 exp "$window")
  else
    args=(--smooth "$smoothing" "$model")
    floor_args=(--smooth "exp:$window" "$model")
  fi
  local floor after previous="-" same="-"
  floor=$(run "$build" floor "$program" "${floor_args[@]}")
  after=$(run "$build" after "$program" "${args[@]}")
  if [[ -n "$before" ]]; then
    previous=$(run "$before" before "$program" "${args[@]}")
    if [[ "$previous" == ">"* || "$after" == ">"* ]]; then
      same="-"
    elif cmp -s "$out/after.out" "$out/before.out"; then
      same=yes
    else
      same=NO
    fi
  fi
  printf '%-8s %-16s %-22s %10s %10s %10s %s\n' "$1" "$program" "$smoothing" "$floor" "$after" "$previous" "$same"
}

case_ p1y10k quorvel-metrics median:101
case_ p1y10k quorvel-metrics median:1001
case_ p1y10k quorvel-metrics median:2001
case_ p1y100k quorvel-metrics sma:50001
case_ p1y100k Quorvel sma:50001
case_ p4y30k quorvel-metrics median:101
case_ p4y30k quorvel-metrics median:1001
case_ p4y30k quorvel-metrics sma:101
case_ p4y30k quorvel-metrics sma:1001
case_ p4y30k quorvel-metrics sma:10001
case_ p4y30k Quorvel sma:1001
case_ p4y30k Quorvel sma:10001
