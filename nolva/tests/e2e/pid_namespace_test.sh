#!/usr/bin/env bash
# A nolva window in a PID namespace of its own (a container that shares the
# home folder) keeps its unsaved text from a window outside, whose process
# ids name other processes: opening the file there leaves the recovery copy
# to the running window, and taking the text up and undoing it there never
# removes the copy, so a kill of the contained window loses nothing. Making
# the namespace needs root; elsewhere the test says so and passes.
source "$(dirname "$0")/lib.sh"

if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
  echo "note: no PID namespace may be made here; nothing to check"
  echo PASS
  exit 0
fi

fresh_run contained
cat >"$WORK/run.sh" <<EOF
cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile
echo "nolva-rc=\$?"
sleep 30
EOF
# The contained window is the session "inside"; the one outside is "main".
in_keys() { T send-keys -t inside "$@"; }
in_wait_for() { wait_for_on inside "$1" 10; }
copy_holds() {
  local i
  for ((i = 0; i < 200; i++)); do
    grep -rqF -- "$1" "$drafts" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no recovery copy in $drafts holds $1: $(cat "$drafts"/* 2>/dev/null)"
}
# The contained nolva's process id as seen outside.
contained_nolva() {
  local parents children p
  parents="$(T display-message -p -t inside '#{pane_pid}')"
  while [ -n "$parents" ]; do
    children=""
    for p in $parents; do
      pgrep -P "$p" -x nolva && return 0
      children="$children $(pgrep -P "$p" || true)"
    done
    parents="$(echo $children)"
  done
  fail "the contained nolva's process was not found"
}

T new-session -d -x 120 -y 40 -s inside "unshare --pid --fork --mount-proc bash '$WORK/run.sh'"
in_wait_for "e2e\$"
in_keys F1 b
in_wait_for "./"
in_keys -l "/notes"
in_wait_for "notes.txt"
in_keys Enter
in_wait_for "first line"
in_keys e
in_wait_for "· editing"
in_keys -l "contained "
in_wait_for "contained first line"
copy_holds "contained first line"
grep -rqF "pid namespace: " "$drafts" || fail "the copy does not name its writer's PID namespace: $(cat "$drafts"/*)"

# Outside: the copy is the running window's, not offered as a gone run's.
start "bash '$WORK/run.sh'"
wait_for "e2e\$"
keys F1 b
wait_for "./"
keys -l "/notes"
wait_for "notes.txt"
keys Enter
wait_for "by another nolva window"
keys e
wait_for "· editing"
screen | grep -qF "contained first line" && fail "the window outside took up the contained window's text"
keys C-z
sleep 0.5
copy_holds "contained first line"
escape

kill -KILL "$(contained_nolva)"
in_wait_for "nolva-rc=137"
copy_holds "contained first line"
echo PASS
