#!/usr/bin/env bash
# Files the repository's ignore rules leave out are no change to it: a
# markdown file a build writes under an ignored folder is not followed onto
# the files view's page, while one written elsewhere is. The rules followed
# are those on disk: once .gitignore no longer names the folder, a file
# written there is followed too.
source "$(dirname "$0")/lib.sh"

repo="$WORK/repo"
new_repo "$repo" docs build
printf 'build/\n' >.gitignore
printf '# Notes\n\nfirst row\n' >docs/notes.md
git add -A
git commit -q -m "first"

start "cd '$repo' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
keys F1 e
wait_for "docs/notes.md · rendered"

# Written under build/, which .gitignore names: the page stays. A change is
# followed within 1.25 s (files_follow_test.sh); this waits longer.
printf '# Generated\n\nbuilt output\n' >build/gen.md
sleep 2
screen | grep -qF "docs/notes.md · rendered" || fail "the page left docs/notes.md for an ignored file"
screen | grep -qF "built output" && fail "an ignored markdown file was followed onto the page"

# Elsewhere it is followed.
printf '# Plan\n\nthe plan\n' >docs/plan.md
wait_for "docs/plan.md · rendered" 5

# The rules change: build/ is no longer ignored.
printf 'out/\n' >.gitignore
printf '# Generated\n\nbuilt again\n' >build/gen2.md
wait_for "build/gen2.md · rendered" 5
wait_for "built again"
