#!/usr/bin/env bash
# A fatal signal while nolva runs still gives the terminal back: alternate
# screen left, cursor shown, mouse reporting and bracketed paste off.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
pid="$(pgrep -n -f "^$NOLVA \+bash" || true)"
[ -n "$pid" ] || fail "nolva's process was not found"
kill -SEGV "$pid"
wait_for "nolva-rc="
[ "$(pane_flag alternate_on)" = 0 ] || fail "the alternate screen was not left"
[ "$(pane_flag cursor_flag)" = 1 ] || fail "the cursor is hidden"
[ "$(pane_flag mouse_any_flag)" = 0 ] && [ "$(pane_flag mouse_button_flag)" = 0 ] || fail "mouse reporting is on"
grep -qaF "$(printf '\033[?2004l')" "$RAW" || fail "bracketed paste was not switched off"
echo PASS
