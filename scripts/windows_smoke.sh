#!/usr/bin/env bash
# The Windows build's pseudo-console smoke test under wine, run by
# scripts/windows_test.sh (which sets up WINEPREFIX and the server):
# 1. nolva.exe, inside a pseudo terminal, hosts a small Windows program that
#    prints a marker and exits with 7: the marker and the exit line show and
#    nolva.exe exits with 7;
# 2. a program nolva.exe hosts starts a child of its own; once nolva.exe is
#    killed, both are gone (the job object ends them);
# 3. an argument beyond ASCII reaches nolva.exe whole (from the wide command
#    line, not the ANSI argv): its refusal names the program as typed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/windows}
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix}"
export WINEDEBUG=-all
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
nolva=$(realpath "$build/nolva/nolva.exe")
child=$(realpath "$build/nolva/nolva_smoke_child.exe")
# nolva finds the hosted program on PATH, as a user's would be.
export WINEPATH="Z:${child%/*}"
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "windows_smoke: $*" >&2; exit 1; }

# 1. Output and exit code.
marker="nolva-smoke-$$-$RANDOM"
set +e
COLUMNS=100 LINES=30 timeout 120 script -qec "stty cols 100 rows 30; '$wine' '$nolva' +nolva_smoke_child '$marker' 7" \
  "$work/typescript" </dev/null >"$work/out" 2>&1
rc=$?
set -e
# wine's console may draw text a character at a time between cursor
# sequences, and a space as "erase, move right": compare the text alone.
plain() { sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b[()][0-9A-Za-z]//g' "$1" | tr -d ' \r\n'; }
plain "$work/out" >"$work/out.plain"
grep -qF "$marker" "$work/out.plain" || { cat -v "$work/out" >&2; fail "the hosted program's marker is missing"; }
grep -qF "nolva_smoke_childexited:ExitStatus{code:7,signal:None}" "$work/out.plain" ||
  { cat -v "$work/out" >&2; fail "the exit line is missing"; }
[ "$rc" = 7 ] || { cat -v "$work/out" >&2; fail "nolva.exe exited with $rc, not the hosted program's 7"; }

# 2. The job object: nothing nolva.exe started outlives it. The shell that
# script starts becomes nolva.exe's wine process (exec), so its id is kept.
tag="nolva-job-$$-$RANDOM"
COLUMNS=100 LINES=30 script -qec "stty cols 100 rows 30; echo \$\$ >'$work/host.pid'; exec '$wine' '$nolva' +nolva_smoke_child --parent $tag" \
  /dev/null </dev/null >"$work/job-out" 2>&1 &
pids+=($!)
# The hosted program and its child, by their Windows command lines.
running() { pgrep -f -- "nolva_smoke_child\.exe.* $1 $tag" >/dev/null; }
for ((i = 0; i < 600; i++)); do
  running --sleeper && break
  sleep 0.1
done
running --sleeper || { cat -v "$work/job-out" >&2; fail "the hosted program's child did not start"; }
host=$(cat "$work/host.pid")
pids+=("$host")
kill -KILL "$host"
for ((i = 0; i < 300; i++)); do
  running --sleeper || running --parent || break
  sleep 0.1
done
! running --parent || fail "the hosted program outlived nolva.exe"
! running --sleeper || fail "the hosted program's child outlived nolva.exe"

# 3. Arguments beyond ASCII.
name=$'\xe6\x97\xa5\xe6\x9c\xac-nowhere-'"$$"
set +e
LC_ALL=C.UTF-8 timeout 120 "$wine" "$nolva" "+$name" </dev/null >"$work/arg-out" 2>&1
rc=$?
set -e
grep -qF "\`$name\` was not found" "$work/arg-out" || { cat -v "$work/arg-out" >&2; fail "the argument beyond ASCII did not come through"; }
[ "$rc" = 2 ] || { cat -v "$work/arg-out" >&2; fail "nolva.exe exited with $rc refusing an unknown program, not 2"; }
echo "windows_smoke: the hosted program's output and exit code came through; its child ended with nolva.exe; an argument beyond ASCII came through whole"
