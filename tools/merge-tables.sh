#!/bin/bash
# Merges the parts tools/metrics-shard.sh wrote in OUTDIR into one table, in
# shard order, but only when each of the N shards finished with status 0 and
# was run over this LIST with these OPTIONs as shard K of N; then the result
# is byte for byte the table of one quorvel-metrics run over the whole list
# (csv, tsv or jsonl alike).
#
#   tools/merge-tables.sh OUTDIR N MERGED LIST [OPTION...]
#
# LIST and OPTIONs are those given to metrics-shard.sh (--jobs, which does
# not change a table, may differ or be left out). Otherwise it names every
# shard that did not finish (no status: killed, cancelled, out of time, never
# started, or still pending or running), failed (with the lines
# quorvel-metrics wrote about its files), was run as a shard of another N,
# over another list or with other options, or started before LIST was last
# written (its files may have changed since), leaves MERGED alone and exits
# 1. Run those shards again (sbatch --array=K,...) and merge again.
set -u

if (($# < 4)) || [[ ! $2 =~ ^[1-9][0-9]{0,4}$ ]]; then
  echo "usage: merge-tables.sh OUTDIR N MERGED LIST [OPTION...] (LIST and OPTIONs as given to metrics-shard.sh)" >&2
  exit 2
fi
out=$1 count=$2 merged=$3 list=$4
shift 4

# What each part must record, computed as metrics-shard.sh does.
if ! list_sum=$(sha256sum 2>&1 <"$list"); then
  echo "merge-tables.sh: cannot read the list \"$list\": ${list_sum##*: }" >&2
  exit 1
fi
list_sum=${list_sum%% *}
options=()
for ((i = 1; i <= $#; i++)); do
  case ${!i} in
    --jobs) i=$((i + 1)) ;;
    --jobs=*) ;;
    *) options+=("${!i}") ;;
  esac
done
options_sum=$({ ((${#options[@]} == 0)) || printf '%s\0' "${options[@]}"; } | sha256sum)
options_sum=${options_sum%% *}
quote() {
  (($# == 0)) || printf '%q' "$1"
  (($# <= 1)) || printf ' %q' "${@:2}"
}
options_text=$(quote "${options[@]}")
# Options in messages: quoted, or "none".
shown() {
  if [[ -n $1 ]]; then echo "\"$1\""; else echo none; fi
}

say() { echo "merge-tables.sh: $*" >&2; }

parts=()
failed=0
other_counts=()
for ((k = 1; k <= count; k++)); do
  printf -v part %s/part-%05d "$out" "$k"
  parts+=("$part.table")
  shard=$k/$count
  if [[ ! -f $part.status ]]; then
    say "shard $shard did not finish: no $part.status"
    failed=$((failed + 1))
    continue
  fi
  status=$(<"$part.status")
  m_shard='?' m_list='?' m_list_sha256='?' m_options='' m_options_sha256='?'
  if [[ -f $part.meta ]]; then
    while IFS='=' read -r key value; do
      case $key in
        shard | list | list_sha256 | options | options_sha256) printf -v "m_$key" %s "$value" ;;
      esac
    done <"$part.meta"
  fi
  problem=
  if [[ ! -f $part.meta ]]; then
    # metrics-shard.sh writes no record when it cannot read the list; the
    # status and the error say why.
    [[ $status != 0 ]] || problem="no $part.meta: the part does not say what it ran (written by an older metrics-shard.sh?)"
  elif [[ $m_shard != "$shard" ]]; then
    problem="$part is shard $m_shard, not $shard"
    [[ ${m_shard#*/} == "$count" ]] || other_counts+=("${m_shard#*/}")
  elif [[ $m_list_sha256 != "$list_sum" ]]; then
    problem="$part was run over another list: \"$m_list\" (SHA-256 ${m_list_sha256:0:12}...), not \"$list\" (${list_sum:0:12}...)"
  elif [[ $m_options_sha256 != "$options_sum" ]]; then
    problem="$part was run with other options: $(shown "$m_options"), not $(shown "$options_text")"
  elif [[ $list -nt $part.meta ]]; then
    problem="$part is older than \"$list\": the list was written after the shard started, so the files it names may have changed"
  fi
  if [[ -n $problem ]]; then
    say "shard $shard: $problem"
    failed=$((failed + 1))
  elif [[ $status != 0 ]]; then
    say "shard $shard failed with status $status:"
    sed 's/^/    /' "$part.err" >&2
    failed=$((failed + 1))
  elif [[ ! -f $part.table ]]; then
    say "shard $shard has no table $part.table"
    failed=$((failed + 1))
  fi
done
if ((failed > 0)); then
  # Parts of another N: name it, as the N given may be the mistake.
  if ((${#other_counts[@]} > 0)); then
    counts=$(printf '%s\n' "${other_counts[@]}" | sort -nu | paste -sd, - | sed 's/,/, /g')
    say "the parts in $out record N = $counts, not $count"
  fi
  say "$failed of $count shards cannot be merged; $merged not written"
  exit 1
fi

# Written beside MERGED and renamed over it only when complete.
temporary=$(mktemp "$merged.XXXXXX") || exit 1
trap 'rm -f "$temporary"' EXIT
cat "${parts[@]}" >"$temporary" && chmod "$(printf %o $((0666 & ~$(umask))))" "$temporary" &&
  mv "$temporary" "$merged"
