#!/usr/bin/env bash
# A path's narrow text is not UTF-8 on Windows: MinGW's library reads and
# writes it in its own code page. Outside the platform files a path becomes
# text through platform::path_to_utf8 / path_to_generic_utf8 (and is made from
# text through platform::path_from_utf8), so `.string()` and
# `.generic_string()` are flagged there. Build tools under tools/ run on the
# build machine and are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(grep -rnE '(\.|->)(generic_)?string[[:space:]]*\(\)' --include='*.cpp' --include='*.hpp' \
  nolva/src nolva-pty/src tui/src 2>/dev/null \
  | grep -vE '^(nolva/src/platform/|nolva-pty/src/backends/)' \
  | grep -vE '^[^:]*/tools/' || true)
if [ -n "$found" ]; then
  echo "Paths turned into text without platform::path_to_utf8:" >&2
  echo "$found" >&2
  exit 1
fi
