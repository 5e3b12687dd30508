#!/usr/bin/env bash
# The agent pane shows what a plain tmux pane of the same size shows, styles
# and colours included, for output libvterm alone would misread: underline
# colours (which nolva does not draw, so they are left out of the
# comparison) beside other codes, colours in the colon form, SGRs of more
# than sixteen parameters, several DEC private modes in one sequence, C1
# controls written as UTF-8, and wide characters typed in insert mode.
source "$(dirname "$0")/lib.sh"

cat >"$WORK/cases.sh" <<'CASES'
printf '\e[1;32mA\e[58;2;255;255;0mB\e[0m\n'
printf '\e[4mA\e[58;2;7;100;3mB\e[0m \e[58;5;1mC\e[58;5;1;1;7mE\e[58:2::1:2:3;3mF\e[59;4mG\e[0m\n'
printf '\e[38:2::10:20:30mA\e[48:2::1:2:3mB\e[0m\e[38:2:0:10:20:30mD\e[38:2:1:2:3mE\e[38:5:9;48:5:4mF\e[0m\n'
printf '\e[0;1;3;4;38;2;255;100;0;48;2;0;0;128;7;23;3;1mX\e[0m|\n'
printf '\e[31;32;33;34;35;36;37;41;42;43;44;45;46;47;1;22;4;24;3;7mZ\e[0m|\n'
printf '\e[?12;7l%s\e[?7h\n' "$(printf 'x%.0s' {1..75})y"
printf 'ab\xc2\x85cd|a\xc2\x80b\xc2\x9bc\xc2\x9fd\xc2\x90e|\n'
printf '\e[69Gab\xc2\x85\n'
printf 'abcdef\e[1G\e[4h漢\e[4l|\n'
printf 'abcdef\e[1G\e[4h\U0001F7E2\e[4l|\n'
echo cases-done
CASES

start_beside_peer

agent_rows() { T capture-pane -e -p -t main | sed -n '2,39p' | cells crop; }
peer_rows() { T capture-pane -e -p -t peer | cells; }

on_both "bash cases.sh" "cases-done"
same_as_peer "the cases"
echo PASS
