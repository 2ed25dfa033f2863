#!/bin/bash
# The cluster recipes of docs/metrics.md, run for real. On this machine, as root: a
# one-node Slurm cluster (munged, slurmctld and slurmd started here, with
# everything in a work folder) runs the job array of tools/metrics-shard.sh
# over 200 generated files in 8 shards, and GNU parallel runs the same shards;
# tools/merge-tables.sh merges the parts, and the result must equal, byte for
# byte, one quorvel-metrics call over all files. Then what must never give a
# table: merging with the wrong N; the same folder used again for another
# list, with one task cancelled while pending and one while running; one
# damaged file, whose shard must fail. Each time the merge must refuse,
# naming the shard and the reason.
#
#   tests/cluster/slurm-test.sh BUILD_DIR [WORK_DIR]
#   tests/cluster/slurm-test.sh --stop WORK_DIR
#
# BUILD_DIR holds quorvel-metrics and quorvel-makemp (build/release).
# WORK_DIR (default: a new folder under /tmp, removed after a pass) must be
# empty or new. The daemons are stopped by their pid files whatever the
# outcome; --stop does that alone, for a caller that had to cut a run short.
# Installs the packages it needs (tools/install-deps.sh --cluster). Only
# Debian packages, no systemd: the daemons are started directly.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)

say() { echo "slurm-test: [${SECONDS}s] $*"; }
fail() {
  echo "slurm-test: FAIL: $*" >&2
  exit 1
}

# Stops the daemons a run started in WORK_DIR: TERM, then KILL after 15 s,
# each only if its pid file names a live process of that program.
stop_daemons() {
  local work=$1 name pid i
  if [[ -f $work/slurm.conf && -f $work/slurmctld.pid ]]; then
    SLURM_CONF=$work/slurm.conf timeout 10 scancel --quiet --user=root 2>/dev/null || true
  fi
  for name in slurmd slurmctld munged; do
    [[ -f $work/$name.pid ]] || continue
    pid=$(<"$work/$name.pid")
    [[ $pid =~ ^[0-9]+$ ]] || continue
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$name" ]] || continue
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 150; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      say "$name ($pid) did not stop on TERM: KILL"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$work/$name.pid"
  done
}

if [[ ${1:-} == --stop ]]; then
  (($# == 2)) || fail "usage: slurm-test.sh --stop WORK_DIR"
  stop_daemons "$2"
  exit 0
fi
(($# >= 1 && $# <= 2)) || fail "usage: slurm-test.sh BUILD_DIR [WORK_DIR]"
[[ $(id -u) -eq 0 ]] || fail "must run as root (it starts munged, slurmctld and slurmd)"
build=$(cd "$1" && pwd)
for program in quorvel-metrics quorvel-makemp; do
  [[ -x $build/$program ]] || fail "no $build/$program: build it first"
done

work=${2:-}
if [[ -z $work ]]; then
  work=$(mktemp -d /tmp/quorvel-slurm.XXXXXX)
  remove_work=1
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  [[ -z $(ls -A "$work") ]] || fail "$work is not empty"
  remove_work=0
fi
chmod 700 "$work"
passed=0
child=
finish() {
  [[ -z $child ]] || kill -TERM "$child" 2>/dev/null || true
  stop_daemons "$work"
  if ((passed)); then
    ((remove_work)) && rm -rf "$work"
    say "PASS"
  else
    say "logs and tables kept in $work"
  fi
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

# Runs a command in the background and waits for it: bash defers a trap while
# a foreground command runs, and sbatch --wait could keep a TERM from
# timeout waiting for a long time.
waitfor() {
  "$@" &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=
  return "$status"
}

bash "$repo/tools/install-deps.sh" --cluster

# --- a one-node cluster ------------------------------------------------------

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=16817
while ! port_free "$port" || ! port_free $((port + 1)); do
  port=$((port + 2))
  ((port < 17817)) || fail "no two free ports from 16817"
done

node=$(hostname -s)
cpus=$(nproc)
# The node offers 8 CPUs whatever the machine has (config_overrides keeps
# slurmd from draining it), so the 8 tiny tasks of an array run at once:
# Slurm takes about 3 s from a task's end to the next start here, and
# sbatch --wait looks 2, 10 and 42 s after submission, so 8 tasks in 4
# rounds of 2 CPUs cost 42 s instead of 2.
slots=$((cpus > 8 ? cpus : 8))
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<CONF
ClusterName=quorveltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=$node NodeAddr=127.0.0.1 CPUs=$slots State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf

say "starting munged, slurmctld and slurmd (ports $port, $((port + 1)))"
mungekey --create --keyfile="$work/munge.key"
chmod 600 "$work/munge.key"
munged --force --key-file="$work/munge.key" --socket="$work/munge.socket" --pid-file="$work/munged.pid" \
  --log-file="$work/munged.log" --seed-file="$work/munged.seed" ||
  fail "munged did not start: $(tail -n 5 "$work/munged.log" 2>/dev/null)"
slurmctld -f "$work/slurm.conf" || fail "slurmctld did not start"
slurmd -f "$work/slurm.conf" -N "$node" || fail "slurmd did not start"

for ((i = 0; ; i++)); do
  state=$(timeout 10 sinfo --noheader --nodes="$node" --format=%T 2>/dev/null || true)
  [[ $state == idle ]] && break
  ((i < 60)) || fail "node not idle after 60 s (state \"$state\"); see $work/slurmctld.log and $work/slurmd.log"
  sleep 1
done
say "node $node idle with $slots CPUs ($cpus here)"

# --- 200 small models, the list, and the table of one call -------------------

cd "$work"
mkdir runs
for ((i = 1; i <= 200; i++)); do
  "$build/quorvel-makemp" --patches $((20 + i % 7)) --years $((12 + i % 5)) --seed "$i" \
    --output "runs/model-$(printf %03d "$i").mp"
done
export QUORVEL_METRICS=$build/quorvel-metrics
options=(--start-year 2000 --burn-in 3)

# The list of docs/metrics.md: every model under runs, sorted.
find runs -name '*.mp' -o -name '*.mp.gz' | sort >files.txt
(($(wc -l <files.txt) == 200)) || fail "files.txt does not list 200 files"
mapfile -t files <files.txt
"$QUORVEL_METRICS" "${options[@]}" "${files[@]}" >one.csv || fail "quorvel-metrics over all files failed"

# The damaged variant: model 60 (shard 3 of 8 holds list positions 50-74)
# replaced by a file that ends inside its population block.
mkdir damaged
printf 'Pop A,0,0\nMigration\nPop. ALL\nx\nx\nPop. 1\n5\n' >damaged/model-060.mp
sed 's|^runs/model-060.mp$|damaged/model-060.mp|' files.txt >files-damaged.txt
grep -q '^damaged/model-060.mp$' files-damaged.txt || fail "no damaged entry in files-damaged.txt"

# Checks a merge of a run without the damaged file: status 0, same table.
expect_merged() {
  local what=$1 tables=$2
  "$repo/tools/merge-tables.sh" "$tables" 8 "$tables.csv" files.txt "${options[@]}" || fail "$what: merge failed"
  cmp "$tables.csv" one.csv || fail "$what: merged table differs from one call over all files"
  say "$what: merged table equals one call over all files ($(wc -l <one.csv) lines)"
}
# Checks a merge of a run with the damaged file: it refuses, names shard 3 and
# the file, and writes nothing.
expect_refused() {
  local what=$1 tables=$2 status=0
  "$repo/tools/merge-tables.sh" "$tables" 8 "$tables.csv" files-damaged.txt "${options[@]}" 2>"$tables.merge-err" ||
    status=$?
  ((status == 1)) || fail "$what: merge gave status $status, not 1"
  [[ ! -e $tables.csv ]] || fail "$what: merge wrote $tables.csv"
  grep -q '^merge-tables.sh: shard 3/8 failed with status 1:$' "$tables.merge-err" ||
    fail "$what: merge does not name shard 3: $(cat "$tables.merge-err")"
  grep -q 'quorvel-metrics: damaged/model-060.mp:7: ' "$tables.merge-err" ||
    fail "$what: merge does not name the damaged file: $(cat "$tables.merge-err")"
  (($(grep -c '^merge-tables.sh: shard' "$tables.merge-err") == 1)) || fail "$what: other shards reported failed"
  say "$what: merge refused, naming shard 3/8 and the damaged file"
}

# --- the Slurm job array -----------------------------------------------------

# As in docs/metrics.md, with 8 shards and 1 CPU a task.
submit() {
  local list=$1 tables=$2
  mkdir -p "$tables"
  waitfor timeout 600 sbatch --wait --array=1-8 --cpus-per-task=1 --output="$tables/slurm-%a.out" \
    "$repo/tools/metrics-shard.sh" 8 "$list" "$tables" "${options[@]}"
}
submit files.txt slurm-tables || fail "sbatch --wait: the job array failed; see $work/slurm-tables"
expect_merged "Slurm job array" slurm-tables

# Runs merge-tables.sh TABLES N LIST with the options into TABLES-N.csv:
# it must refuse with status 1, write nothing, and name in standard error
# what each further argument matches (extended regular expressions), and
# nothing else about a shard.
expect_merge_refused() {
  local what=$1 tables=$2 count=$3 list=$4 status=0 merged pattern shards=0
  shift 4
  merged=$tables-$count.csv
  "$repo/tools/merge-tables.sh" "$tables" "$count" "$merged" "$list" "${options[@]}" 2>"$merged.err" || status=$?
  ((status == 1)) || fail "$what: merge gave status $status, not 1: $(cat "$merged.err")"
  [[ ! -e $merged ]] || fail "$what: merge wrote $merged"
  for pattern in "$@"; do
    grep -Eq "$pattern" "$merged.err" || fail "$what: no line matching '$pattern' in: $(cat "$merged.err")"
    [[ $pattern != '^merge-tables.sh: shard '* ]] || shards=$((shards + 1))
  done
  (($(grep -c '^merge-tables.sh: shard' "$merged.err") == shards)) || fail "$what: other shards named: $(cat "$merged.err")"
  say "$what: merge refused:"
  sed 's/^/    /' "$merged.err"
}

# The parts of 8 shards merged as 4: half the table, unless refused.
expect_merge_refused "Slurm parts merged with the wrong N" slurm-tables 4 files.txt \
  '^merge-tables.sh: the parts in slurm-tables record N = 8, not 4$' \
  '^merge-tables.sh: shard 1/4: slurm-tables/part-00001 is shard 1/8, not 1/4$' \
  '^merge-tables.sh: shard 2/4: ' '^merge-tables.sh: shard 3/4: ' '^merge-tables.sh: shard 4/4: '

# The same folder used again for another list (the files in reverse order).
# A whole node per task runs the tasks one at a time. Shard 1 finishes;
# shard 2 reads a FIFO no one writes (list position 30 of its 25-49), so it
# runs until cancelled; shards 3 to 8 are cancelled while they wait, so the
# folder keeps the old list's parts of them. (Running them would only cost
# time: about 2 s a task here.)
mkfifo stuck.mp
tac files.txt | sed '30s|.*|stuck.mp|' >files-other.txt
jobid=$(sbatch --parsable --array=1-8 --cpus-per-task="$slots" --output='slurm-tables/other-%a.out' \
  "$repo/tools/metrics-shard.sh" 8 files-other.txt slurm-tables "${options[@]}") || fail "sbatch refused the array"
jobid=${jobid%%;*}
task_state() { squeue --noheader --jobs="${jobid}_$1" --format=%T 2>/dev/null || true; }
for ((i = 0; ; i++)); do
  [[ $(task_state 2) == RUNNING ]] && grep -qx 'list=files-other.txt' slurm-tables/part-00002.meta 2>/dev/null && break
  ((i < 600)) || fail "shard 2 of the other list not running after 120 s (state \"$(task_state 2)\")"
  sleep 0.2
done
for ((k = 3; k <= 8; k++)); do
  [[ $(task_state $k) == PENDING ]] || fail "task $k is \"$(task_state $k)\", not PENDING"
done
scancel "${jobid}_[3-8]" || fail "scancel ${jobid}_[3-8] failed"
scancel "${jobid}_2" || fail "scancel ${jobid}_2 failed"
say "tasks 3 to 8 cancelled while pending, task 2 while running"
for ((i = 0; ; i++)); do
  [[ -z $(squeue --noheader --jobs="$jobid" 2>/dev/null) ]] && break
  ((i < 600)) || fail "the array of the other list still queued after 300 s"
  sleep 0.5
done
expect_merge_refused "Slurm folder used again, tasks cancelled" slurm-tables 8 files-other.txt \
  '^merge-tables.sh: shard 2/8 (did not finish: no slurm-tables/part-00002.status|failed with status 143:)$' \
  '^merge-tables.sh: shard 3/8: slurm-tables/part-00003 was run over another list: "files.txt" ' \
  '^merge-tables.sh: shard 4/8: ' '^merge-tables.sh: shard 5/8: ' '^merge-tables.sh: shard 6/8: ' \
  '^merge-tables.sh: shard 7/8: ' \
  '^merge-tables.sh: shard 8/8: slurm-tables/part-00008 was run over another list: "files.txt" '

status=0
submit files-damaged.txt slurm-damaged || status=$?
((status != 0)) || fail "sbatch --wait gave status 0 with a damaged file"
expect_refused "Slurm job array with a damaged file" slurm-damaged

# --- GNU parallel ------------------------------------------------------------

run_parallel() {
  local list=$1 tables=$2
  waitfor parallel --will-cite --jobs "$cpus" "$repo/tools/metrics-shard.sh" {}/8 "$list" "$tables" \
    "${options[@]}" --jobs 1 ::: $(seq 1 8)
}
run_parallel files.txt parallel-tables || fail "GNU parallel: a shard failed"
expect_merged "GNU parallel" parallel-tables
status=0
run_parallel files-damaged.txt parallel-damaged || status=$?
((status == 1)) || fail "GNU parallel gave status $status with one damaged shard, not 1"
expect_refused "GNU parallel with a damaged file" parallel-damaged

passed=1
