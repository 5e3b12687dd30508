#!/usr/bin/env bash
# Installs what is missing, builds nolva optimised and starts it with the
# arguments given, so that `scripts/run.sh +bash` hosts bash. The set-up and
# the build write to a log, shown only when one of them fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
here="$PWD"
cd "$root"
mkdir -p build
log="$root/build/run.log"
echo "nolva: setting up and building (log: $log)" >&2
if ! { bash scripts/setup.sh && cmake --preset release && cmake --build --preset release --target nolva -j "$(nproc)"; } \
    >"$log" 2>&1; then
  cat "$log" >&2
  echo "nolva: the build failed; its log is above and in $log" >&2
  exit 1
fi
cd "$here"
exec "$root/build/release/nolva/nolva" "$@"
