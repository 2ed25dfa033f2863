#!/usr/bin/env bash
# Runs both programs under many address-space limits (ulimit -v) over a
# generated model and checks that every run either succeeds with the output
# of an unlimited run or fails with the documented out-of-memory line, never
# with an abort, another message or a table that lacks rows silently.
#
#   Quorvel:         status 0 and the full report, or status 1, "out of
#                    memory" and the report lines written before it
#   quorvel-metrics: status 0 and the full table, or status 1 with only
#                    "quorvel-metrics: FILE: out of memory",
#                    "quorvel-metrics: out of memory", the count of failed
#                    files and the line saying that fewer jobs could be
#                    started; the table holds the rows of every file not
#                    named as failed
#   quorvel-metrics --output t.csv --plot f.svg (on the 9.6 MB model, once
#                    per limit): as above for the table, which is committed
#                    whole or not at all; the figure is the unlimited run's
#                    or missing, and then one line says "cannot draw the
#                    figure" (status 1) and the table is complete. Never a
#                    temporary file left.
#
# Prints one line per limit and a summary; exits 1 when any run broke the
# rules. Use a release build: a sanitizer's own reservations make a limit on
# address space meaningless.
#
# Usage: tests/faults/memory-limit-sweep.sh [BUILD_DIR]   (default build/release)
# Environment: SWEEP_REPEAT (runs per limit and program, default 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
repeat="${SWEEP_REPEAT:-2}"
quorvel="$build/Quorvel"
metrics="$build/quorvel-metrics"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# 5000 patches over 60 years: 9.6 MB of text, read by the worker thread.
"$build/quorvel-makemp" --patches 5000 --years 60 --seed 101 --output model.mp
gzip -c model.mp > model.mp.gz
# 2 patches over 40,000 years: quorvel-metrics measures and writes it in
# blocks when its turn comes, so memory can run out after some of its rows.
"$build/quorvel-makemp" --patches 2 --years 40000 --seed 9 --output long.mp
files=(model.mp long.mp model.mp.gz -)
"$quorvel" model.mp 2000 X , > quorvel.ref
"$metrics" --jobs 2 "${files[@]}" < model.mp.gz > metrics.ref
mkdir plot
(cd plot && "$metrics" --jobs 2 --output ../plot.ref.csv --plot ../plot.ref.svg ../model.mp)

# The lowest limit (MB) at which a program starts at all and exits as it
# does: below it the dynamic loader fails (status 127, or a crash while it
# sets up the process) before any of our code runs.
lowest() {
  local mb status
  for mb in $(seq 2 64); do
    status=0
    (ulimit -v $((mb * 1024)); exec "$@" > /dev/null 2>&1) 2> /dev/null || status=$?
    if ((status <= 2)); then
      echo "$mb"
      return
    fi
  done
  echo "cannot start $* under 64 MB" >&2
  exit 1
}
a=$(lowest "$quorvel")
b=$(lowest "$metrics" --version)
start=$((a > b ? a : b))
# Fine steps where reading starts to fit, coarse ones up to where every
# thread's allocator arena fits too.
levels=($(seq "$start" 1 $((start + 63))) $(seq $((start + 64)) 8 $((start + 400))))

unexpected=0
declare -A seen
note() { # program outcome level
  local key="$1 $2"
  [[ -n "${seen[$key]:-}" ]] || seen[$key]="$3"
  seen[$key]="${seen[$key]%%-*}-$3"
}
broken() { # program level what; runs in a subshell, so the caller counts
  echo "UNEXPECTED $1 at $2 MB: $3" >&2
}

# The reference table without the rows of the files named as failed in err.
expected_table() {
  local failed
  failed=$(sed -n 's/^quorvel-metrics: \(.*\): out of memory$/\1/p' err)
  awk -F, -v failed="$failed" 'BEGIN { n = split(failed, f, "\n"); for (i = 1; i <= n; i++) skip[f[i]] = 1 }
    NR == 1 || !($1 in skip)' metrics.ref
}

run_quorvel() { # level
  local status=0
  (ulimit -v $(($1 * 1024)); exec "$quorvel" model.mp 2000 X , > out 2> err) || status=$?
  if ((status == 0)) && cmp -s out quorvel.ref && [[ ! -s err ]]; then
    echo ok
  elif ((status == 1)) && [[ "$(cat err)" == "out of memory" ]] && cmp -s out <(head -c "$(stat -c %s out)" quorvel.ref); then
    echo oom
  else
    broken Quorvel "$1" "status $status, stderr: $(head -c 300 err | tr '\n' '|')"
    echo "BROKEN($status)"
  fi
}

run_metrics() { # level
  local status=0 outcome
  (ulimit -v $(($1 * 1024)); exec "$metrics" --jobs 2 "${files[@]}" < model.mp.gz > out 2> err) || status=$?
  local allowed='^quorvel-metrics: ((model\.mp|long\.mp|model\.mp\.gz|-): out of memory|out of memory|[0-9]+ of 4 files failed|[0-9]+ of [0-9]+ jobs could be started \(.*\); going on with [0-9]+)$'
  if grep -Evq "$allowed" err; then
    outcome=""
  elif ((status == 0)) && cmp -s out metrics.ref && ! grep -q 'out of memory' err; then
    outcome=ok
  elif ((status == 1)) && grep -q '^quorvel-metrics: out of memory$' err &&
    cmp -s out <(expected_table | head -c "$(stat -c %s out)"); then
    outcome=oom # the run stopped: what was written is a prefix
  elif ((status == 1)) && grep -q 'files failed$' err && cmp -s out <(expected_table); then
    outcome=oom
  fi
  if [[ -z "$outcome" ]]; then
    broken quorvel-metrics "$1" "status $status, stderr: $(head -c 300 err | tr '\n' '|')"
    outcome="BROKEN($status)"
  fi
  grep -q 'jobs could be started' err && outcome+="+fewer-jobs"
  echo "$outcome"
}

# The table and the figure of one model under a limit; the figure is drawn
# by quorvel-plot in a process of its own once the table is committed.
run_plot() { # level
  local status=0 outcome=""
  rm -f plot/*
  (ulimit -v $(($1 * 1024)); cd plot && exec "$metrics" --jobs 2 --output t.csv --plot f.svg ../model.mp > out 2> err) ||
    status=$?
  local allowed='^quorvel-metrics: (\.\./model\.mp: out of memory|out of memory|1 of 1 files failed|[0-9]+ of [0-9]+ jobs could be started \(.*\); going on with [0-9]+|cannot draw the figure "f\.svg": .+)$'
  if compgen -G 'plot/*.tmp-*' > /dev/null; then
    outcome=""
  elif grep -Evq "$allowed" plot/err; then
    outcome=""
  elif ((status == 0)) && cmp -s plot/t.csv plot.ref.csv && cmp -s plot/f.svg plot.ref.svg; then
    outcome=ok
  elif ((status == 1)) && grep -q '^quorvel-metrics: cannot draw the figure' plot/err && [[ ! -e plot/f.svg ]] &&
    { cmp -s plot/t.csv plot.ref.csv || grep -q 'model\.mp: out of memory$' plot/err; }; then
    outcome=no-figure # the figure's error ends the run before the count of failed files
  elif ((status == 1)) && grep -q 'out of memory$' plot/err &&
    { [[ ! -e plot/t.csv && ! -e plot/f.svg ]] || grep -q 'files failed$' plot/err; }; then
    outcome=oom
  fi
  if [[ -z "$outcome" ]]; then
    broken "quorvel-metrics --plot" "$1" "status $status, files: $(ls plot | tr '\n' ' '), stderr: $(head -c 300 plot/err | tr '\n' '|')"
    outcome="BROKEN($status)"
  fi
  echo "$outcome"
}

printf '%-9s %-24s %-40s %s\n' limit_MB Quorvel quorvel-metrics "quorvel-metrics --plot"
for level in "${levels[@]}"; do
  q=() m=()
  for ((r = 0; r < repeat; r++)); do
    q+=("$(run_quorvel "$level")")
    m+=("$(run_metrics "$level")")
  done
  for o in "${q[@]}"; do note Quorvel "$o" "$level"; [[ $o != BROKEN* ]] || unexpected=$((unexpected + 1)); done
  for o in "${m[@]}"; do note quorvel-metrics "$o" "$level"; [[ $o != BROKEN* ]] || unexpected=$((unexpected + 1)); done
  p="$(run_plot "$level")"
  note quorvel-metrics--plot "$p" "$level"
  [[ $p != BROKEN* ]] || unexpected=$((unexpected + 1))
  printf '%-9s %-24s %-40s %s\n' "$level" "${q[*]}" "${m[*]}" "$p"
done

echo "== summary: ${#levels[@]} limits from ${levels[0]} to ${levels[-1]} MB, $repeat runs of each program at each"
printf '%s\n' "${!seen[@]}" | sort | while read -r program outcome; do
  printf '  %-16s %-22s at limits %s MB\n' "$program" "$outcome" "${seen[$program $outcome]}"
done
echo "  unexpected outcomes: $unexpected"
((unexpected == 0))
