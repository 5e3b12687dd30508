#!/usr/bin/env bash
# F6 in the git view and on a document of the files view opens the ask view
# as ? does, but about nothing: the file ? named is no longer the context.
source "$(dirname "$0")/lib.sh"

repo="$WORK/repo"
mkdir -p "$repo"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=e2e GIT_AUTHOR_EMAIL=e2e@example.invalid
export GIT_COMMITTER_NAME=e2e GIT_COMMITTER_EMAIL=e2e@example.invalid
cd "$repo"
git init -q -b main
printf '# Notes\n\nfirst\n' >notes.md
git add -A
git commit -q -m "first"
printf 'second\n' >>notes.md

# The hosted agent is the fake claude of agents/; a second agent is never
# asked here, so none starts.
start "cd '$repo' && HOME='$WORK' '$NOLVA' +claude; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "fake-claude pid="
wait_for "notes.md"
intro="Ask a second Claude about what is in front of"

# The git view: ? asks about the selected file, F6 about nothing.
keys F5 "?"
wait_for "$intro"
wait_for "▸ notes.md"
escape
wait_gone "$intro"
wait_for "Changed (1)"
keys F5 F6
wait_for "$intro"
sleep 0.3
screen | grep -qF "▸ notes.md" && fail "F6 in the git view kept the file as the ask's context"

# A document of the files view: the same.
escape
wait_gone "$intro"
keys F1 b
keys /
keys notes
wait_for "notes.md"
keys Enter
wait_for "second"
keys "?"
wait_for "$intro"
wait_for "▸ notes.md"
escape
wait_gone "$intro"
wait_for "second"
keys F5 F6
wait_for "$intro"
sleep 0.3
screen | grep -qF "▸ notes.md" && fail "F6 on a document kept the file as the ask's context"

escape
keys F1 q F1 q
wait_for "nolva-rc=0"
