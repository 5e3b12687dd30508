#!/usr/bin/env bash
# The git view started in a package folder of a repository whose ignore
# rules leave out files git tracks: an edit of a file forced past the rules
# (git add -f keep.log under *.log), of committed output under node_modules/
# and of a file outside the package show within a second or two, like any
# other edit; a line added to .git/info/exclude hides an untracked file as
# fast; a git stash made outside shows as soon; and idle, the view reads
# no more often than from the top of the work tree.
source "$(dirname "$0")/lib.sh"

status_logging_git

repo="$WORK/repo"
new_repo "$repo" pkg/src node_modules/kept other
printf '*.log\nnode_modules/\n' >.gitignore
printf 'one\n' >pkg/src/a.txt
printf 'one\n' >other/b.txt
printf 'one\n' >pkg/keep.log
printf 'one\n' >node_modules/kept/index.js
git add .gitignore pkg other
git add -f pkg/keep.log node_modules/kept/index.js
git commit -q -m "first commit of the e2e"

start "cd '$repo/pkg' && PATH='$WORK/bin':\"\$PATH\" HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
wait_for "working tree clean"
sleep 1.5

printf 'two\n' >>"$repo/pkg/keep.log"
wait_within " M  pkg/keep.log" 3
sleep 1.5
printf 'two\n' >>"$repo/node_modules/kept/index.js"
wait_within " M  node_modules/kept/index.js" 3
sleep 1.5
printf 'two\n' >>"$repo/other/b.txt"
wait_within " M  other/b.txt" 3
sleep 1.5
git -C "$repo" stash -q
wait_within "working tree clean" 3
sleep 1.5
printf 'x\n' >"$repo/other/scratch.txt"
wait_for " ?  other/scratch.txt" 5
sleep 1.5
printf 'other/scratch.txt\n' >>"$repo/.git/info/exclude"
wait_within "working tree clean" 3

# Idle: no reading every two seconds, though the view was started below the
# top.
sleep 3
before="$(status_count)"
sleep 7
[ "$(status_count)" = "$before" ] || fail "the idle view read $(($(status_count) - before)) times in 7 s"
echo PASS
