#!/usr/bin/env bash
# Rows selected with F7 and copied with y reach the clipboard as OSC 52.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
keys F1 d
wait_for "emulation state"
keys F7
wait_for "v more · y copy"
keys y
wait_for "copied 1 row · ⏎ agent"
# "emulation state", the first row of the diagnostics view.
wait_raw '\033]52;c;ZW11bGF0aW9uIHN0YXRl\033\\'
keys Escape
wait_gone "copied 1 row"
echo PASS
