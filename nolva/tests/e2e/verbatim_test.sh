#!/usr/bin/env bash
# F12 and Ctrl+\ send the next key to the agent unchanged, F1 included; a
# plain F1 after that opens the hub again.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
keys "cat -v" Enter
wait_for "cat -v"
# rows: the terminal's echo and cat's copy, both "^[OP", for each F1 sent.
rows_op() { screen | grep -c '^│\^\[OP  ' || true; }
keys F12 F1 Enter
wait_for "^[OP"
for ((i = 0; i < 100; i++)); do [ "$(rows_op)" -ge 2 ] && break; sleep 0.05; done
[ "$(rows_op)" -eq 2 ] || fail "F12 did not send F1 to the agent"
keys 'C-\' F1 Enter
for ((i = 0; i < 100; i++)); do [ "$(rows_op)" -ge 4 ] && break; sleep 0.05; done
[ "$(rows_op)" -eq 4 ] || fail "Ctrl+\\ did not send F1 to the agent"
screen | grep -qF "F1 commands" && fail "a verbatim F1 opened the hub"
keys F1
wait_for "F1 commands · choose a key"
keys Escape
wait_gone "F1 commands"
keys C-c
keys F1 q F1 q
wait_for "nolva-rc=0"
echo PASS
