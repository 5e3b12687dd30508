#!/usr/bin/env bash
# A repository whose git lists ten thousand worktrees: nolva follows the first
# thousand, says how many it left out, and its screen loop keeps answering:
# F1 opens the command hub within a second after each listing.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo="$WORK/repo"
mkdir -p "$repo" "$WORK/bin"
git -C "$repo" init -q -b main
# The listing git would print, made once; every other command is git's own.
{
  printf 'worktree %s\0HEAD 0000000000000000000000000000000000000000\0branch refs/heads/main\0\0' "$repo"
  for ((i = 1; i < 10000; i++)); do
    printf 'worktree %s/wt/%d\0HEAD 0000000000000000000000000000000000000000\0branch refs/heads/b%d\0\0' "$WORK" "$i" "$i"
  done
} >"$WORK/listing"
real_git="$(command -v git)"
cat >"$WORK/bin/git" <<SH
#!/bin/sh
if [ "\$1 \$2" = "worktree list" ]; then exec cat '$WORK/listing'; fi
exec '$real_git' "\$@"
SH
chmod +x "$WORK/bin/git"

start "cd '$repo' && PATH='$WORK/bin':\"\$PATH\" HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
wait_for "nolva follows the first 1000 and leaves 9000 out" 20
t="$(now)"
keys F1
wait_within "hide / show right pane" 1 "$t"
keys Escape
wait_gone "hide / show right pane"
keys F5 w
wait_for "git · worktrees (1000)"
wait_for " ▸ main"
# The next listings, ten seconds apart, leave the loop as quick.
for round in 1 2; do
  sleep 6
  t="$(now)"
  keys F1
  wait_within "hide / show right pane" 1 "$t"
  keys Escape
  wait_gone "hide / show right pane"
done
exit 0
