#!/usr/bin/env bash
# Both programs under small stack limits (ulimit -s): each run must succeed
# with the output of an unlimited run. quorvel-metrics --plot must too: the
# figure program draws on a stack of its own; should it fail all the same,
# the table is complete and committed, one line says "cannot draw the
# figure" (status 1), and no temporary file is left. 16 KiB is below what
# quorvel-metrics itself starts with.
#
# Usage: tests/faults/stack-limit.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$build/quorvel-makemp" --patches 300 --years 40 --seed 7 --output small.mp
"$build/Quorvel" small.mp 2000 X , > quorvel.ref
"$build/quorvel-metrics" --output metrics.ref --plot figure.ref.svg small.mp

failed=0
report() { # ok(0/1), what, status
  if (($1)); then
    echo "ok     $2: status $3; stderr: $(cat err)"
  else
    echo "FAILED $2: status $3; files: $(ls | grep -Ev '^(small\.mp|.*\.ref.*|err|out)$' | tr '\n' ' ')stderr: $(head -c 400 err)" >&2
    failed=1
  fi
}
for kb in 32 64 128; do
  status=0
  (ulimit -s "$kb"; exec "$build/Quorvel" small.mp 2000 X , > out 2> err) || status=$?
  ok=0; ((status == 0)) && cmp -s out quorvel.ref && [[ ! -s err ]] && ok=1
  report "$ok" "Quorvel under ulimit -s $kb" "$status"

  status=0
  (ulimit -s "$kb"; exec "$build/quorvel-metrics" small.mp > out 2> err) || status=$?
  ok=0; ((status == 0)) && cmp -s out metrics.ref && [[ ! -s err ]] && ok=1
  report "$ok" "quorvel-metrics under ulimit -s $kb" "$status"

  rm -f t.csv f.svg
  status=0
  (ulimit -s "$kb"; exec "$build/quorvel-metrics" --output t.csv --plot f.svg small.mp > out 2> err) || status=$?
  ok=0
  if ! compgen -G '*.tmp-*' > /dev/null && cmp -s t.csv metrics.ref; then
    if ((status == 0)) && cmp -s f.svg figure.ref.svg && [[ ! -s err ]]; then
      ok=1
    elif ((status == 1)) && [[ ! -e f.svg ]] && (($(wc -l < err) == 1)) &&
      grep -q '^quorvel-metrics: cannot draw the figure "f\.svg": ' err; then
      ok=1
    fi
  fi
  report "$ok" "quorvel-metrics --plot under ulimit -s $kb" "$status"
done

exit "$failed"
