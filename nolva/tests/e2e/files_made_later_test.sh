#!/usr/bin/env bash
# Files an agent makes after start reach the files view on their own, with no
# r pressed: a grep that found nothing asks again and finds the new file's
# line, and the file list's find lists the new file while it is open.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo/src"
cd "$repo"
git init -q -b main
printf 'one\n' >a.txt
printf 'two\n' >src/b.txt

start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
keys F1 b
wait_for "a.txt"

# A grep answered before the file exists is asked again once it does.
keys f
keys kumquat
keys Enter
wait_for "No file under this directory contains that."
t="$(now)"
printf 'a kumquat pie\n' >"$repo/fresh.txt"
wait_within "fresh.txt:1" 5 "$t"
screen | grep -qF "all files · /kumquat · 1 match" || fail "the grep's title does not count the new hit"

# Find, open while a file appears in a new folder, lists it.
escape
wait_for "./ · "
keys /
keys fresh
wait_for "fresh.txt"
t="$(now)"
mkdir "$repo/later"
printf 'x\n' >"$repo/later/fresher.txt"
wait_within "fresher.txt  later/" 5 "$t"
screen | grep -qF "/fresh · 2 matches" || fail "find does not count the new file"
keys er
wait_for "/fresher · 1 match"
keys Enter
wait_for "fresher.txt · all"
