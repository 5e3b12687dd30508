#!/usr/bin/env bash
# Runs every built fuzz target briefly; any crash, leak or hang fails the run.
# fuzz/<area>/<name>.options holds a target's own libFuzzer flags. Targets
# run side by side, one a processor (at most 4, each may take 2 GB), since
# each runs for a fixed time.
set -euo pipefail
dir=${1:-build/sanitized}
secs=${FUZZ_SECONDS:-10}
cpus=$(nproc)
jobs=${FUZZ_JOBS:-$((cpus < 4 ? cpus : 4))}
here="$(cd "$(dirname "$0")" && pwd)"
shopt -s nullglob

run_one() {
  local f=$1 name corpus seeds findings o
  shopt -s nullglob  # for the options file, in the shell xargs starts
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="$here/../fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  findings="$dir/findings/$name"
  mkdir -p "$findings"
  # A target's own options (a larger input cap) sit beside its source.
  local options=()
  for o in "$here"/../fuzz/*/"$name.options"; do read -ra options <"$o"; done
  if ! "$f" "$corpus" "${options[@]}" -max_total_time="$secs" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$findings/" >"$corpus/log" 2>&1; then
    # One write, so that side-by-side failures do not interleave.
    { echo "fuzz: $name failed; the input is kept in $findings"; tail -n 40 "$corpus/log"; } | cat >&2
    rm -rf "$corpus"
    return 1
  fi
  rm -rf "$corpus"
}

targets=()
for f in "$dir"/fuzz/*_fuzz; do if [ -x "$f" ]; then targets+=("$f"); fi; done
export dir secs here
export -f run_one
# xargs ends with a failure when any run failed, after the others finish.
if [ ${#targets[@]} -gt 0 ] && ! printf '%s\0' "${targets[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'run_one "$1"' _; then
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${secs}s each without a finding"
