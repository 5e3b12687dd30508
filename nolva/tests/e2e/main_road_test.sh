#!/usr/bin/env bash
# nolva hosting bash: panes drawn, typing echoed, the F1 hub, quit asked
# twice while the agent runs, and the terminal given back as it was.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && stty -g >tty-before && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; rc=\$?; stty -g >tty-after; echo \"nolva-rc=\$rc\"; sleep 30"
wait_for "e2e\$"
screen | grep -q "┌ bash" || fail "the agent pane's title is not drawn"
screen | head -1 | grep -q "┐┌" || fail "the right pane is not beside the agent pane"
[ "$(pane_flag alternate_on)" = 1 ] || fail "not on the alternate screen"

# Typing reaches the agent and its echo is drawn.
keys "echo hello-from-e2e" Enter
wait_for "hello-from-e2e"
[ "$(screen | grep -c hello-from-e2e)" -ge 2 ] || fail "the command's output is not drawn"

# The hub and its keys.
keys F1
wait_for "F1 commands · choose a key"
keys "?"
wait_for "F1 key reference"
wait_for "this full reference"
keys Escape
wait_gone "F1 key reference"
keys F1 d
wait_for "emulation state"
keys F1 d
wait_gone "emulation state"
keys F1 z
wait_gone "┐┌"
keys F1 z
wait_for "┐┌"
keys F1 l F1
wait_for "layout: One column (1 column; one agent); cycle"
escape

# Quit is asked twice while the agent runs.
keys F1 q
wait_for "F1, Q again to quit"
keys F1 q
wait_for "nolva-rc=0"
[ "$(pane_flag alternate_on)" = 0 ] || fail "the alternate screen was not left"
[ "$(pane_flag cursor_flag)" = 1 ] || fail "the cursor is hidden"
[ "$(pane_flag mouse_any_flag)" = 0 ] && [ "$(pane_flag mouse_button_flag)" = 0 ] || fail "mouse reporting is on"
tail -c 400 "$RAW" | grep -qaF "$(printf '\033[?2004l')" || fail "bracketed paste was not switched off"
cmp -s "$WORK/tty-before" "$WORK/tty-after" || fail "the terminal's modes differ from before: $(cat "$WORK/tty-before") / $(cat "$WORK/tty-after")"
echo PASS
