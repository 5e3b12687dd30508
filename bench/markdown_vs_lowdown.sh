#!/usr/bin/env bash
# nolva's markdown renderer as a whole process (render_markdown_tool at 100
# columns) beside lowdown's terminal output and cmark-gfm's HTML, on two 1 MB
# documents: the fixture README repeated, and a mixed set of generated README
# files (prose, lists, tables, fenced code in nine languages, a mermaid
# diagram each) one after another. Runs alternate, medians and peak memory
# are compared, and the ratio to lowdown is printed for each document.
# Usage: bench/markdown_vs_lowdown.sh [build-dir]   (default build/release; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/release}"
RUNS="${RUNS:-5}"

missing=()
command -v lowdown >/dev/null 2>&1 || missing+=(lowdown)
command -v cmark-gfm >/dev/null 2>&1 || missing+=(cmark-gfm)
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    { $sudo apt-get update -qq && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLVA_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target render_markdown_tool -j4 >/dev/null

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# The document render_markdown_bench renders: the fixture, its body repeated to 1 MiB.
doc="$WORK/readme.md"
fixture=nolva/tests/fixtures/markdown/readme.md
cp "$fixture" "$doc"
body="$(sed -n '/^# Harbour/,$p' "$fixture")"
while [ "$(stat -c %s "$doc")" -lt 1048576 ]; do printf '\n%s\n' "$body" >>"$doc"; done
mixed="$WORK/mixed.md"
python3 bench/mixed_readmes.py "$mixed" 1048576

for set in readme mixed; do
  file="$WORK/$set.md"
  echo "$set: $(stat -c %s "$file") bytes of markdown"
  python3 bench/compare_processes.py "$RUNS" \
    "nolva=$BUILD/bench/render_markdown_tool $file 100" \
    "lowdown=lowdown -Tterm --term-width=100 $file" \
    "cmark-gfm-html=cmark-gfm -e table -e strikethrough -e autolink -e tasklist $file"
done
