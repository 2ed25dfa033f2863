# Sourced by the bench scripts that time quorvel-metrics on many models.
#
# make_models MAKEMP DIR FILES PATCHES YEARS: FILES models made by
# quorvel-makemp (seeds 1 to FILES) as DIR/m00001.mp, ..., reused while the
# options match those of the last call for DIR.
make_models() {
  local makemp=$1 dir=$2 files=$3 patches=$4 years=$5
  local params="patches=$patches years=$years files=$files"
  mkdir -p "$dir"
  if [[ ! -f $dir/params || $(cat "$dir/params") != "$params" ]]; then
    rm -f "$dir"/*.mp
    for ((seed = 1; seed <= files; seed++)); do
      "$makemp" --patches "$patches" --years "$years" --seed "$seed" --output "$dir/m$(printf '%05d' "$seed").mp"
    done
    echo "$params" > "$dir/params"
  fi
}
