#!/usr/bin/env bash
# The files view beside a hosted bash: F1, B lists the repository; / finds a
# file by name; Enter shows rendered markdown with its table and a drawn
# mermaid diagram; the outline jumps to a heading; a file name holding escape
# sequences never reaches the terminal as escapes; grep opens a hit at its line.
source "$(dirname "$0")/lib.sh"

home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo/docs"
{
  printf '# Guide\n\nIntro text.\n\n## Table\n\n| name | value |\n| ---- | ----- |\n| alpha | 1 |\n| beta | 2 |\n\n'
  printf '## Diagram\n\n```mermaid\nflowchart LR\n  A[Start] --> B[Finish]\n```\n\n'
  for i in $(seq 1 60); do printf 'Filler paragraph %d.\n\n' "$i"; done
  printf '## Closing words\n\nthe very end\n'
} >"$repo/docs/guide.md"
for i in $(seq 1 200); do
  if [ "$i" = 150 ]; then echo "zebra marker here"; else echo "plain line $i"; fi
done >"$repo/long.txt"
evil="$(printf 'evil\033]0;pwned\007\033[31mred.txt')"
printf 'harmless\n' >"$repo/$evil"

run="cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
start "$run"
wait_for "e2e\$"

# The file list, and find-as-you-type.
keys F1 b
wait_for "long.txt"
wait_for "evil"
keys /
keys guide
wait_for "guide.md  docs/"
keys Enter
wait_for "Finish"
wait_for "alpha"
screen | grep -q "Start.*Finish" || fail "the mermaid diagram is not drawn"
screen | grep -qF "| alpha |" && fail "the table shows its markdown source"
screen | grep -qF '```mermaid' && fail "the diagram shows its source"
screen | grep -qF "guide.md · rendered" || fail "the title does not name the rendered file"
screen | grep -qF "the very end" && fail "the page should start at the top"

# The outline jumps to the last heading.
keys o
wait_for "outline · 1/"
keys End Enter
wait_for "the very end"
screen | grep -qF "Filler paragraph 1." && fail "the page did not move to the heading"

# The escapes in a file name reach the screen as harmless characters.
if grep -qaF "$(printf '\033]0;pwned')" "$RAW"; then fail "a file name's escape sequence reached the terminal"; fi
if grep -qaF "$(printf '\033[31mred')" "$RAW"; then fail "a file name's colour sequence reached the terminal"; fi

# Grep from the page opens a hit at its line.
keys f
keys "zebra marker"
keys Enter
wait_for "long.txt:150"
keys Enter
wait_for "150 zebra marker here"
wait_for "/zebra marker · 1/1"
screen | grep -qF "  1 plain line 1" && fail "the page did not move to the hit's line"

keys F1 q F1 q
wait_for "nolva-rc=0"
