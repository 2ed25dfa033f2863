#!/bin/bash
# Merges the parts tools/metrics-shard.sh wrote in OUTDIR into one table, in
# shard order, but only when every one of the N shards finished with status
# 0; then the result is byte for byte the table of one quorvel-metrics run
# over the whole list (csv, tsv or jsonl alike).
#
#   tools/merge-tables.sh OUTDIR N MERGED
#
# Otherwise it names every shard that did not finish (no status: killed,
# timed out, never started) or failed (with the lines quorvel-metrics wrote
# about its files), leaves MERGED alone and exits 1. Run the failed shards
# again (sbatch --array=K,...) and merge again.
set -u

if (($# != 3)) || [[ ! $2 =~ ^[1-9][0-9]{0,4}$ ]]; then
  echo "usage: merge-tables.sh OUTDIR N MERGED" >&2
  exit 2
fi
out=$1 count=$2 merged=$3

parts=()
failed=0
for ((k = 1; k <= count; k++)); do
  part=$out/part-$(printf %05d "$k")
  if [[ ! -f $part.status ]]; then
    echo "merge-tables.sh: shard $k/$count did not finish: no $part.status" >&2
    failed=$((failed + 1))
  elif [[ $(<"$part.status") != 0 ]]; then
    echo "merge-tables.sh: shard $k/$count failed with status $(<"$part.status"):" >&2
    sed 's/^/    /' "$part.err" >&2
    failed=$((failed + 1))
  elif [[ ! -f $part.table ]]; then
    echo "merge-tables.sh: shard $k/$count has no table $part.table" >&2
    failed=$((failed + 1))
  fi
  parts+=("$part.table")
done
if ((failed > 0)); then
  echo "merge-tables.sh: $failed of $count shards incomplete; $merged not written" >&2
  exit 1
fi

# Written beside MERGED and renamed over it only when complete.
temporary=$(mktemp "$merged.XXXXXX") || exit 1
trap 'rm -f "$temporary"' EXIT
cat "${parts[@]}" >"$temporary" && chmod "$(printf %o $((0666 & ~$(umask))))" "$temporary" &&
  mv "$temporary" "$merged"
