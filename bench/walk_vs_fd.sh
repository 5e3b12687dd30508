#!/usr/bin/env bash
# Times, in one run, nolva's repository walk (walk_tool, a whole process that
# walks as the files view does and prints every file) beside fd (Debian's
# fdfind) on the same trees: a generated repository of 20,000 files and
# /usr/include. Needs hyperfine and fd-find; installs them when missing.
# Usage: bench/walk_vs_fd.sh [build-dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/release}"

missing=()
command -v fdfind >/dev/null 2>&1 || missing+=(fd-find)
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOLVA_TESTS=OFF >/dev/null 2>&1
fi
cmake --build "$BUILD" --target walk_tool -j4 >/dev/null
TOOL="$BUILD/bench/walk_tool"
# The generated tree lives for this run only, in a folder of its own.
TREE="$(mktemp -d)"
trap 'rm -rf "$TREE"' EXIT
"$TOOL" --generated-tree "$TREE"

echo "== generated tree of 20,000 files ($TREE)"
"$TOOL" "$TREE"
hyperfine -N --warmup 3 --min-runs 20 \
  -n nolva-walk "$TOOL $TREE list" \
  -n fdfind "fdfind --hidden --exclude .git --type f . $TREE"

echo "== /usr/include"
"$TOOL" /usr/include
hyperfine -N --warmup 3 --min-runs 20 \
  -n nolva-walk "$TOOL /usr/include list" \
  -n fdfind "fdfind --type f . /usr/include"
