#!/usr/bin/env bash
# Two nolva windows on one file: a save in one never removes the other's
# recovery copy, a window opening the file later leaves the running window's
# unsaved text to it, and each quit says "kept" only of a copy that is there.
source "$(dirname "$0")/lib.sh"

home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo"
git -C "$repo" init -q
file="$repo/README.md"
printf 'one\n' >"$file"
drafts="$home/.config/nolva/drafts"
run="cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"

# Window B is the session "main" of lib.sh; window A is "other".
other_screen() { T capture-pane -p -t other; }
other_keys() { T send-keys -t other "$@"; }
other_wait_for() { wait_for_on other "$1" 10; }
other_wait_gone() {
  local i
  for ((i = 0; i < 200; i++)); do
    other_screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  echo "--- window A ---" >&2
  other_screen >&2 || true
  fail "window A still shows: $1"
}
# The recovery copy of README.md holds TEXT, within SECONDS.
copy_holds() {
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    grep -rqF -- "$1" "$drafts" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no recovery copy in $drafts holds $1: $(cat "$drafts"/* 2>/dev/null)"
}
file_holds() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(cat "$file")" = "$1" ] && return 0
    sleep 0.05
  done
  fail "README.md holds $(cat "$file"), not $1"
}
open_readme_in_b() {
  keys F1 b
  wait_for "./"
  keys -l "/READ"
  wait_for "README.md"
  keys Enter
}
open_readme_in_a() {
  other_keys F1 b
  other_wait_for "./"
  other_keys -l "/READ"
  other_wait_for "README.md"
  other_keys Enter
}

start "$run"
T new-session -d -x 120 -y 40 -s other "$run"
wait_for "e2e\$"
other_wait_for "e2e\$"

# Both edit; B's text reaches its recovery copy; A saves its own.
open_readme_in_b
wait_for "one"
keys e
wait_for "· editing"
open_readme_in_a
other_wait_for "one"
other_keys e
other_wait_for "· editing"
keys "B"
wait_for "Bone"
copy_holds "Bone"
other_keys "A"
other_wait_for "Aone"
other_keys C-s
file_holds "Aone"
sleep 0.5
grep -rqF "Bone" "$drafts" || fail "A's save removed B's recovery copy"

# B quits: its text is in the copy, and its title says so.
keys F1 q
wait_for "unsaved README.md kept as a recovery"
keys F1 q
wait_for "nolva-rc=0"
copy_holds "Bone"

# B starts again and takes its text up; once it has typed, the copy is the
# running B's, and A, opening the file now, leaves it to B.
T respawn-pane -k -t main "$run"
wait_for "e2e\$"
open_readme_in_b
wait_for "kept in a recovery copy · e to resume it."
keys e
wait_for "Bone"
keys "b"
wait_for "bBone"
copy_holds "bBone"
# Escape must be taken before F1 follows, or the two read as one key and
# the B of F1 B is typed into A's text.
other_keys Escape
other_wait_gone "esc→done"
other_keys F1 b
other_wait_for "./"
other_keys -l "/READ"
other_wait_for "README.md"
other_keys Enter
other_wait_for "by another nolva window"
other_keys e
other_wait_for "· editing"
other_screen | grep -qF "bBone" && fail "A resumed B's unsaved text"
other_keys "Z"
other_wait_for "ZAone"
other_keys C-s
file_holds "ZAone"
sleep 0.5
grep -rqF "bBone" "$drafts" || fail "A's save removed B's recovery copy"

keys F1 q
wait_for "unsaved README.md kept as a recovery"
keys F1 q
wait_for "nolva-rc=0"
copy_holds "bBone"

# Both windows are ended together by a signal each, half a second after
# their last keys: the one whose text cannot go into the recovery copy, which
# holds the other's, keeps it under a name of its own, so both are on disk.
nolva_in() { pgrep -P "$(T display-message -p -t "$1" '#{pane_pid}')" -x nolva; }
T respawn-pane -k -t other "$run"
T respawn-pane -k -t main "$run"
rm -rf "$drafts"
printf 'two\n' >"$file"
wait_for "e2e\$"
other_wait_for "e2e\$"
open_readme_in_b
wait_for "two"
keys e
wait_for "· editing"
open_readme_in_a
other_wait_for "two"
other_keys e
other_wait_for "· editing"
keys "B"
wait_for "Btwo"
copy_holds "Btwo"
other_keys "A"
other_wait_for "Atwo"
sleep 0.5
kill -TERM "$(nolva_in other)" "$(nolva_in main)"
wait_for "nolva-rc=143"
other_wait_for "nolva-rc=143"
copy_holds "Btwo"
copy_holds "Atwo"
echo PASS
