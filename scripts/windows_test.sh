#!/usr/bin/env bash
# Runs every unit-test program of the Windows build (scripts/windows_build.sh)
# under wine, then the pseudo-console smoke test. Wine uses a prefix of its
# own, made once and kept in the cache ($NOLVA_WINEPREFIX overrides it).
# Runs them all, then names each failing program with its failures; ends with
# one line saying what ran.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/windows}
cache_root=${NOLVA_WIN_CACHE:-$HOME/.cache/nolva-win}
export WINEPREFIX=${NOLVA_WINEPREFIX:-$cache_root/wineprefix-tests}
export WINEDEBUG=-all
# No window system: wine's console stays on the terminal it is given.
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

start=$SECONDS
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows_test: making the wine prefix $WINEPREFIX" >&2
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  # wineboot leaves its server running for a few seconds, and a second server
  # for the same prefix is refused: wait for that one to end first.
  "$wineserver" -w
fi
# With no window system wine makes no top-level window, and the program keeps
# a hidden one to hear of a log-off: the null display driver lets it be made.
# The desktop takes its driver when a server starts, so that server must end.
if ! grep -qF '"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$wineserver" -w
fi
# One server for the whole run, ended with it. A server already there is
# another run's on the same prefix: it is waited for, never ended from here.
if ! "$wineserver" -p 2>/dev/null; then
  echo "windows_test: another run uses the wine prefix $WINEPREFIX; waiting for it to end" >&2
  "$wineserver" -w
  "$wineserver" -p || { echo "windows_test: could not start a wine server for $WINEPREFIX" >&2; exit 1; }
fi
trap '"$wineserver" -k 2>/dev/null || true' EXIT

shopt -s nullglob
programs=("$build"/*/*_tests.exe "$build"/*_tests.exe)
if ((${#programs[@]} == 0)); then
  echo "windows_test: no test programs in $build: run scripts/windows_build.sh first" >&2
  exit 1
fi
logs=$build/test-logs
rm -rf "$logs" && mkdir -p "$logs"
# The programs run side by side, a few at a time: most of their time is spent
# waiting on wine, not on the processor.
parallel=${NOLVA_WIN_TEST_JOBS:-4}
for p in "${programs[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  name=$(basename "$p" .exe)
  ( rc=0; "$wine" "$p" --gtest_brief=1 >"$logs/$name.log" 2>&1 || rc=$?; echo "$rc" >"$logs/$name.rc" ) &
done
wait
passed=0 tests=0 skipped=0 failed=()
for p in "${programs[@]}"; do
  name=$(basename "$p" .exe)
  # A crash on a thread can leave wine's exit code 0: a run passes only with
  # gtest's closing line and no unhandled exception.
  if [ "$(cat "$logs/$name.rc")" != 0 ] || ! grep -q '^\[  PASSED  \]' "$logs/$name.log" ||
    grep -q '^wine: Unhandled' "$logs/$name.log"; then
    failed+=("$name")
    continue
  fi
  n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?.*/\1/p' "$logs/$name.log" | tail -n 1)
  s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?.*/\1/p' "$logs/$name.log" | tail -n 1)
  tests=$((tests + ${n:-0})) skipped=$((skipped + ${s:-0})) passed=$((passed + 1))
done
if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "windows_test: $name failed under wine:" >&2
    grep -E -A3 ': Failure$|^wine: Unhandled' "$logs/$name.log" | head -n 60 >&2 || tail -n 40 "$logs/$name.log" >&2
  done
  echo "windows_test: ${#failed[@]} of ${#programs[@]} programs failed; their whole output is in $logs" >&2
  exit 1
fi

bash scripts/windows_smoke.sh "$build"
echo "windows_test: $passed programs, $tests tests passed ($skipped skipped) and the smoke test under wine in $((SECONDS - start))s"
