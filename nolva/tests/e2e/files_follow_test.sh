#!/usr/bin/env bash
# Files changed from outside while nolva shows the repository. With the git
# view shown, a new markdown file is counted there and is what the files view
# then shows. With the files view shown, its markdown page shows rows added to
# it, another markdown file that changes is followed onto the page, and a
# source file open in the editor is read again when it grows and turns into
# a notice when it is removed; the file list marks a markdown file that waits,
# and r lists what is on disk. What follows by itself does so within a
# second of the write, with a quarter-second allowance, measured from before
# the write: the program's own road is the watcher's 300 ms quiet time, its
# 75 ms tick and a turn; the allowance covers tmux's screen capture (one call
# takes tens of milliseconds on a busy machine) and an ASan build sharing two
# cores.
source "$(dirname "$0")/lib.sh"

repo="$WORK/repo"
new_repo "$repo" docs src
printf '# Notes\n\nfirst row\n' >docs/notes.md
printf 'int main() {\n  return 0;\n}\n' >src/main.c
git add -A
git commit -q -m "first"
limit=1.25

start "cd '$repo' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
wait_for "git · main · clean"

# The git view counts a new markdown file, and the files view has followed
# it: it shows that file, not the one that was newest at the start.
t="$(now)"
printf '# Plan\n\nthe new plan\n' >docs/plan.md
wait_within "git · main · 1 changed" "$limit" "$t"
keys F1 e
wait_for "docs/plan.md · rendered"
wait_for "the new plan"

# The shown markdown page grows.
t="$(now)"
printf '\nsecond row\n\n- third row\n' >>docs/plan.md
wait_within "• third row" "$limit" "$t"
screen | grep -qF "second row" || fail "the page lost a row it was given"

# Another markdown file changes and is followed onto the page.
t="$(now)"
printf '\nnews from outside\n' >>docs/notes.md
wait_within "docs/notes.md · rendered" "$limit" "$t"
wait_for "news from outside"

# A source file open in the editor, nothing typed: it is read again when it
# grows, and removed it becomes a file that cannot be edited.
keys F1 b /
keys main.c
wait_for "main.c  src/"
keys Enter
wait_for "src/main.c · "
keys e
wait_for "src/main.c · editing"
t="$(now)"
printf '// from outside\n' >>src/main.c
wait_within "  4 // from outside" "$limit" "$t"
wait_for "src/main.c changed on disk while nothing here"
t="$(now)"
rm src/main.c
wait_within "src/main.c changed on disk into a file nolva" "$limit" "$t"
# Leaving the editor shows the file as it now is.
keys Escape
wait_for "src/main.c · unreadable"

# The file list is read when a folder is shown and again on r, which then
# lists what is on disk: the new files, not the removed one. A markdown file
# changing meanwhile is marked in the title as waiting to be shown.
keys F1 b
wait_for "esc→agent · src/ · "
t="$(now)"
printf 'int util;\n' >src/util.c
printf '# Later\n' >src/later.md
wait_within "esc→agent · ◆ src/ · " "$limit" "$t"
keys r
wait_for "src/ · 2 items"
wait_for " util.c"
screen | grep -qF " later.md" || fail "the new markdown file is not listed"
screen | grep -qF " main.c" && fail "the removed file is still listed"
echo PASS
