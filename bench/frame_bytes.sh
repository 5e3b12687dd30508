#!/usr/bin/env bash
# The bytes the host's drawing writes for a fixed session (frame_bytes_tool:
# a child's repaints, scrolling styled text, wide characters and marks, the
# alternate screen, scrollback views and resizes, drawn beside a second pane,
# with and without colours), hashed. BEFORE=path to another build's
# frame_bytes_tool compares the two byte for byte and says where they part.
# Usage: bench/frame_bytes.sh [build-dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build/release}" && pwd)"
TOOL="$BUILD/bench/frame_bytes_tool"
[ -x "$TOOL" ] || cmake --build "$BUILD" --target frame_bytes_tool -j3 >/dev/null
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
echo "this build:   $("$TOOL" --out "$WORK/after")"
[ -n "${BEFORE:-}" ] || exit 0
echo "BEFORE build: $("$BEFORE" --out "$WORK/before")"
if cmp -s "$WORK/before" "$WORK/after"; then
  echo "same bytes"
else
  cmp "$WORK/before" "$WORK/after" | head -1
  echo "DIFFERENT bytes"
  exit 1
fi
