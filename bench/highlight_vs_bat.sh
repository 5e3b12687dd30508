#!/usr/bin/env bash
# Compares, in one run, nolva's highlighter with bat on the same 5,000-line
# C++ and Python files: lines per second of each. nolva's figure comes from
# the Google Benchmark highlight_bench (line by line, state carried, grammar
# already loaded); bat's from timing `batcat --color=always --paging=never`
# over the same files, start-up included.
# Usage: bench/highlight_vs_bat.sh [build-dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/release}"
RUNS="${RUNS:-5}"

# bat is only needed here; install it when missing.
if ! command -v batcat >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends bat >/dev/null ||
    { $sudo apt-get update -qq && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends bat >/dev/null; }
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOLVA_TESTS=OFF >/dev/null 2>&1
fi
cmake --build "$BUILD" --target highlight_bench -j4 >/dev/null 2>&1

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# The files the benchmark highlights: each sample repeated to 5,000 lines.
make_file() {
  local sample=$1 out=$2
  : >"$out"
  while [ "$(wc -l <"$out")" -lt 5000 ]; do cat "$sample" >>"$out"; done
  head -n 5000 "$out" >"$out.tmp" && mv "$out.tmp" "$out"
}
make_file bench/nolva_highlight/sample.cpp.txt "$WORK/sample.cpp"
make_file bench/nolva_highlight/sample.py.txt "$WORK/sample.py"

bat_rate() {
  local file=$1 start end best=""
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    batcat --color=always --paging=never "$file" >/dev/null
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
  done
  echo $((5000 * 1000000000 / best))
}

json="$WORK/bench.json"
"$BUILD/bench/highlight_bench" --benchmark_filter='BM_Highlight' --benchmark_repetitions="$RUNS" \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json" 2>/dev/null
nolva_rate() {
  python3 - "$json" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b["name"] == sys.argv[2] + "_max":
        print(int(b["lines_per_second"]))
        break
else:
    rates = [b["lines_per_second"] for b in data["benchmarks"] if b["name"].startswith(sys.argv[2])]
    print(int(max(rates)))
PY
}

printf '%-8s %16s %16s %8s\n' file "nolva lines/s" "bat lines/s" ratio
for pair in "C++:BM_HighlightCpp5000:sample.cpp" "Python:BM_HighlightPython5000:sample.py"; do
  IFS=: read -r label bench file <<<"$pair"
  n=$(nolva_rate "$bench")
  b=$(bat_rate "$WORK/$file")
  printf '%-8s %16d %16d %8s\n' "$label" "$n" "$b" "$(python3 -c "print(f'{$n / $b:.2f}')")"
done
