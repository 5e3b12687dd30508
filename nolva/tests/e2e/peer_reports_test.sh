#!/usr/bin/env bash
# The agent pane shows what a plain tmux pane of the same size shows, styles
# and colours included, for the soft hyphen (a column of its own, so what
# follows and the cursor reports stand where the program put them), DECALN
# (plain E's, margins reset, cursor home) and the text area's size report.
# Then an agent that asks for every mouse motion has nolva ask its terminal
# for it, gets the moves over its pane at its own coordinates and none over
# the right pane, and once it stops asking nolva stops too.
source "$(dirname "$0")/lib.sh"

cat >"$WORK/cases.sh" <<'CASES'
# No echo from before the queries: an answer that came before `read` took the
# terminal would be echoed.
stty -echo
printf 'a\u00adb|XYZ\n'
printf 'a\u00ad\u00adb|\e[4DX\n'
printf 'a\u00adb|XYZ\e[6n'; IFS=';' read -r -d R _ col; echo " col=$col"
# tmux 3.3a answers with columns and rows the other way round: only the two
# numbers are compared, and that the answer comes before the next query's.
printf '\e[18t\e[c'; IFS= read -r -d c answer
IFS=';' read -r _ a b <<<"${answer%%t*}"
then="${answer#*t}"
echo "size: $(printf '%s\n' "$a" "$b" | sort -n | tr '\n' ' ')then ${then//$'\e'/^[}"
stty echo
echo cases-done
CASES
cat >"$WORK/align.sh" <<'ALIGN'
printf '\e[1;4;38;5;202;48;5;17m\e[3;10r\e[5;5H\e#8X\e[10;1H\nY\e[0m\e[20;1H'
echo align-done
ALIGN

start_beside_peer

agent_rows() { T capture-pane -e -p -t main | sed -n '2,39p' | cells crop; }
peer_rows() { T capture-pane -e -p -t peer | cells; }

on_both "bash cases.sh" "cases-done"
same_as_peer "the cases"
screen | grep -qF "size: 38 70 then ^[[?1;2" || fail "the size report was not answered with the pane's size"

on_both "clear; bash align.sh" "align-done"
same_as_peer "DECALN"

# mouse_all_flag: whether nolva asked its terminal (tmux) for every motion;
# mouse_button_flag: for presses, releases and drags, as it does from the start.
wait_flag() {
  local name="$1" want="$2" i
  for ((i = 0; i < 100; i++)); do
    [ "$(pane_flag "$name")" = "$want" ] && return 0
    sleep 0.05
  done
  fail "$name is $(pane_flag "$name"), not $want: $3"
}
new_server
start "cd '$WORK' && HOME='$WORK' '$NOLVA' +motion.sh; sleep 30"
wait_for "motion-ready"
wait_flag mouse_button_flag 1 "nolva asks for presses and drags from the start"
wait_flag mouse_all_flag 0 "no agent asked for every motion yet"
keys Enter
wait_for "asked:"
wait_flag mouse_all_flag 1 "the agent asked for every motion"
# A move over the right pane, then two over the agent pane (inside its
# border from column 1, row 1 of the window).
keys -l $'\e[<35;100;6M' $'\e[<35;11;6M' $'\e[<39;12;8M'
wait_for 'asked:^[[<35;10;5M^[[<39;11;7M'
keys q
wait_for "motion-off"
wait_flag mouse_all_flag 0 "the agent no longer asks for every motion"
wait_flag mouse_button_flag 1 "presses and drags are still reported"
echo PASS
