#!/bin/bash
# One shard of a quorvel-metrics run over a file list, for Slurm job arrays
# and GNU parallel. Writes, in OUTDIR, part-K.meta (what the shard is: K, N,
# the list's path and SHA-256, the options and their SHA-256), part-K.table
# (the shard's table; only shard 1 has the header), part-K.err (what
# quorvel-metrics wrote on standard error) and, last, part-K.status (its exit
# status). tools/merge-tables.sh checks all of them against the N, list and
# options it is given before it merges anything.
#
#   sbatch --array=1-N tools/metrics-shard.sh N LIST OUTDIR [OPTION...]
#   tools/metrics-shard.sh K/N LIST OUTDIR [OPTION...]
#
# With N alone K is the Slurm array task id, so the array counts from 1 and
# one failed shard can be run again with --array=K; a shard run again
# replaces its own part and no other. OPTIONs go to quorvel-metrics (the same
# for every shard). Under Slurm quorvel-metrics gets --jobs
# SLURM_CPUS_PER_TASK when that is set and OPTIONs hold no --jobs of their
# own. QUORVEL_METRICS names the program (default: quorvel-metrics on PATH).
# K is written with 5 digits in the part names, so N is at most 99999.
set -u

usage() {
  echo "usage: metrics-shard.sh N|K/N LIST OUTDIR [OPTION...] (N alone in a Slurm array task)" >&2
  exit 2
}

(($# >= 3)) || usage
shard=$1 list=$2 out=$3
shift 3
if [[ $shard =~ ^[0-9]+$ ]]; then
  [[ -n ${SLURM_ARRAY_TASK_ID:-} ]] || usage
  shard=$SLURM_ARRAY_TASK_ID/$shard
fi
[[ $shard =~ ^[1-9][0-9]{0,4}/[1-9][0-9]{0,4}$ ]] || usage
if [[ $list == - ]]; then
  echo "metrics-shard.sh: LIST must be a file, not standard input: every shard reads it, and its part records its SHA-256" >&2
  exit 2
fi
part=$out/part-$(printf %05d "${shard%/*}")

# --jobs changes how fast a shard runs, not its table: it is neither part of
# what the part records nor overridden by Slurm's count when given.
options=()
user_jobs=0
for ((i = 1; i <= $#; i++)); do
  case ${!i} in
    --jobs) user_jobs=1 i=$((i + 1)) ;;
    --jobs=*) user_jobs=1 ;;
    *) options+=("${!i}") ;;
  esac
done
# The options as a shell would take them back, for messages.
quote() {
  (($# == 0)) || printf '%q' "$1"
  (($# <= 1)) || printf ' %q' "${@:2}"
}
jobs=()
((user_jobs == 0)) && [[ -n ${SLURM_CPUS_PER_TASK:-} ]] && jobs=(--jobs "$SLURM_CPUS_PER_TASK")

mkdir -p "$out" || exit 1
# What an earlier run of this shard left must not vouch for this one.
rm -f "$part.status" "$part.meta"
if ! list_sum=$(sha256sum 2>&1 <"$list"); then
  echo "metrics-shard.sh: cannot read the list \"$list\": ${list_sum##*: }" | tee "$part.err" >&2
  echo 1 >"$part.status"
  exit 1
fi
options_sum=$({ ((${#options[@]} == 0)) || printf '%s\0' "${options[@]}"; } | sha256sum)
# Written before the run, so its time is when the shard started: a list
# changed after that is newer than the part.
{
  echo "shard=$shard"
  echo "list=$list"
  echo "list_sha256=${list_sum%% *}"
  echo "options=$(quote "${options[@]}")"
  echo "options_sha256=${options_sum%% *}"
} >"$part.meta" || exit 1
"${QUORVEL_METRICS:-quorvel-metrics}" "${jobs[@]}" "$@" --files-from "$list" --shard "$shard" \
  --output "$part.table" 2>"$part.err"
status=$?
echo "$status" >"$part.status"
exit "$status"
