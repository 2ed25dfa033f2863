#!/usr/bin/env bash
# Peak memory of quorvel-metrics (and of Quorvel, for scale) on long models
# of few patches, where the per-year cost of the table dominates: 2 patches
# over 1,000,000 years hold 16 MB of populations. Prints the peak resident
# size, its ratio to the populations' own size and the bytes per year.
#
# Usage: bench/metrics-memory.sh [BUILD_DIR] [YEARS...]   (default build/release 1000000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
shift || true
years_list=("${@:-1000000}")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

patches=2
printf '%-10s %-8s %-34s %10s %10s %12s %8s %6s\n' years patches run data_MB peak_MB peak/data B/year status
for years in "${years_list[@]}"; do
  "$build/quorvel-makemp" --patches "$patches" --years "$years" --seed 3 --output "$work/long.mp"
  gzip -1 -c "$work/long.mp" > "$work/long.mp.gz"
  data_mb=$(awk -v v=$((patches * years)) 'BEGIN { printf "%.1f", v * 8 / 1e6 }')
  for run in "Quorvel" "quorvel-metrics --jobs 1" "quorvel-metrics --jobs 2 (file, .gz)"; do
    case $run in
      Quorvel) command=("$build/Quorvel" "$work/long.mp" 0 X ,) ;;
      "quorvel-metrics --jobs 1") command=("$build/quorvel-metrics" --jobs 1 "$work/long.mp") ;;
      *) command=("$build/quorvel-metrics" --jobs 2 "$work/long.mp" "$work/long.mp.gz") ;;
    esac
    status=0
    peak_kb=$(/usr/bin/time -f '%M' "${command[@]}" 2>&1 >/dev/null | tail -n 1) || status=$?
    awk -v years="$years" -v patches="$patches" -v run="$run" -v data="$data_mb" -v kb="$peak_kb" -v status="$status" \
      'BEGIN { printf "%-10s %-8s %-34s %10.1f %10.1f %12.1f %8.0f %6s\n", years, patches, run, data, kb / 1024,
               kb * 1024 / (data * 1e6), kb * 1024 / years, status }'
  done
done
