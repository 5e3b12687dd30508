#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the rules
# that keep OS headers in the platform files and paths out of narrow text, a
# short run of each fuzz target and the unit and end-to-end tests under the
# sanitizers (one clang build serves both), the end-to-end tests again
# against the optimized nolva that scripts/run.sh builds, then the Windows
# build's unit tests and its pseudo-console smoke test under wine.
# The Windows build runs beside the Linux steps at the lowest priority: it
# takes only what they leave idle (their tests mostly wait), so their timing
# is theirs alone. Each step's time is printed as it ends, and all at the end.
# NOLVA_JOBS sets the builds' parallelism (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${NOLVA_JOBS:-$(nproc)}
# A checkout anywhere shares the compiler cache with every other one.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

started=$SECONDS
times=()
windows_pid=""
finish() {
  local rc=$?
  # The Windows build is this run's own child, in a process group of its own.
  [ -n "$windows_pid" ] && kill -TERM -- "-$windows_pid" 2>/dev/null || true
  ((${#times[@]})) && printf 'test.sh: %s\n' "${times[@]}" >&2
  local total=$((SECONDS - started))
  echo "test.sh: all $((total / 60))m$((total % 60))s$( ((rc == 0)) || echo ", FAILED")" >&2
}
trap finish EXIT

took() {  # NAME SECONDS
  times+=("$(printf '%-30s %3dm%02ds' "$1" $(($2 / 60)) $(($2 % 60)))")
}
# step NAME COMMAND...: runs the command, then says how long it took.
step() {
  local name=$1 t0=$SECONDS rc=0
  shift
  "$@" || rc=$?
  took "$name" $((SECONDS - t0))
  if ((rc != 0)); then
    echo "test.sh: $name failed after $((SECONDS - t0))s" >&2
    exit "$rc"
  fi
  echo "test.sh: $name took $((SECONDS - t0))s" >&2
}

checks() {
  bash scripts/setup.sh
  bash scripts/check_os_headers.sh
  bash scripts/check_path_text.sh
}
build() {  # PRESET [TARGET]
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" ${2:+--target "$2"} -j "$jobs"
}

step "set-up and checks" checks

mkdir -p build
windows_log=build/windows-build.log
windows_end=build/windows-build.end
rm -f "$windows_end"
windows_t0=$SECONDS
# In a session of its own it is also a scheduling group of its own where the
# kernel groups by session (autogroup), whose weight is set low too.
setsid nice -n 19 env NOLVA_WIN_JOBS="$jobs" bash -c \
  'echo 19 2>/dev/null >/proc/self/autogroup || true
   bash scripts/windows_build.sh; rc=$?; echo "$SECONDS" >"$0"; exit "$rc"' "$windows_end" \
  >"$windows_log" 2>&1 </dev/null &
windows_pid=$!
echo "test.sh: the Windows build runs beside the Linux steps (log: $windows_log)" >&2

step "sanitized build" build test
step "fuzz smoke" bash scripts/fuzz_smoke.sh build/sanitized
step "sanitized tests" ctest --preset test -j "$jobs"

# The build users run is the build tested: timing faults hide under the
# sanitizers and show in the optimized build, and the other way round.
step "release build" build release nolva
step "release end-to-end tests" env NOLVA_JOBS="$jobs" bash scripts/e2e_tests.sh build/release/nolva/nolva

windows_rc=0
wait "$windows_pid" || windows_rc=$?
windows_pid=""
# Its own time: it may have ended well before the Linux steps.
windows_took=$(cat "$windows_end" 2>/dev/null || echo $((SECONDS - windows_t0)))
took "Windows build (beside)" "$windows_took"
if ((windows_rc != 0)); then
  tail -n 60 "$windows_log" >&2
  echo "test.sh: the Windows build failed; its whole log is $windows_log" >&2
  exit "$windows_rc"
fi
echo "test.sh: the Windows build took ${windows_took}s beside the Linux steps" >&2
step "Windows tests under wine" bash scripts/windows_test.sh build/windows
