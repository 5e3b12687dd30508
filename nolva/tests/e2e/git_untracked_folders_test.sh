#!/usr/bin/env bash
# The git view and untracked folders under the names the files view never
# shows (dist, target, venv, .venv, node_modules, __pycache__, .idea): one
# made from another terminal with a file in it shows as soon as git lists
# it, as build/ does, and so does one made empty whose first file comes
# later; removed, it goes as soon; a .git/info/ made during the run has its
# exclude file followed at once; while churn in a folder the rules leave
# out (target/, by the exclude file) has the view read nothing.
source "$(dirname "$0")/lib.sh"

status_logging_git

repo="$WORK/repo"
new_repo "$repo"
printf 'one\n' >a.txt
git add -A
git commit -q -m "first commit of the e2e"
rm -rf .git/info

start "cd '$repo' && PATH='$WORK/bin':\"\$PATH\" HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 60"
wait_for "e2e\$"
wait_for "working tree clean"
sleep 1.5

for name in build dist target venv .venv node_modules __pycache__ .idea; do
  mkdir "$repo/$name" && printf 'x\n' >"$repo/$name/o.txt"
  wait_within " ?  $name/" 2
  sleep 1.5
  rm -rf "${repo:?}/$name"
  wait_within "working tree clean" 2
  sleep 1.5
done

# Made empty (git lists nothing), its first file a moment later.
mkdir "$repo/dist"
sleep 1.5
printf 'x\n' >"$repo/dist/o.txt"
wait_within " ?  dist/" 2
sleep 1.5
rm -rf "${repo:?}/dist"
wait_within "working tree clean" 2
sleep 1.5

# The repository's own exclude file, in an info/ made after the start.
printf 'x\n' >"$repo/hidden.txt"
wait_within " ?  hidden.txt" 2
sleep 1.5
mkdir "$repo/.git/info"
sleep 1.5
printf 'hidden.txt\ntarget/\n' >"$repo/.git/info/exclude"
wait_within "working tree clean" 2

# Churn in target/, which the rules leave out: no reading for it.
sleep 3
before="$(status_count)"
mkdir "$repo/target"
for i in 1 2 3 4 5 6 7 8 9 10; do
  printf 'x\n' >"$repo/target/o$i.txt"
  mkdir -p "$repo/target/deep$i" && printf 'x\n' >"$repo/target/deep$i/o.txt"
  sleep 0.2
done
sleep 1.5
[ "$(status_count)" = "$before" ] || fail "churn in the ignored target/ had the view read $(($(status_count) - before)) times"
screen | grep -qF "working tree clean" || fail "the view no longer shows a clean tree"
echo PASS
