#!/usr/bin/env bash
# F1, S starts a shell in the right pane that takes typing; F4 returns to
# the agent; F1, X twice (its prompt drawn between) closes the shell.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' NOLVA_SHELL=bash PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
keys F1 s
wait_for "f4→agent · shell · bash"
keys "echo in-the-shell-$((6 * 7))" Enter
wait_for "in-the-shell-42"
keys F4
keys "echo in-the-agent" Enter
wait_for "in-the-agent"
keys F1 x
wait_for "again F1, X: kill · "
keys F1 x
wait_for "no shell"
keys F1 q F1 q
wait_for "nolva-rc=0"
echo PASS
