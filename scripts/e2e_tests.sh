#!/usr/bin/env bash
# Runs every end-to-end test (nolva/tests/e2e) against the nolva given, as
# ctest runs them against the sanitized build: so that the optimized build
# users run is tested too, where timing faults the sanitizers hide show.
# NOLVA_JOBS tests run at a time (default: the processor count); a failing
# test's output is shown, and the status says whether all passed.
#   scripts/e2e_tests.sh build/release/nolva/nolva
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x "${1:-}" ] || { echo "usage: scripts/e2e_tests.sh PATH-TO-NOLVA" >&2; exit 2; }
NOLVA="$(realpath "$1")"
NOLVA_SOURCE_DIR="$PWD"
export NOLVA NOLVA_SOURCE_DIR
jobs=${NOLVA_JOBS:-$(nproc)}
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# run_one TEST: its output to its own log, "pass NAME" or "FAIL NAME" said.
# The bound is ctest's for the same tests.
run_one() {
  local name
  name="$(basename "$1" .sh)"
  if timeout -k 10 300 bash "$1" >"$logs/$name.log" 2>&1 </dev/null; then
    echo "pass $name"
  else
    echo "FAIL $name"
  fi
}
export -f run_one
export logs

started=$SECONDS
# The longest tests first (nolva/tests/slow_tests.txt), then the rest by name.
{
  sed -n 's/^e2e_\([a-z0-9_]*\) \([0-9]*\)$/\2 \1/p' nolva/tests/slow_tests.txt | sort -rn |
    while read -r _ name; do if [ -f "nolva/tests/e2e/$name.sh" ]; then echo "nolva/tests/e2e/$name.sh"; fi; done
  printf '%s\n' nolva/tests/e2e/*_test.sh
} | awk '!seen[$0]++' | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} | tee "$logs/summary"
failed=$(grep -c '^FAIL' "$logs/summary" || true)
for name in $(sed -n 's/^FAIL //p' "$logs/summary"); do
  echo "--- $name ---"
  cat "$logs/$name.log"
done
echo "end-to-end tests against $NOLVA: $(grep -c . "$logs/summary") run, $failed failed, $((SECONDS - started)) s"
((failed == 0))
