#!/usr/bin/env bash
# nolva's resident memory while outside input keeps coming: it runs in tmux in
# a scratch repository, hosting a quiet fake agent, while one flood plays; its
# memory is sampled every second and the peak is printed. Flat is right: what
# a flood makes nolva keep has a bound.
#
#   append   a log appended 900 times a second (open, append, close), 60 s
#   loop     the same as fast as a shell-less writer goes, 40 s
#   listing  a `claude agents --json` that prints forever, polled every 3 s
#            once the worktree list has been opened, 60 s
#
# Usage: bench/memory_floods.sh [nolva-binary] [scenario...]
#        (default build/release/nolva/nolva and every scenario; SECONDS_EACH
#        overrides the length of each)
set -euo pipefail
cd "$(dirname "$0")/.."
NOLVA="$(realpath "${1:-build/release/nolva/nolva}")"
shift || true
SCENARIOS=("$@")
[ ${#SCENARIOS[@]} -gt 0 ] || SCENARIOS=(append loop listing)
[ -x "$NOLVA" ] || { echo "no nolva at $NOLVA (cmake --build --preset release --target nolva)" >&2; exit 2; }
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 2; }

WORK="$(mktemp -d)"
SOCK="nolva-mem-$$"
T() { tmux -L "$SOCK" -f /dev/null "$@"; }
cleanup() {
  T kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCK"  # tmux leaves it behind
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT

# The fake agent: named claude so that the listing is polled; it sleeps. Run
# as `claude agents ...` it prints a JSON array that never ends.
mkdir -p "$WORK/bin"
cat >"$WORK/bin/claude" <<'SH'
#!/bin/sh
if [ "$1" = agents ]; then
  printf '['
  exec yes '{"pid":1,"sessionId":"x","cwd":"/","status":"busy"},'
fi
printf 'fake-claude\r\n'
exec sleep 100000
SH
chmod +x "$WORK/bin/claude"

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
hwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

run() {
  local scenario="$1" secs repo pid writer=""
  case "$scenario" in
    append | listing) secs="${SECONDS_EACH:-60}" ;;
    loop) secs="${SECONDS_EACH:-40}" ;;
    *) echo "unknown scenario $scenario" >&2; return 2 ;;
  esac
  repo="$WORK/repo-$scenario"
  mkdir -p "$repo"
  git -C "$repo" init -q
  T kill-server 2>/dev/null || true
  T new-session -d -x 160 -y 45 -s main \
    "cd '$repo' && PATH='$WORK/bin':\"\$PATH\" HOME='$WORK' exec '$NOLVA' +claude"
  pid="$(T display-message -p -t main '#{pane_pid}')"
  for _ in $(seq 100); do
    T capture-pane -p -t main | grep -q fake-claude && break
    sleep 0.1
  done
  sleep 1
  local start
  start="$(rss_kb "$pid")"
  case "$scenario" in
    append)
      python3 - "$repo/app.log" "$secs" <<'PY' &
import sys, time
path, secs = sys.argv[1], float(sys.argv[2])
start = time.monotonic(); n = 0
while time.monotonic() - start < secs:
    with open(path, "a") as f:
        f.write("line %d of the log that keeps growing\n" % n)
    n += 1
    ahead = start + n / 900 - time.monotonic()
    if ahead > 0: time.sleep(ahead)
PY
      writer=$!
      ;;
    loop)
      python3 - "$repo/app.log" "$secs" <<'PY' &
import sys, time
path, secs = sys.argv[1], float(sys.argv[2])
start = time.monotonic(); n = 0
while time.monotonic() - start < secs:
    with open(path, "a") as f:
        f.write("line %d\n" % n)
    n += 1
PY
      writer=$!
      ;;
    listing)
      # The worktree list opened once lets the listing be polled.
      T send-keys -t main F5
      sleep 0.5
      T send-keys -t main w
      ;;
  esac
  local peak=0 now i
  for ((i = 0; i < secs; i++)); do
    sleep 1
    now="$(rss_kb "$pid")"
    ((now > peak)) && peak=$now
  done
  [ -n "$writer" ] && wait "$writer"
  sleep 3
  now="$(rss_kb "$pid")"
  printf '%-8s %3ss  resident at start %s, peak %s (VmHWM %s), 3 s after %s\n' "$scenario" "$secs" \
    "$(mb "$start")" "$(mb "$peak")" "$(mb "$(hwm_kb "$pid")")" "$(mb "$now")"
  T kill-server 2>/dev/null || true
  sleep 0.5
}

echo "nolva: $NOLVA"
for s in "${SCENARIOS[@]}"; do run "$s"; done
