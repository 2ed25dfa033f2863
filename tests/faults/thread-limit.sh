#!/usr/bin/env bash
# Both programs under a limit on threads (ulimit -u): quorvel-metrics asked
# for 100 jobs where the system allows about 40 threads must analyse every
# file with the jobs it can have and say so once; Quorvel, allowed no thread
# besides its own, must read on that one. Output must equal an unlimited run.
# quorvel-metrics --plot, allowed 0 to 5 and 12 threads more than the user runs:
# the table complete and committed, and the figure of an unlimited run or
# none and one line "cannot draw the figure" (status 1); never a crash of
# quorvel-metrics or a temporary file left.
#
# The limit counts every process and thread of the user, and root is exempt
# from it: run as root, the programs run as user nobody (setpriv).
#
# Usage: tests/faults/thread-limit.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work"
# Copies, so that the user who runs them needs no access to the build folder.
cp "$build/Quorvel" "$build/quorvel-metrics" "$build/quorvel-plot" .

"$build/quorvel-makemp" --patches 300 --years 40 --seed 7 --output small.mp
# Large enough that the reader wants its worker thread.
"$build/quorvel-makemp" --patches 3000 --years 60 --seed 8 --output large.mp
files=(large.mp)
for i in $(seq -w 1 99); do
  ln small.mp "m$i.mp"
  files+=("m$i.mp")
done
chmod 644 ./*.mp

if (($(id -u) == 0)); then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  uid=65534
else
  as_user=()
  uid=$(id -u)
fi
# Threads the user already runs count against the limit too (from /proc:
# a fresh machine may have no ps).
tasks() {
  local count=0 file key value rest
  for file in /proc/[0-9]*/status; do
    while read -r key value rest; do
      if [[ $key == Uid: && $value != "$uid" ]]; then break; fi
      if [[ $key == Threads: ]]; then count=$((count + value)); break; fi
    done 2>/dev/null < "$file" || true
  done
  echo "$count"
}

failed=0
check() { # what, status, expected status, stderr as an extended regex ('' for none), out, err, reference
  local status=$2 stderr_ok=1
  if [[ -z $4 ]]; then [[ ! -s $6 ]] || stderr_ok=0; else grep -Exq -- "$4" "$6" && (($(wc -l < "$6") == 1)) || stderr_ok=0; fi
  if [[ $status != "$3" ]] || ! cmp -s "$5" "$7" || ((!stderr_ok)); then
    echo "FAILED $1: status $status; stderr: $(head -c 400 "$6")" >&2
    failed=1
  else
    echo "ok     $1: status $status; stderr: $(cat "$6")"
  fi
}

./quorvel-metrics --jobs 1 "${files[@]}" > metrics.ref
limit=$(($(tasks) + 40))
status=0
"${as_user[@]}" bash -c "ulimit -u $limit && exec ./quorvel-metrics --jobs 100 \"\$@\"" _ "${files[@]}" \
  > metrics.out 2> metrics.err || status=$?
check "quorvel-metrics --jobs 100 under ulimit -u $limit" "$status" 0 \
  'quorvel-metrics: [0-9]+ of 100 jobs could be started \(Resource temporarily unavailable\); going on with [0-9]+' \
  metrics.out metrics.err metrics.ref

./Quorvel large.mp 2000 X , > quorvel.ref
limit=$(($(tasks) + 1))
status=0
"${as_user[@]}" bash -c "ulimit -u $limit && exec ./Quorvel large.mp 2000 X ," > quorvel.out 2> quorvel.err || status=$?
check "Quorvel under ulimit -u $limit" "$status" 0 '' quorvel.out quorvel.err quorvel.ref

# Written by the user the programs run as.
mkdir plot
chmod 777 plot
(cd plot && ../quorvel-metrics --jobs 2 --output ../plot.ref.csv --plot ../plot.ref.svg ../small.mp)
for extra in 0 1 2 3 4 5 12; do
  rm -f plot/*
  limit=$(($(tasks) + extra))
  status=0
  "${as_user[@]}" bash -c "ulimit -u $limit && cd plot && exec ../quorvel-metrics --jobs 2 --output t.csv --plot f.svg ../small.mp" \
    > plot.out 2> plot.err || status=$?
  what="quorvel-metrics --plot under ulimit -u $limit"
  if compgen -G 'plot/*.tmp-*' > /dev/null || ! cmp -s plot/t.csv plot.ref.csv; then
    echo "FAILED $what: status $status, files: $(ls plot | tr '\n' ' '), stderr: $(head -c 400 plot.err)" >&2
    failed=1
  elif ((status == 0)) && cmp -s plot/f.svg plot.ref.svg && [[ ! -s plot.err ]]; then
    echo "ok     $what: status 0, the figure drawn"
  elif ((status == 1)) && [[ ! -e plot/f.svg ]] && (($(wc -l < plot.err) == 1)) &&
    grep -q '^quorvel-metrics: cannot draw the figure "f\.svg": ' plot.err; then
    echo "ok     $what: status 1; stderr: $(cat plot.err)"
  else
    echo "FAILED $what: status $status, files: $(ls plot | tr '\n' ' '), stderr: $(head -c 400 plot.err)" >&2
    failed=1
  fi
done

exit "$failed"
