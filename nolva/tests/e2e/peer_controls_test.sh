#!/usr/bin/env bash
# The agent pane shows what a plain tmux pane of the same size shows, styles
# and colours included, for the cursor saved and restored with CSI s and
# CSI u (origin mode with it), characters inserted and deleted on rows
# outside the scrolling region, controls inside escape sequences (carried out) and inside OSC and
# DCS strings (ignored), a DCS string with BEL inside, DEC line drawing that
# a character beyond ASCII interrupts and a designation ends in the same
# write (and its signs less and greater than or equal), and insert mode over a
# row whose only glyph the cursor came back to.
source "$(dirname "$0")/lib.sh"

cat >"$WORK/cases.sh" <<'CASES'
printf 'hello\e[sX\n'
printf 'hello\e[s\e[2B\e[5C\e[uY\n'
printf '\e[1;31m\e[s\e[0m\e[5C\e[ubold red\e[0m\n'
printf 'abc\e\r\e[mX\n'
printf 'abc\e(\r0q\e(B\n'
printf 'abc\e\b\e[mX\n'
printf 'A\ePab\aB\e\\C\n'
printf 'A\eP1;2|x\ry\e\\B\e]0;t\rq\x0eq\aC\n'
# No x (a vertical line) in line drawing: it would end the cropped row.
printf '\e(0q\u00e9lqwqk\e(B\n'
printf '\e)0\x0eq\u4e2dlqk\x0f\e)B\n'
printf '\e(0q\u0301lqk\e(B\n'
printf '\e(0yz\e(B\u2a7d\n'
printf 'n\r\e[4hoql\e[4l\n'
echo cases-done
CASES
cat >"$WORK/margins.sh" <<'MARGINS'
printf '\e[1;5r\e[8;1Hstatus\e[1G\e[2@\e[r'
printf '\e[7;10r\e[1;1Habc\e[1G\e[P\e[r'
printf '\e[3;6r\e[?6h\e[s\e[?6l\e[u\e[1;1HO\e[?6l\e[r'
printf '\e[12;1H'
echo margins-done
MARGINS

start_beside_peer

# tmux's capture writes DEC line drawing as the letters between SO and SI,
# keeping the set across rows; nolva's screen holds the characters drawn.
acs() {
  perl -CSD -Mutf8 -ne '
    BEGIN {
      our $on = 0; our %m;
      @m{split //, "`abcdefghijklmnopqrstuvwxyz{|}~"} = split //, "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·";
    }
    my $out = "";
    for my $part (split /([\x0e\x0f]|\e\[[0-9;:]*m)/) {
      if ($part eq "\x0e") { $on = 1 } elsif ($part eq "\x0f") { $on = 0 }
      else { $part =~ s/([`a-z{|}~])/$m{$1}/g if $on && $part !~ /^\e/; $out .= $part }
    }
    print $out;'
}
agent_rows() { T capture-pane -e -p -t main | sed -n '2,39p' | cells crop; }
peer_rows() { T capture-pane -e -p -t peer | acs | cells; }

on_both "clear; bash cases.sh" "cases-done"
same_as_peer "saved cursors, controls inside sequences and strings, line drawing, insert mode"
screen | grep -qF "helloX" || fail "CSI s moved the cursor"
screen | grep -qF "─é┌─┬─┐" || fail "line drawing did not hold past é"

on_both "clear; bash margins.sh" "margins-done"
same_as_peer "characters inserted and deleted outside the scrolling region, origin mode saved"
screen | grep -qF "  status" || fail "the status row took no inserted characters"
echo PASS
