#!/usr/bin/env bash
# NO_COLOR as a person sees it: no colour reaches the terminal, yet the
# focused frame (bold) and the git view's selected row (reversed) still show,
# and they follow the focus.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo="$WORK/repo"
mkdir -p "$repo"
git -C "$repo" init -q
echo one >"$repo/first.txt"
echo two >"$repo/second.txt"

start "cd '$repo' && HOME='$WORK' NO_COLOR=1 PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
wait_for "second.txt"
styled() { T capture-pane -e -p -t main; }
esc=$'\e'
# The capture's SGR for a run of cells: bold is 1, reverse 7, colours 3x/4x.
row0="$(styled | head -1)"
[[ $row0 == "$esc[1m┌"* ]] || fail "the focused agent frame is not bold: $(printf '%q' "$row0")"
right="${row0#*┐}"
[[ $right != *"$esc[1m"* ]] || fail "the right pane's frame is bold too: $(printf '%q' "$row0")"
selected="$(styled | grep -F first.txt)"
[[ $selected == *"$esc[7m"* ]] || fail "the selected git row is not reversed: $(printf '%q' "$selected")"
other="$(styled | grep -F second.txt)"
[[ $other != *"$esc[7m"* ]] || fail "an unselected git row is reversed: $(printf '%q' "$other")"
# 39 and 49 are the terminal's own colours, which tmux writes on a reset.
while read -r sgr; do
  IFS=';' read -ra params <<<"${sgr:2:-1}"
  for p in "${params[@]}"; do
    case $p in 3[0-8] | 4[0-8] | 9[0-7] | 10[0-7]) fail "a colour reached the terminal: $(printf '%q' "$sgr")" ;; esac
  done
done < <(styled | grep -oE "$esc\[[0-9;]*m")

# The focus on the right pane moves the bold frame there.
keys F5
sleep 0.5
row0="$(styled | head -1)"
[[ $row0 != "$esc[1m┌"* ]] || fail "the agent frame stays bold without the focus: $(printf '%q' "$row0")"
right="${row0#*┐}"
[[ $right == *"$esc[1m┌"* ]] || fail "the right pane's frame is not bold with the focus: $(printf '%q' "$row0")"
echo PASS
