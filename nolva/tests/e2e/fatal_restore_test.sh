#!/usr/bin/env bash
# A fatal signal while nolva runs still gives the terminal back: alternate
# screen left, cursor shown, mouse reporting and bracketed paste off, and the
# hosted program ended with it.
source "$(dirname "$0")/lib.sh"

# The agent ignores hang-ups, so only nolva's own clean-up can end it.
start "cd '$WORK' && stty -g >tty-before && '$NOLVA' +sh -c 'trap \"\" HUP; echo agent-ready; sleep 60'; rc=\$?; stty -g >tty-after; echo \"nolva-rc=\$rc\"; sleep 30"
wait_for "agent-ready"
# nolva is the child of this window's shell; other tests' windows run their own.
pid="$(pgrep -P "$(T display-message -p -t main '#{pane_pid}')" -x nolva || true)"
[ -n "$pid" ] || fail "nolva's process was not found"
agent="$(pgrep -P "$pid" -x sh || true)"
[ -n "$agent" ] || fail "the hosted program was not found"
kill -SEGV "$pid"
wait_for "nolva-rc="
for ((i = 0; i < 40; i++)); do kill -0 "$agent" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$agent" 2>/dev/null; then
  kill -KILL "$agent" 2>/dev/null || true
  fail "the hosted program outlived nolva's crash"
fi
[ "$(pane_flag alternate_on)" = 0 ] || fail "the alternate screen was not left"
[ "$(pane_flag cursor_flag)" = 1 ] || fail "the cursor is hidden"
[ "$(pane_flag mouse_any_flag)" = 0 ] && [ "$(pane_flag mouse_button_flag)" = 0 ] || fail "mouse reporting is on"
grep -qaF "$(printf '\033[?2004l')" "$RAW" || fail "bracketed paste was not switched off"
cmp -s "$WORK/tty-before" "$WORK/tty-after" || fail "the terminal's modes differ from before"
echo PASS
