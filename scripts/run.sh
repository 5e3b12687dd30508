#!/usr/bin/env bash
# Installs what is missing, builds nolva optimised and starts it with the
# arguments given, so that `scripts/run.sh +bash` hosts bash.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release --target nolva -j "$(nproc)" >&2
cd "$OLDPWD"
exec "$root/build/release/nolva/nolva" "$@"
