#!/usr/bin/env bash
# Writes the bundled example study: three scenarios of generated models
# (a stationary baseline and two whose range drifts at different rates),
# five replicates each, and the study file that lists them.
#
#   tools/make-example-study.sh [MAKEMP [FOLDER]]
#
# MAKEMP defaults to build/release/quorvel-makemp, FOLDER to examples/study.
# Replicate N is seed N in every scenario: the same landscape (patch
# locations, capacities, extinctions) under each scenario, so a scenario's
# difference from the baseline is its drift alone. The generator uses integer
# arithmetic only, so the files are the same bytes on every machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
makemp=${1:-$root/build/release/quorvel-makemp}
folder=${2:-$root/examples/study}
[[ -x $makemp ]] || { echo "make-example-study.sh: $makemp not found; build quorvel-makemp first" >&2; exit 1; }

# scenario and its drift in grid units a year (x,y)
scenarios=(baseline:0,0 moderate:0.04,0.02 severe:0.08,0.04)
replicates=5
# 40 patches (a 7 x 6 grid) over 30 years, 2.5 km cells; the centre's
# random walk of 0.05 grid units a year makes the replicates' paths differ.
common=(--patches 40 --years 30 --resolution 2.5 --noise 0.05)

mkdir -p "$folder"
study=$folder/study.csv
printf 'file,scenario,replicate\n' > "$study.tmp"
for entry in "${scenarios[@]}"; do
  scenario=${entry%%:*}
  drift=${entry#*:}
  mkdir -p "$folder/$scenario"
  for ((rep = 1; rep <= replicates; ++rep)); do
    "$makemp" "${common[@]}" --drift "$drift" --seed "$rep" --output "$folder/$scenario/rep$rep.mp"
    printf '%s,%s,%d\n' "$scenario/rep$rep.mp" "$scenario" "$rep" >> "$study.tmp"
  done
done
mv "$study.tmp" "$study"
