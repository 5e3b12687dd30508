#!/usr/bin/env bash
# The agent pane shows what a plain tmux pane of the same size shows, cell by
# cell, for a combining mark after a character in the last column: after G0
# was designated (`tput sgr0`, vim, less and dialog send ESC ( B), when the
# mark comes in a later write, and after a wide character. The mark joins the
# character, the cursor stays on its row at the edge, and after `clear`
# nothing of the mark is left anywhere on nolva's screen.
source "$(dirname "$0")/lib.sh"

cat >"$WORK/cases.sh" <<'CASES'
# No echo: an answer that came before `read` took the terminal would be echoed.
stty -echo
cols=$(tput cols)
pos() { printf '\e[6n'; IFS='[;' read -r -d R _ row col; }
# edge ROW NAME LAST: the cursor is still on ROW, at column LAST or past it
# (tmux 3.3a reports one past the last column while a wrap is pending).
edge() {
  pos
  printf '\rA\n'
  if [ "$row" = "$1" ] && [ "$col" -ge "$3" ]; then echo "$2 stays"; else echo "$2 moved to $row;$col"; fi
}
printf '\033(B'
clear
pos; r=$row; printf '%*s' $((cols - 1)) ''; printf 'e\314\201'; edge "$r" designated "$cols"
pos; r=$row; printf '%*se' $((cols - 1)) ''; sleep 0.2; printf '\314\201'; edge "$r" later "$cols"
# libvterm keeps the cursor on a wide character's first column.
pos; r=$row; printf '%*s中' $((cols - 2)) ''; sleep 0.2; printf '\314\201'; edge "$r" wide $((cols - 1))
stty echo
echo cases-done
CASES

start_beside_peer

agent_rows() { T capture-pane -e -p -t main | sed -n '2,39p' | cells crop; }
peer_rows() { T capture-pane -e -p -t peer | cells; }

on_both "bash cases.sh" "cases-done"
same_as_peer "the marks at the edge"
for name in designated later wide; do
  screen | grep -qF "$name stays" || fail "the cursor left the row of the mark ($name)"
done

on_both "clear; echo cleared" "cleared"
same_as_peer "after clear"
mark=$'\xcc\x81'
T capture-pane -p -t main | grep -qF "$mark" && fail "a mark is left on nolva's screen after clear"
echo PASS
