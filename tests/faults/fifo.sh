#!/usr/bin/env bash
# Both programs reading a FIFO or a pipe whose writer stays silent after the
# model (it sleeps instead of closing): once the result is known, an error
# in the model or a complete report, the program must say so and end within
# a second, not when the writer closes. Every run is bounded by `timeout`.
#
# Usage: tests/faults/fifo.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
work="$(mktemp -d)"
writer=""
trap '[[ -z $writer ]] || kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

"$build/quorvel-makemp" --patches 40 --years 30 --seed 5 --output small.mp
# Large enough that the population section is read by the worker thread.
"$build/quorvel-makemp" --patches 3000 --years 60 --seed 8 --output large.mp
# A block header far into the file names a patch that does not exist.
sed 's/^Pop\. 2900$/Pop. 999999/' large.mp > large-bad.mp
sed 's/^Pop\. 3$/Pop. 999999/' small.mp > small-bad.mp
gzip -c large-bad.mp > large-bad.mp.gz
gzip -c large.mp > large.mp.gz
mkfifo fifo

failed=0
# case name, what the writer sends (a command), expected status, expected
# stderr, then the program and its arguments
check() {
  local name=$1 feed=$2 expected_status=$3 expected_err=$4
  shift 4
  # The writer sends the model and then sleeps, holding the FIFO open.
  { eval "$feed"; exec sleep 30; } > fifo &
  writer=$!
  local start status=0 ms
  start=$(date +%s%N)
  timeout 20 "$@" > out 2> err || status=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  writer=""
  if ((status != expected_status || ms > 1000)) || [[ "$(cat err)" != "$expected_err" ]]; then
    echo "FAILED $name: status $status after $ms ms; stderr: $(head -c 300 err)" >&2
    failed=1
  else
    echo "ok     $name: status $status after $ms ms"
  fi
}

check "Quorvel, error in the first lines" "cat small-bad.mp" 1 "Patch does not exist" \
  "$build/Quorvel" fifo 2000 X ,
check "Quorvel, error read by the worker" "cat large-bad.mp" 1 "Patch does not exist" \
  "$build/Quorvel" fifo 2000 X ,
check "Quorvel, complete model" "cat large.mp" 0 "" "$build/Quorvel" fifo 2000 X ,
cmp -s out <("$build/Quorvel" large.mp 2000 X ,) || { echo "FAILED: the report from the FIFO differs" >&2; failed=1; }
check "quorvel-metrics, a FIFO among files" "cat large-bad.mp" 1 \
  "quorvel-metrics: fifo: Patch does not exist
quorvel-metrics: 1 of 2 files failed" "$build/quorvel-metrics" --jobs 2 small.mp fifo
check "quorvel-metrics, complete model" "cat large.mp" 0 "" "$build/quorvel-metrics" fifo
check "quorvel-metrics, gzip on standard input" "cat large-bad.mp.gz" 1 \
  "quorvel-metrics: -: Patch does not exist
quorvel-metrics: 1 of 1 files failed" bash -c "exec '$build/quorvel-metrics' - < fifo"
# Gzip from a pipe ends with the member that completes the model.
check "quorvel-metrics, complete gzip model" "cat large.mp.gz" 0 "" "$build/quorvel-metrics" fifo
cmp -s out <("$build/quorvel-metrics" large.mp | sed 's/^large\.mp,/fifo,/') ||
  { echo "FAILED: the table of the gzip FIFO differs" >&2; failed=1; }
check "quorvel-metrics, complete gzip model on standard input" "cat large.mp.gz" 0 "" \
  bash -c "exec '$build/quorvel-metrics' - < fifo"
exit "$failed"
