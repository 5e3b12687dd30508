#!/usr/bin/env bash
# ESC[3J, which `clear` sends after ESC[H ESC[2J, empties a hosted pane's
# scrollback: an agent pane made shorter and taller again pulls none of the
# cleared lines back, and a shell's scrollback view has none to page through.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' NOLVA_SHELL=bash PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
keys "seq 1000 1100; clear; echo after-agent" Enter
wait_for "after-agent"
# row N: line N of the window (0 the top border), trailing blanks cut.
row() { screen | sed -n "$(($1 + 1))p" | sed -e 's/ *$//'; }
# sized ROWS: nolva has drawn its frame at ROWS rows.
sized() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(screen | wc -l)" = "$1" ] && row $(($1 - 1)) | grep -q '^└' && return 0
    sleep 0.05
  done
  fail "nolva never drew its frame at $1 rows"
}
T resize-window -t main -x 120 -y 20
sized 20
T resize-window -t main -x 120 -y 40
sized 40
sleep 0.3
case "$(row 1)" in
  "│after-agent "*) ;;
  *) fail "the agent pane pulled cleared lines back above its first row" ;;
esac
screen | grep -qE '│10[0-9][0-9] ' && fail "a cleared line came back"

# A shell in the right pane: F1, PgUp pages back through no cleared line.
keys F1 s
wait_for "f4→agent · shell · bash"
keys "seq 1000 1100; clear; echo after-shell" Enter
wait_for "after-shell"
keys F1 PPage
sleep 0.5
screen | grep -qE '│10[0-9][0-9] ' && fail "the shell's scrollback view showed a cleared line"
wait_for "after-shell"
echo PASS
