#!/usr/bin/env bash
# The session agent exits while a shell still runs: nolva stays, its pane
# tells how to leave and refuses to close, and F1, Q (asked twice while the
# shell runs) still hands back the agent's final rows and its exit code.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
keys F1 s
wait_for "shell · "
keys F4 "printf 'held row one\\nheld row two\\n'; exit 3" Enter
wait_for "bash · exited (3) · shell open · F1, Q to quit"
sleep 0.3
screen | grep -qF "nolva-rc=" && fail "nolva ended while a shell still runs"

# x on the session's own pane closes nothing; the notice has no room beside
# the right pane, and is cut at its start once the pane is hidden.
keys x
wait_for "bash · exited (3) · refused · widen to see why · shell open"
keys F1 z
wait_gone "┐┌"
keys x
wait_for "┌ bash · exited (3) · …t pane is the session — its exit is nolva's. F1, Q is the way out. · shell open · F1, Q to quit ┐"
screen | grep -qF "held row two" || fail "the exited agent's screen is gone"

# Quitting asks again while the shell runs, then reports the agent's end.
keys F1 q
wait_for "bash · exited (3) · F1, Q again to quit"
keys F1 q
wait_for "nolva-rc=3"
out="$(screen)"
order="$(grep -nxF -e "held row two" -e "bash exited: ExitStatus { code: 3, signal: None }" -e "nolva-rc=3" <<<"$out" |
  cut -d: -f1 | tr '\n' ' ')"
read -r a b c <<<"$order"
[ -n "${c:-}" ] && [ "$a" -lt "$b" ] && [ "$b" -lt "$c" ] || fail "rows, exit line and status missing or out of order: $order"
[ "$(pane_flag alternate_on)" = 0 ] || fail "the alternate screen was not left"
echo PASS
