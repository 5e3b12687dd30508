#!/usr/bin/env bash
# The git view beside a hosted bash: the repository's branch, sections and
# recent commit from the first reading, a file name holding an escape
# sequence shown harmlessly, and a change the agent makes read again without
# any key.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=e2e GIT_AUTHOR_EMAIL=e2e@example.invalid
export GIT_COMMITTER_NAME=e2e GIT_COMMITTER_EMAIL=e2e@example.invalid
repo="$WORK/repo"
mkdir -p "$repo"
cd "$repo"
git init -q -b main
printf 'one\n' >keep.txt
printf 'gone\n' >gone.txt
git add -A
git commit -q -m "first commit of the e2e"
printf 'two\n' >>keep.txt
git add keep.txt
rm gone.txt
printf 'x' >"$(printf 'esc\033[31mred')"

start "cd '$repo' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"
wait_for "git · main · 3 changed"
out="$(screen)"
grep -qF "main  no upstream" <<<"$out" || fail "the branch line is missing"
grep -qF "Staged (1)  +1 -0" <<<"$out" || fail "the staged section is missing"
grep -qE " M  keep\.txt +\+1 -0" <<<"$out" || fail "the staged file and its counts are missing"
grep -qE " D  gone\.txt +\+0 -1" <<<"$out" || fail "the deleted file is missing"
grep -qF " ?  esc�[31mred" <<<"$out" || fail "the escape in a file name is not shown as a stand-in"
grep -qF "first commit of the e2e" <<<"$out" || fail "the recent commit is missing"
# The name's escape never reaches the terminal.
if grep -qaF "$(printf 'esc\033[31mred')" "$RAW"; then fail "a file name's escape sequence was written out"; fi

# The agent changes the repository; the view follows by itself.
keys "printf 'three\\nfour\\n' >> keep.txt" Enter
wait_for "Changed (2)  +2 -1"
grep -qE " M  keep\.txt +\+2 -0" <<<"$(screen)" || fail "the new unstaged counts are missing"
wait_for "git · main · 3 changed"
echo PASS
