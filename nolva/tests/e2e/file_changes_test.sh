#!/usr/bin/env bash
# Files changed from outside while nolva shows the repository: the git view
# reads it again within a second of each change, through the file watcher
# rather than its idle re-reading (which comes two seconds after an answer).
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=e2e GIT_AUTHOR_EMAIL=e2e@example.invalid
export GIT_COMMITTER_NAME=e2e GIT_COMMITTER_EMAIL=e2e@example.invalid
repo="$WORK/repo"
mkdir -p "$repo/docs"
cd "$repo"
git init -q -b main
printf 'one\n' >a.txt
printf '# notes\n' >docs/notes.md
git add -A
git commit -q -m "first"

start "cd '$repo' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
wait_for "git · main · clean"

# Each change lands at another moment of the idle re-reading's two-second
# rhythm; every one is shown within a second.
printf 'two\n' >>a.txt
wait_within "git · main · 1 changed" 1
sleep 0.7
printf 'new\n' >b.txt
wait_within "git · main · 2 changed" 1
sleep 1.3
printf 'more\n' >>docs/notes.md
wait_within "git · main · 3 changed" 1
grep -qE " M  docs/notes\.md" <<<"$(screen)" || fail "the changed markdown file is not listed"
rm b.txt
git checkout -q -- a.txt
wait_within "git · main · 1 changed" 1
echo PASS
