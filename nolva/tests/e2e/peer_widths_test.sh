#!/usr/bin/env bash
# The agent pane shows what a plain tmux pane of the same size shows for the
# same commands: emoji newer than libvterm's tables take two columns, newer
# marks join the character before, and APC and PM strings are dropped. Then
# `clear` leaves no stale halves of them behind.
source "$(dirname "$0")/lib.sh"

# Characters on which the system's wcwidth (that tmux uses) and utf8proc
# (that nolva uses) agree.
cat >"$WORK/cases.sh" <<'EOF'
printf '[\U0001F7E2 ok]\n'
printf '🥲cd\r\e[2CX\n'
printf '┌──────┐\n│🧠 ok │\n└──────┘\n'
printf '🟠🟡🟢🟣\r\e[4Cxy\n'
printf 'e\u0487z|\u0600a|\U0001F3FDx|\n'
printf '🥰🥳🥺🤨🤯 wait\r🥰 done\e[K\n'
printf 'before\e_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\e\\after\n'
printf 'p\e^privacy\e\\q\n'
printf '\e[70G\U0001F7E2x\n'
echo cases-done
EOF

start_beside_peer

# agent_rows: the agent pane's rows inside its border, trailing blanks cut.
agent_rows() {
  screen | sed -n '2,39p' | sed -e 's/^│//' -e 's/││.*$//' -e 's/ *$//'
}
peer_rows() { T capture-pane -p -t peer | sed -e 's/ *$//'; }

on_both "bash cases.sh" "cases-done"
same_as_peer "the cases"

on_both "clear; echo cleared" "cleared"
same_as_peer "after clear"
echo PASS
