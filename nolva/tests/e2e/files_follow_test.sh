#!/usr/bin/env bash
# Files changed from outside while the files view shows them: a markdown page
# that grows shows its new rows, a new markdown file is followed onto the
# page, and a source file open in the editor is read again when it grows and
# turns into a notice when it is removed, each within a second of the write.
# The second has a quarter-second allowance, measured from before the write:
# the program's own road is the watcher's 300 ms quiet time, its 75 ms tick
# and a turn; the allowance covers tmux's screen capture (one call takes tens
# of milliseconds on a busy machine) and an ASan build sharing two cores.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo="$WORK/repo"
mkdir -p "$repo/docs" "$repo/src"
cd "$repo"
git init -q -b main
printf '# Notes\n\nfirst row\n' >docs/notes.md
printf 'int main() {\n  return 0;\n}\n' >src/main.c
limit=1.25

start "cd '$repo' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
keys F1 e
wait_for "docs/notes.md · rendered"
wait_for "first row"

# The shown markdown page grows.
t="$(now)"
printf '\nsecond row\n\n- third row\n' >>docs/notes.md
wait_within "• third row" "$limit" "$t"
screen | grep -qF "second row" || fail "the page lost a row it was given"

# A new markdown file appears and is followed onto the page.
t="$(now)"
printf '# Plan\n\nthe new plan\n' >docs/plan.md
wait_within "docs/plan.md · rendered" "$limit" "$t"
wait_for "the new plan"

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
echo PASS
