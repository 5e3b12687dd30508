#!/usr/bin/env bash
# Rows selected with F7 and copied with y, or dragged over with the mouse,
# reach the clipboard as OSC 52: whole rows joined by line feeds, each
# without its trailing blanks. A view's scrollbar is no part of its rows,
# copied or handed to the agent.
source "$(dirname "$0")/lib.sh"

for ((i = 1; i <= 100; i++)); do echo "line $i"; done >"$WORK/long.txt"
# List items whose rows hold a ZWJ sequence and skin-tone emoji, wrapped.
printf '%s\n' '- 👨‍💻 aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hh and more' \
  '- Thanks 👍🏽👍🏽 aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hh' \
  '- Family 👨‍👩‍👧‍👦 at home' >"$WORK/emoji.md"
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

# Three rows from an anchor: the blank middle row stays an empty line.
keys F7
wait_for "v more · y copy"
keys v j j
wait_for "3 rows · y copy · ⏎ agent"
keys y
wait_for "copied 3 rows · ⏎ agent"
# "emulation state", "", "alt screen      off"
wait_raw '\033]52;c;ZW11bGF0aW9uIHN0YXRlCgphbHQgc2NyZWVuICAgICAgb2Zm\033\\'
keys Escape
wait_gone "copied 3 rows"

# A left drag over the right pane, here upwards, selects the rows between
# press and release and copies them on release (SGR mouse reports, as a
# terminal sends them).
: >"$RAW"
keys -l $'\e[<0;80;4M' $'\e[<32;80;3M' $'\e[<32;80;2M' $'\e[<0;80;2m'
wait_for "copied 3 rows · ⏎ agent"
wait_raw '\033]52;c;ZW11bGF0aW9uIHN0YXRlCgphbHQgc2NyZWVuICAgICAgb2Zm\033\\'

# A page with a scrollbar: the rows hold the page's text alone, without the
# bar's track or thumb at the right edge and so without the blanks before it.
keys F1 b
wait_for "long.txt"
keys -l "/long"
wait_for "long.txt"
keys Enter
wait_for "  2 line 2"
: >"$RAW"
keys F7
wait_for "v more · y copy"
keys v j y
wait_for "copied 2 rows · ⏎ agent"
# "  1 line 1", "  2 line 2"
wait_raw '\033]52;c;ICAxIGxpbmUgMQogIDIgbGluZSAy\033\\'
# Handed to the agent, the same rows reach its prompt, and nothing more.
keys Enter
wait_for "e2e\$   1 line 1"
agent_side() { screen | perl -CSD -ne 'print substr($_, 0, 72), "\n"'; }
for ((i = 0; i < 10; i++)); do
  agent_side | grep -qE '[║█]' && fail "the scrollbar reached the agent: $(agent_side | grep -E '[║█]')"
  sleep 0.1
done

# Rows of a page whose clusters are two columns wide each: the cells hold
# every letter, and each emoji whole (the joiner and the skin tones too, and
# all four of a family, longer than a cell's inline room).
keys F1 b
wait_for "emoji.md"
keys -l "/emoji"
keys Enter
wait_for "ggggggggg hh and more"
: >"$RAW"
keys F7
wait_for "v more · y copy"
keys v j j j j y
wait_for "copied 5 rows · ⏎ agent"
emoji_rows="$(printf '%s\n' '• 👨‍💻 aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd' '  eeeeeeeee fffffffff ggggggggg hh and more' \
  '• Thanks 👍🏽👍🏽 aaaaaaaaa bbbbbbbbb ccccccccc' '  ddddddddd eeeeeeeee fffffffff ggggggggg hh' '• Family 👨‍👩‍👧‍👦 at home')"
wait_raw "\033]52;c;$(printf '%s' "$emoji_rows" | base64 -w0)\033\\"
echo PASS
