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

# cells [crop]: each row of a `capture-pane -e` as its characters, with the
# style in force written in braces where it changes (bold, dim, italic,
# underline, reverse, foreground, background; underline colours dropped) and
# default blanks at the end cut. With crop, the row's first character (the
# pane's border) is dropped and it ends at the next border.
cells() {
  CROP="${1:-}" perl -CSD -Mutf8 -ne '
    chomp;
    my %s; my $out = ""; my $last = "";
    my $first = 1; my $crop = $ENV{CROP};
    while (length) {
      if (s/^\e\[([0-9;:]*)m//) {
        my @p = map { [split /:/, $_ eq "" ? "0" : $_] } split /;/, $1, -1;
        @p = ([0]) unless @p;
        while (@p) {
          my @v = @{shift @p}; my $c = $v[0];
          if ($c == 38 || $c == 48 || $c == 58) {
            my @a = @v > 1 ? @v[1..$#v] : map { $_->[0] } splice(@p, 0, ($p[0][0] // 0) == 5 ? 2 : 4);
            my $col = $a[0] == 5 ? "i$a[1]" : "rgb" . join(",", @a[-3..-1]);
            $s{fg} = $col if $c == 38; $s{bg} = $col if $c == 48;
          } elsif ($c == 0) { %s = () }
          elsif ($c == 1) { $s{b} = 1 } elsif ($c == 2) { $s{d} = 1 } elsif ($c == 3) { $s{i} = 1 }
          elsif ($c == 4) { $s{u} = 1 } elsif ($c == 7) { $s{r} = 1 }
          elsif ($c == 22) { delete @s{qw(b d)} } elsif ($c == 23) { delete $s{i} }
          elsif ($c == 24) { delete $s{u} } elsif ($c == 27) { delete $s{r} }
          elsif ($c >= 30 && $c <= 37) { $s{fg} = "i" . ($c - 30) } elsif ($c == 39) { delete $s{fg} }
          elsif ($c >= 40 && $c <= 47) { $s{bg} = "i" . ($c - 40) } elsif ($c == 49) { delete $s{bg} }
          elsif ($c >= 90 && $c <= 97) { $s{fg} = "i" . ($c - 82) }
          elsif ($c >= 100 && $c <= 107) { $s{bg} = "i" . ($c - 92) }
        }
        next;
      }
      s/^(.)//s; my $ch = $1;
      if ($crop) {
        if ($first) { $first = 0; next }
        last if $ch eq "│";
      }
      my $style = join " ", map { "$_=$s{$_}" } sort keys %s;
      $out .= "{$style}" if $style ne $last;
      $last = $style;
      $out .= $ch;
    }
    $out =~ s/ +$//;
    $out =~ s/\{\}$//;
    print "$out\n";
  '
}

# The agent pane at 120x40 is 70 columns by 38 rows inside its border.
start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
T new-session -d -x 70 -y 38 -s peer "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' bash --norc --noprofile"
wait_for "e2e\$"

agent_rows() { T capture-pane -e -p -t main | sed -n '2,39p' | cells crop; }
peer_rows() { T capture-pane -e -p -t peer | cells; }

keys "bash cases.sh" Enter
T send-keys -t peer "bash cases.sh" Enter
wait_for "cases-done"
wait_for_on peer "cases-done"
same_as_peer "the cases"
echo PASS
