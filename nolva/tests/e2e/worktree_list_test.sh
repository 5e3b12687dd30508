#!/usr/bin/env bash
# The git view's worktree list of a repository with two worktrees shows both;
# the agent chooser opened on the second starts the session's command there:
# a new agent pane, titled with the worktree's branch, working in its folder.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=e2e GIT_AUTHOR_EMAIL=e2e@example.invalid
export GIT_COMMITTER_NAME=e2e GIT_COMMITTER_EMAIL=e2e@example.invalid
repo="$WORK/repo"
mkdir -p "$repo"
(cd "$repo" && git init -q -b main && git commit -q --allow-empty -m first && git worktree add -q -b side "$WORK/side wt")

start "cd '$repo' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
keys F5 w
wait_for "git · worktrees (2)"
wait_for " ▸ main"
wait_for "   side"
keys Down A
wait_for "git · start an agent in side wt"
wait_for "bash --norc --noprofile"
wait_for "as launched"
keys Enter
wait_for "2/2 · side"
keys F4
keys "echo at:\$PWD" Enter
wait_for "at:$WORK/side wt"
exit 0
