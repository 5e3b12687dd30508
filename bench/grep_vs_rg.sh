#!/usr/bin/env bash
# nolva's grep as a whole process (grep_tool: the repository walk, then the
# files view's search over the walked files, every hit printed) beside
# `rg -j1` on the same trees: a generated repository of 10,000 files
# ("needle_marker") and /usr/include ("sigaction"). rg runs with the grep's
# rules where it has them: fixed strings, smart case, at most 20 lines a file.
# Checks first that both find the same files and lines (naming where the
# grep's rules make them differ), then alternates runs and prints medians and
# the ratio nolva/rg.
# Usage: bench/grep_vs_rg.sh [build-dir]   (default build/release; RUNS=15;
# BEFORE=path to another grep_tool, whose hits must be byte for byte the same
# and which is timed in the same alternation)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/release}"
RUNS="${RUNS:-15}"

command -v rg >/dev/null 2>&1 || { echo "rg (ripgrep) is needed" >&2; exit 1; }
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLVA_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target grep_tool -j4 >/dev/null
TOOL="$BUILD/bench/grep_tool"
# The generated tree and the outputs live for this run only.
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/tree"
"$TOOL" --generated-tree "$WORK/tree" 10000

status=0
run_case() {  # title dir phrase
  local title=$1 dir=$2 phrase=$3
  local rg_cmd="rg -j1 --no-config --fixed-strings --smart-case --max-count 20 --line-number --null -- $phrase $dir"
  echo "== $title, \"$phrase\""
  "$TOOL" "$dir" "$phrase" >"$WORK/nolva.out" 2>"$WORK/summary" || status=1
  echo "  grep: $(cat "$WORK/summary")"
  $rg_cmd >"$WORK/rg.out" || [ $? -eq 1 ]
  python3 bench/grep_hits_agree.py "$dir" "$WORK/nolva.out" "$WORK/rg.out" || status=1
  if [ -n "${BEFORE:-}" ]; then
    "$BEFORE" "$dir" "$phrase" >"$WORK/before.out" 2>/dev/null
    if cmp -s "$WORK/before.out" "$WORK/nolva.out"; then
      echo "  hits byte for byte the same as $BEFORE ($(wc -c <"$WORK/nolva.out") bytes)"
    else
      echo "  HITS DIFFER from $BEFORE"
      status=1
    fi
  fi
  local before=()
  [ -z "${BEFORE:-}" ] || before=("before=$BEFORE $dir $phrase 2>/dev/null")
  python3 bench/compare_processes.py "$RUNS" "nolva=$TOOL $dir $phrase 2>/dev/null" "rg=$rg_cmd >/dev/null" \
    "${before[@]}"
}

run_case "generated tree of 10,000 files" "$WORK/tree" needle_marker
run_case "/usr/include" /usr/include sigaction
exit $status
