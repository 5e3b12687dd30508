#!/usr/bin/env bash
# nolva's repository walk (walk_tool, a whole process that walks as the files
# view does and prints every file) beside fd (Debian's fdfind) on the same
# trees: a generated repository just under the walk's cap and /usr/include.
# The walk runs on one thread, so fd runs both with its default threads and
# with one (-j1); on a busy host its threads cost more than they save. Runs
# alternate between the three (compare_processes.py, without a shell in
# between); each figure is the median, with ratios of wall and CPU time.
# Before timing, the script compares what each lists and says whether the
# work is equal: past its cap (20,000 files, 50,000 entries) the walk keeps
# no more files.
# Needs fd-find; installs it when missing.
# Usage: bench/walk_vs_fd.sh [build-dir]   (default build/release; RUNS=21)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/release}"
RUNS="${RUNS:-21}"

if ! command -v fdfind >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fd-find >/dev/null
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOLVA_TESTS=OFF >/dev/null 2>&1
fi
cmake --build "$BUILD" --target walk_tool -j4 >/dev/null
TOOL="$(cd "$BUILD" && pwd)/bench/walk_tool"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# The generated tree holds 20,000 files and its .gitignore, one past the
# 20,000 the walk keeps; ten fewer bring it under the cap.
TREE="$WORK/tree"
mkdir "$TREE"
"$TOOL" --generated-tree "$TREE"
rm "$TREE"/pkg19/mod9/src/file9?.*

# compare TITLE DIR FD-ARGS...: what each lists, then the timed runs.
compare() {
  local title=$1 dir=$2
  shift 2
  "$TOOL" "$dir" list | LC_ALL=C sort >"$WORK/walk.txt"
  (cd "$dir" && fdfind "$@" .) | sed 's|^\./||' | LC_ALL=C sort >"$WORK/fd.txt"
  local walked found work
  walked=$(wc -l <"$WORK/walk.txt")
  found=$(wc -l <"$WORK/fd.txt")
  if cmp -s "$WORK/walk.txt" "$WORK/fd.txt"; then
    work="equal work, both list the same $walked files"
  elif "$TOOL" "$dir" | grep -q capped; then
    work="UNEQUAL work, the walk stops at its cap with $walked files, fd lists $found"
  else
    work="UNEQUAL work, the walk lists $walked files, fd $found"
  fi
  echo "== $title ($work)"
  python3 bench/compare_processes.py --direct --summary "$title ($work)" "$RUNS" \
    "walk=$TOOL $dir list" \
    "fd=fdfind $* . $dir" \
    "fd-j1=fdfind -j1 $* . $dir"
}

echo "walk/fd: medians of $RUNS alternating runs, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
compare "generated repository" "$TREE" --hidden --exclude .git --type f
compare "/usr/include" /usr/include --type f
echo "load at the end $(cut -d' ' -f1 /proc/loadavg)"
