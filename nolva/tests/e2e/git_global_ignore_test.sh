#!/usr/bin/env bash
# The git view follows whichever global excludes file git would read now:
# ~/.config/git/ignore made during the run, its folders new, hides an
# untracked file within a few seconds, and so does a later edit of it; then
# core.excludesFile set in the repository's config names a file not yet
# there (what the old one hid shows again), and making that file, in a
# folder of its own, hides them as soon.
source "$(dirname "$0")/lib.sh"

repo="$WORK/repo"
new_repo "$repo"
printf 'one\n' >a.txt
git add a.txt
git commit -q -m "first commit of the e2e"
printf 'x\n' >scratch.log
printf 'x\n' >notes.tmp
mkdir -p "$WORK/home"

start "cd '$repo' && HOME='$WORK/home' XDG_CONFIG_HOME= PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
wait_for " ?  scratch.log"
wait_for " ?  notes.tmp"
sleep 1.5

mkdir -p "$WORK/home/.config/git"
printf '*.log\n' >"$WORK/home/.config/git/ignore"
wait_gone " ?  scratch.log" 4
sleep 1.5
printf '*.tmp\n' >>"$WORK/home/.config/git/ignore"
wait_gone " ?  notes.tmp" 4
sleep 1.5

git config core.excludesFile "$WORK/rules/ignore"
wait_for " ?  scratch.log" 4
wait_for " ?  notes.tmp" 4
sleep 1.5
mkdir -p "$WORK/rules"
printf '*.log\n*.tmp\n' >"$WORK/rules/ignore"
wait_for "working tree clean" 4
