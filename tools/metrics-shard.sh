#!/bin/bash
# One shard of a quorvel-metrics run over a file list, for Slurm job arrays
# and GNU parallel. Writes, in OUTDIR, part-K.table (the shard's table; only
# shard 1 has the header), part-K.err (what quorvel-metrics wrote on standard
# error) and, last, part-K.status (its exit status), which
# tools/merge-tables.sh checks before it merges anything.
#
#   sbatch --array=1-N tools/metrics-shard.sh N LIST OUTDIR [OPTION...]
#   tools/metrics-shard.sh K/N LIST OUTDIR [OPTION...]
#
# With N alone K is the Slurm array task id, so the array counts from 1 and
# one failed shard can be run again with --array=K. Under Slurm quorvel-metrics
# gets --jobs SLURM_CPUS_PER_TASK when that is set. OPTIONs go to
# quorvel-metrics (the same for every shard). QUORVEL_METRICS names the
# program (default: quorvel-metrics on PATH). K is written with 5 digits in
# the part names, so N is at most 99999.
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
part=$out/part-$(printf %05d "${shard%/*}")

mkdir -p "$out" || exit 1
# A status left by an earlier run of this shard must not vouch for this one.
rm -f "$part.status"
jobs=()
[[ -n ${SLURM_CPUS_PER_TASK:-} ]] && jobs=(--jobs "$SLURM_CPUS_PER_TASK")
"${QUORVEL_METRICS:-quorvel-metrics}" "${jobs[@]}" "$@" --files-from "$list" --shard "$shard" \
  --output "$part.table" 2>"$part.err"
status=$?
echo "$status" >"$part.status"
exit "$status"
