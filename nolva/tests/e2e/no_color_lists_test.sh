#!/usr/bin/env bash
# NO_COLOR over every list of the right pane: the selection, drawn on a
# background that never reaches the terminal, is reversed instead, so that
# the file list, the outline, grep's hits and the queue each show which row
# Enter would take, and the mark follows the selection.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo="$WORK/repo"
mkdir -p "$repo"
git -C "$repo" init -q
printf '# One\n\nintro\n\n## Two\n\na needle\n\n## Three\n\nend\n' >"$repo/alpha.md"
echo 'b needle' >"$repo/beta.txt"
echo 'c needle' >"$repo/gamma.txt"

start "cd '$repo' && HOME='$WORK' NO_COLOR=1 PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
wait_for "e2e\$"

# The screen rows holding a reversed cell, their styles dropped; a grep
# match, reversed under NO_COLOR on every row, does not count.
reversed_rows() {
  T capture-pane -e -p -t main | cells | sed -E 's/\{[^}]*r=1[^}]*\}needle(\{|$)/\1/g' | grep -E '\{[^}]*r=1' |
    sed 's/{[^}]*}//g' || true
}
# moves KEY WHAT: one row is reversed before KEY and one after it, another.
moves() {
  local key="$1" what="$2" before after i
  for ((i = 0; i < 100; i++)); do
    before="$(reversed_rows)"
    [ "$(grep -c . <<<"$before")" = 1 ] && break
    sleep 0.05
  done
  [ "$(grep -c . <<<"$before")" = 1 ] || fail "$what: not one reversed row but: $before"
  keys "$key"
  for ((i = 0; i < 100; i++)); do
    after="$(reversed_rows)"
    [ "$(grep -c . <<<"$after")" = 1 ] && [ "$after" != "$before" ] && return 0
    sleep 0.05
  done
  fail "$what: the reversed row did not follow $key: before $before, after $after"
}

keys F1 b
wait_for "gamma.txt"
moves j "the file list"
reversed_rows | grep -qF beta.txt || fail "the file list's second row is not the one reversed"

keys k Enter
wait_for "intro"
keys o
wait_for "outline · 1/3"
moves j "the outline"
reversed_rows | grep -qF Two || fail "the outline's second heading is not the one reversed"

keys Enter
wait_for "a needle"
keys f
keys needle Enter
wait_for "gamma.txt:1"
moves j "the grep hits"

keys F1 w
wait_for "queue · empty"
keys i
wait_for "new item"
keys "first item" Enter
keys i
wait_for "new item"
keys "second item" Enter
wait_for "second item"
moves Tab "the queue"
reversed_rows | grep -qF "first item" || fail "Tab did not reverse the queue's first item"
echo PASS
