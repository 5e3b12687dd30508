#!/usr/bin/env bash
# A repository whose ignore files are not files: the root's .gitignore a link
# to the terminal, sub/.gitignore and git's exclude file named pipes. Every
# key typed reaches nolva and its agent (none is read away as ignore rules),
# the file list comes up at once, sub/ lists, and quitting is prompt.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo/sub"
git init -q "$repo"
printf 'x\n' >"$repo/keep.txt"
printf 'x\n' >"$repo/sub/inner.txt"
ln -s /dev/tty "$repo/.gitignore"
mkfifo "$repo/sub/.gitignore"
rm -f "$repo/.git/info/exclude"
mkfifo "$repo/.git/info/exclude"

run="cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
start "$run"
wait_for "e2e\$"

# typed_whole LINE: the agent echoes the whole line typed at it.
typed_whole() {
  keys "echo '$1'" Enter
  wait_for "$1" 5
  local got
  got="$(screen | grep -c -- "$1")"
  [ "$got" -ge 2 ] || fail "the line typed did not reach the agent whole: $1"
}
typed_whole "first-0123456789-abcdefghijklmnopqrstuvwxyz"

t0="$(now)"
keys F1 b
wait_within "keep.txt" 2 "$t0"
wait_for "sub/"
keys Enter
wait_within "inner.txt" 2
escape
typed_whole "second-0123456789-ABCDEFGHIJKLMNOPQRSTUVWXYZ"

t0="$(now)"
keys F1 q F1 q
wait_within "nolva-rc=0" 3 "$t0"
echo PASS
