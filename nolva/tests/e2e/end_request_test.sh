#!/usr/bin/env bash
# Text typed a moment before the terminal goes is not lost: a hang-up or a
# SIGTERM 0.3 s after the last keys ends nolva through its usual exit path,
# so the pad file and the editor's recovery copy hold the last text, the
# hosted program and the job it left are ended, and nolva ends of that
# signal. Closing the terminal itself does the same.
source "$(dirname "$0")/lib.sh"

# fresh_run TAG: a home and a repository of its own for each part, so that
# no part finds what an earlier one kept.
fresh_run() {
  home="$WORK/$1/home"
  repo="$WORK/$1/repo"
  mkdir -p "$home" "$repo"
  git -C "$repo" init -q
  printf 'first line\n' >"$repo/notes.txt"
  scratch="$home/.config/nolva/scratch"
  drafts="$home/.config/nolva/drafts"
}
# The agent ignores hang-ups, so only nolva's own ending of its children can
# end it, and leaves a job in a session of its own.
agent_cmd="'$NOLVA' +sh -c 'trap \"\" HUP; setsid sleep 6094 & echo agent-ready; sleep 6093'"

# type_last_words TAG: edits notes.txt and the pad, the pad last; sets `pid`
# (nolva's), `agent` and `detached`.
type_last_words() {
  local tag="$1" i
  wait_for "agent-ready"
  # nolva is the child of this window's shell, or of the shell that shell runs.
  local pane child
  pane="$(T display-message -p -t main '#{pane_pid}')"
  pid="$(pgrep -P "$pane" -x nolva || true)"
  for child in $(pgrep -P "$pane" || true); do
    [ -z "$pid" ] || break
    pid="$(pgrep -P "$child" -x nolva || true)"
  done
  [ -n "$pid" ] || fail "nolva's process was not found"
  agent="$(pgrep -P "$pid" -x sh || true)"
  [ -n "$agent" ] || fail "the hosted program was not found"
  detached=""
  for ((i = 0; i < 40; i++)); do
    detached="$(pgrep -P "$agent" -xf 'sleep 6094' || true)"
    [ -z "$detached" ] || break
    sleep 0.05
  done
  [ -n "$detached" ] || fail "the agent's detached job was not found"
  keys F1 b
  wait_for "./"
  keys -l "/notes"
  wait_for "notes.txt"
  keys Enter
  wait_for "first line"
  keys e
  wait_for "· editing"
  keys -l "edit-$tag "
  wait_for "edit-$tag first line"
  keys F1 p
  wait_for "This is the scratch pad."
  keys -l "pad-$tag"
  wait_for "pad-$tag"
}

# kept TAG: the pad file and the recovery copy hold the last text.
kept() {
  local tag="$1" i
  for ((i = 0; i < 100; i++)); do
    grep -rqF "pad-$tag" "$scratch" 2>/dev/null && grep -rqF "edit-$tag first line" "$drafts" 2>/dev/null && break
    sleep 0.05
  done
  grep -rqF "pad-$tag" "$scratch" 2>/dev/null || fail "$tag: the pad file lacks the last text: $(cat "$scratch"/* 2>/dev/null)"
  grep -rqF "edit-$tag first line" "$drafts" 2>/dev/null ||
    fail "$tag: no recovery copy holds the last text: $(cat "$drafts"/* 2>/dev/null)"
}

# children_gone TAG: the hosted program and its detached job ended with nolva.
children_gone() {
  local tag="$1" p i
  for p in "$agent" "$detached"; do
    for ((i = 0; i < 60; i++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$p" 2>/dev/null; then
      kill -KILL "$p" 2>/dev/null || true
      fail "$tag: a child of nolva outlived it"
    fi
  done
}

for sig in HUP TERM; do
  fresh_run "$sig"
  start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' $agent_cmd; echo \"nolva-rc=\$?\"; sleep 30"
  type_last_words "$sig"
  sleep 0.3
  kill -"$sig" "$pid"
  wait_for "nolva-rc="
  screen | grep -qF "nolva-rc=$((128 + $(kill -l "$sig")))" || fail "nolva did not end of SIG$sig"
  kept "$sig"
  children_gone "$sig"
  # No question held the exit, and the console was given back.
  [ "$(pane_flag alternate_on)" = 0 ] || fail "SIG$sig: the alternate screen was not left"
  new_server
done

# The terminal closes under nolva: its writes fail from then on, yet the text
# is kept and the children end. As under a login shell, the hang-up reaches
# nolva when the shell that leads the terminal's session dies of it; a shell
# between them outlives it to tell how nolva ended: of the hang-up, or of its
# input's end when that came first.
fresh_run closed
cat >"$WORK/closed.sh" <<SH
trap : HUP
cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' $agent_cmd
echo \$? >'$WORK/rc'
SH
start "sh '$WORK/closed.sh'; true"
type_last_words closed
sleep 0.3
end_server
for ((i = 0; i < 100; i++)); do
  [ -s "$WORK/rc" ] && break
  sleep 0.05
done
echo "closing the terminal: nolva ended with status $(cat "$WORK/rc" 2>/dev/null)"
case "$(cat "$WORK/rc" 2>/dev/null)" in
  129 | 1) ;;
  *) fail "closing the terminal: nolva ended with status $(cat "$WORK/rc" 2>/dev/null)" ;;
esac
kept closed
children_gone closed
echo PASS
