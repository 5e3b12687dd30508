#!/usr/bin/env bash
# A resized window reaches the hosted child's pseudo console.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
# 120 columns: the right pane takes 48, the agent pane 72 (70 inside), 38 rows inside.
keys "stty size" Enter
wait_for "38 70"
T resize-window -t main -x 100 -y 30
sleep 0.5
keys "clear; stty size" Enter
# 100 columns: the right pane takes 40, the agent pane 60 (58 inside), 28 rows inside.
wait_for "28 58"
echo PASS
