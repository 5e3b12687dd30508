#!/usr/bin/env bash
# The agent pane shows what a plain tmux pane of the same size shows, cell by
# cell, for a combining mark after a character in the last column: after G0
# was designated (`tput sgr0`, vim, less and dialog send ESC ( B), when the
# mark comes in a later write, and after a wide character. The mark joins the
# character, the cursor stays on its row at the edge, and after `clear`
# nothing of the mark is left anywhere on nolva's screen. Then marks after an
# erase, a scroll, a move in place at the edge and an earlier lone mark, a
# glyph wrapping in insert mode and a wide character past the edge with
# autowrap off show as in tmux too, and a cell ending in a zero width joiner
# lets the outer terminal join nothing to it.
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

# Each case on a row of its own; the first resets the terminal, so it leaves
# a lone mark at column 8 behind for the second to meet.
cat >"$WORK/moved.sh" <<'CASES'
cols=$(tput cols)
printf 'abcdefgY\e[1G\u2588\t\ufe0e\u200b\ec\e[H\e[2J'
printf 'abcdefgY\e[1G\u2588\t\u301\n'
printf 'abc\e[2K\u301|\n'
printf 'abc\e[3D\e[P\e[3C\u301|\n'
printf '\U1F600\e[3L\u308|\e[4B\r'
printf '%*sXY\e[%dG\u301\n' $((cols - 2)) '' "$cols"
printf '%*sXY\e[C\u301\n' $((cols - 2)) ''
printf '\e[32me\e[31m\u301x\e[m\n'
printf '\e[4hq\ud55cq\e7%s\e8%s\e[4l\n' "$(printf 'A%.0s' $(seq $((cols - 3))))" "$(printf 'A%.0s' $(seq $((cols - 3))))"
printf 'zzz\e[?7l\e[%dG\u4e2dQ\e[?7h\n' "$cols"
echo moved-done
CASES
on_both "clear; bash moved.sh" "moved-done"
same_as_peer "marks where the cursor moved, insert mode and autowrap off"

# tmux itself joins the next character to a cell ending in a joiner, so
# nolva's screen is read alone: the row after the joiner starts with 中.
keys "clear; printf 'ab\\u200d\\n\\u4e2d\\u6587 x\\n'" Enter
wait_for "文 x"
screen | sed -n '2,39p' | sed -e 's/^│//' -e 's/││.*$//' -e 's/ *$//' | grep -qx '中文 x' ||
  { screen >&2; fail "a cell ending in a zero width joiner let the outer terminal join the next character"; }
echo PASS
