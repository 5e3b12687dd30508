#!/usr/bin/env bash
# The cursor a program saves is the one it gets back, whatever the window did
# meanwhile: a full-screen program resized while it runs leaves the shell's
# next line where the program found it, plain, with the cursor shown; and a
# restore with nothing saved leaves the cursor shown and the pen plain.
source "$(dirname "$0")/lib.sh"

esc=$'\e'
styled() { T capture-pane -e -p -t main; }
cursor() { T display-message -p -t main '#{cursor_flag} #{cursor_x},#{cursor_y}'; }

# A program on the alternate screen, in bold reverse with the cursor hidden,
# that leaves once the test tells it to.
cat >"$WORK/alt.sh" <<EOF
printf '\\e[?1049h\\e[?25l\\e[1;7m\\e[10;20HALT'
while [ ! -e '$WORK/go' ]; do sleep 0.05; done
printf '\\e[0m\\e[?25h\\e[?1049l'
echo after
EOF

start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
keys "clear" Enter
sleep 0.3
keys "bash alt.sh" Enter
wait_for "ALT"
T resize-window -t main -x 100 -y 30
sleep 0.5
touch "$WORK/go"
wait_for "after"
sleep 0.5
# The agent pane's inside starts at row 1, column 1 of the window: the
# command was typed on its row 0, so the program's output lands on row 1.
row="$(screen | grep -n 'after' | cut -d: -f1)"
[ "$row" = 3 ] || fail "\`after\` is on window row $((row - 1)), not 2 (the pane's row 1)"
line="$(styled | sed -n 3p)"
[[ ${line%%after*} != *"$esc[1m"* && ${line%%after*} != *"$esc[7m"* ]] ||
  fail "\`after\` is bold or reversed: $(printf '%q' "$line")"
prompt="$(styled | sed -n 4p)"
[[ $prompt == *"e2e\$"* && $prompt != *"$esc[7m"* ]] || fail "the prompt is not plain below: $(printf '%q' "$prompt")"
[ "$(cursor)" = "1 6,3" ] || fail "the cursor is not shown after the prompt: $(cursor)"

# A restore with nothing saved, in a fresh nolva.
new_server
start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
keys "clear" Enter
sleep 0.3
keys "printf '\\e8'; echo re''stored" Enter
wait_for "restored"
sleep 0.5
[ "$(cursor | cut -d' ' -f1)" = 1 ] || fail "the cursor is hidden after a restore with nothing saved"
if styled | grep -qE "$esc\[[0-9;]*(38|48);2;0;0;0"; then
  fail "a restore with nothing saved gave a black pen: $(styled | head -3 | cat -A)"
fi
echo PASS
