#!/usr/bin/env bash
# The git view beside a hosted bash: the repository's branch, sections and
# recent commit from the first reading, a file name holding an escape
# sequence shown harmlessly, a change the agent makes read again without any
# key, no reading for file changes while the view is hidden, and a slow git:
# the title's mark, an agent that still answers, the readings folded into
# one; no idle re-read every two seconds while the watcher sees everything,
# and a commit and a branch made from another terminal shown without a key;
# then a folder outside any repository, and no git on PATH.
source "$(dirname "$0")/lib.sh"

# git as nolva finds it: the real one, made slow on demand. Each status run
# logs when it starts and ends.
real_git="$(command -v git)"
mkdir -p "$WORK/bin"
cat >"$WORK/bin/git" <<EOS
#!/usr/bin/env bash
$GIT_COMMAND_OF_ARGS
[ "\$command" = status ] || exec '$real_git' "\$@"
echo "start \$(date +%s.%N)" >>'$WORK/status.log'
if [ -s '$WORK/slow' ]; then sleep "\$(cat '$WORK/slow')"; fi
'$real_git' "\$@"
rc=\$?
echo "end \$(date +%s.%N)" >>'$WORK/status.log'
exit \$rc
EOS
chmod +x "$WORK/bin/git"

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

start "cd '$repo' && PATH='$WORK/bin':\"\$PATH\" HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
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
[ -s "$WORK/status.log" ] || fail "nolva did not run the git found on PATH"

# Hidden behind the files view, the git view runs no git for file changes;
# shown again, it reads them at once.
keys F1 b
wait_for "keep.txt"
sleep 1
runs() { grep -c '^start' "$WORK/status.log"; }
before="$(runs)"
for i in 1 2 3 4 5; do
  printf 'x\n' >"$repo/hidden$i.txt"
  sleep 0.3
done
sleep 2.5
[ "$(runs)" = "$before" ] || fail "the hidden git view ran git status $(($(runs) - before)) times for file changes"
keys F1 g
wait_for "git · main · 8 changed" 3
escape
rm "$repo"/hidden*.txt
wait_for "git · main · 3 changed"

# A slow git: the title carries the mark while the last reading stays on
# screen, and the agent still answers at once. The reading is asked for with
# r: while the watcher sees everything, the view would wait 30 s for one.
echo 8 >"$WORK/slow"
keys F5 r F4
wait_for "git · main · 3 changed …"
grep -qF "Changed (2)  +2 -1" <<<"$(screen)" || fail "the last reading left the screen while git was slow"
keys "echo typed-while-slow" Enter
wait_for "typed-while-slow" 4
grep -qF "git · main · 3 changed …" <<<"$(screen)" || fail "the agent's answer waited for git"
# r twice during the reading: one more reading, at once after the answer.
keys F5 r r F4
: >"$WORK/slow"
wait_gone "git · main · 3 changed …" 20
lines() { wc -l <"$WORK/status.log"; }
until_lines() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ "$(lines)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "git status ran $(($(lines) / 2)) times, expected $(($1 / 2))"
}
# The slow reading's end, then the folded reading's start and end.
slow_end="$(awk '$1 == "end" && $2 - last > 5 { print NR; exit } { last = $2 }' "$WORK/status.log")"
[ -n "$slow_end" ] || fail "no slow reading was logged"
until_lines $((slow_end + 2))
awk -v from="$slow_end" '
  NR >= from { kind[NR] = $1; at[NR] = $2 }
  END {
    if (kind[from] != "end" || kind[from + 1] != "start") { print "readings overlap at line " from; exit 1 }
    gap = at[from + 1] - at[from]
    if (gap > 1.5) { print "the folded reading waited " gap " s"; exit 1 }
  }' "$WORK/status.log" || fail "git status ran at the wrong times: $(cat "$WORK/status.log")"
# Idle, while the watcher sees the checkout and its git folder, the view
# does not read every two seconds.
sleep 5
[ "$(lines)" -eq $((slow_end + 2)) ] || fail "the idle view read again within 5 s: $(tail -n +"$slow_end" "$WORK/status.log")"
# What git does from another terminal shows without a key, well before the
# rare re-read: a commit, then a new branch.
git -C "$repo" commit -q -m "committed from outside"
wait_for "committed from outside" 10
if grep -qF "Staged (" <<<"$(screen)"; then fail "the committed change is still shown staged"; fi
git -C "$repo" checkout -q -b from-outside
wait_for "git · from-outside · 3 changed" 10

# A folder outside any repository, then no git on PATH at all.
stop_server
mkdir -p "$WORK/plain" "$WORK/nogit"
start "cd '$WORK/plain' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "git · no repo"
out="$(screen)"
grep -qF "│not a git repository" <<<"$out" || fail "no word that this is not a repository"
grep -qF "│$WORK/plain " <<<"$out" || fail "the folder is not named"
stop_server
ln -s "$(command -v bash)" "$WORK/nogit/bash"
start "cd '$repo' && PATH='$WORK/nogit' HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "git · no git"
out="$(screen)"
grep -qF "│git is not on PATH" <<<"$out" || fail "no word that git is missing"
grep -qF "│install it, or start nolva from a" <<<"$out" || fail "no advice"
grep -qF "│shell that can see it" <<<"$out" || fail "the advice is cut short"
echo PASS
