#!/usr/bin/env bash
# A resized window reaches the hosted child's pseudo console, and the shell
# in the right pane follows the pane's new size.
source "$(dirname "$0")/lib.sh"

# size_becomes ROWS COLS: asks the shell its size until it tells ROWS COLS, as
# a resize reaches the child some time after the window changed.
size_becomes() {
  local i j
  for ((i = 0; i < 30; i++)); do
    keys "clear; stty size" Enter
    for ((j = 0; j < 10; j++)); do
      screen | grep -qE "(^|[^0-9])$1 $2([^0-9]|$)" && return 0
      sleep 0.05
    done
  done
  fail "the shell never told the size $1 $2"
}

start "cd '$WORK' && HOME='$WORK' NOLVA_SHELL=bash PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
# 120 columns: the right pane takes 48, the agent pane 72 (70 inside), 38 rows inside.
keys "stty size" Enter
wait_for "38 70"
T resize-window -t main -x 100 -y 30
# 100 columns: the right pane takes 40, the agent pane 60 (58 inside), 28 rows inside.
size_becomes 28 58
# The right pane's shell: 40 columns less its border, 28 rows inside.
keys F1 s
wait_for "f4→agent · shell"
keys "stty size" Enter
wait_for "28 38"
T resize-window -t main -x 120 -y 40
size_becomes 38 46
echo PASS
