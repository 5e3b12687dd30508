#!/usr/bin/env bash
# The terminal goes away under a nolva that ignores hang-ups (as under
# nohup): its input ends, and nolva ends too, and its hosted program with it,
# rather than running on with nobody to see or type.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && trap '' HUP && '$NOLVA' +sh -c 'trap \"\" HUP; echo agent-ready; sleep 6093'; sleep 30"
wait_for "agent-ready"
pid="$(pgrep -P "$(T display-message -p -t main '#{pane_pid}')" -x nolva || true)"
[ -n "$pid" ] || fail "nolva's process was not found"
agent="$(pgrep -P "$pid" -x sh || true)"
[ -n "$agent" ] || fail "the hosted program was not found"

# The terminal closes: the window and its server go.
stop_server
gone() {
  local what="$1" p="$2" i
  for ((i = 0; i < 100; i++)); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.05; done
  pkill -KILL -P "$agent" 2>/dev/null || true
  kill -KILL "$pid" "$agent" 2>/dev/null || true
  echo "FAIL: $what still ran five seconds after its terminal closed" >&2
  exit 1
}
gone nolva "$pid"
gone "the hosted program" "$agent"
echo PASS
