#!/usr/bin/env bash
# Runs every built fuzz target briefly; any crash, leak or hang fails the run.
# fuzz/<area>/<name>.options holds a target's own libFuzzer flags.
set -euo pipefail
dir=${1:-build/fuzz}
secs=${FUZZ_SECONDS:-10}
shopt -s nullglob
count=0
for f in "$dir"/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="$(dirname "$0")/../fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  findings="$dir/findings/$name"
  mkdir -p "$findings"
  # A target's own options (a larger input cap) sit beside its source.
  options=()
  for o in "$(dirname "$0")"/../fuzz/*/"$name.options"; do read -ra options <"$o"; done
  if ! "$f" "$corpus" "${options[@]}" -max_total_time="$secs" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$findings/" >"$corpus/log" 2>&1; then
    echo "fuzz: $name failed; the input is kept in $findings" >&2
    tail -n 40 "$corpus/log" >&2
    exit 1
  fi
  rm -rf "$corpus"
  count=$((count + 1))
done
echo "fuzz: $count targets ran ${secs}s each without a finding"
