#!/usr/bin/env bash
# nolva's highlighter as a whole process (highlight_tool: the file read,
# highlighted line by line with its state carried, written as ANSI text)
# beside bat doing the same, on the same 100,000-line files of C, C++,
# Python, JSON and markdown; runs alternate, medians are compared.
# Usage: bench/highlight_vs_bat.sh [build-dir]   (default build/release; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/release}"
RUNS="${RUNS:-5}"
LINES="${LINES:-100000}"

# bat is only needed here; install it when missing.
if ! command -v batcat >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends bat >/dev/null ||
    { $sudo apt-get update -qq && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends bat >/dev/null; }
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLVA_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target highlight_tool -j4 >/dev/null

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
repeat_to() {  # sample -> out, repeated to $LINES lines
  local sample=$1 out=$2
  awk -v n="$LINES" '{ l[NR] = $0 } END { for (i = 0; i < n; i++) print l[i % NR + 1] }' "$sample" >"$out"
}
repeat_to /usr/include/vterm.h "$WORK/sample.c"
repeat_to bench/nolva_highlight/sample.cpp.txt "$WORK/sample.cpp"
repeat_to bench/nolva_highlight/sample.py.txt "$WORK/sample.py"
repeat_to nolva/tests/fixtures/markdown/readme.md "$WORK/sample.md"
# JSON as one document: an array of records, one member per line.
awk -v n="$LINES" 'BEGIN { print "["; for (i = 0; i * 6 + 2 < n; i++) printf "  {\n    \"id\": %d,\n    \"name\": \"item %d\",\n    \"tags\": [\"a\", \"b\", null, true],\n    \"score\": %d.5\n  },\n", i, i, i % 97; print "  {}\n]" }' >"$WORK/sample.json"

for ext in c cpp py json md; do
  echo "$ext ($(wc -l <"$WORK/sample.$ext") lines):"
  python3 bench/compare_processes.py "$RUNS" \
    "nolva=$BUILD/bench/highlight_tool $WORK/sample.$ext" \
    "bat=batcat --color=always --paging=never --style=plain $WORK/sample.$ext"
done
