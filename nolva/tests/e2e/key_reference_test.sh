#!/usr/bin/env bash
# The key reference taller than the screen: Up, Down, Home and End scroll it,
# at 120x40 and at 80x24, with a scrollbar telling there is more; the keys
# that choose a command or close the hub keep doing so.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"

first="open the command hub; command keys"
last="back to the agent (shell, find box"
keys F1 "?"
wait_for "F1 key reference"
wait_for "$first"
screen | grep -qF "$last" && fail "the whole reference fits, so nothing tests its scrolling"
screen | grep -qF "█" || fail "no scrollbar tells that the reference goes on"

keys End
wait_for "$last"
wait_gone "$first"
wait_for "Ctrl+S (files)"
keys Home
wait_for "$first"
wait_gone "$last"
keys Down
wait_gone "$first"
wait_for "show git / reader, keeping current focus"
keys Up
wait_for "$first"

# Esc still closes it.
escape
wait_gone "F1 key reference"

# At 80x24, the same rows are reached.
T resize-window -t main -x 80 -y 24
keys F1 "?"
wait_for "F1 key reference"
for _ in $(seq 1 70); do keys Down; done
wait_for "Esc or q"
wait_for "F1 key reference"
keys Home
wait_for "open the command hub"

# PgDn still pages the right pane, closing the hub.
keys PageDown
wait_gone "F1 key reference"
keys F1 q F1 q
wait_for "nolva-rc=0"
