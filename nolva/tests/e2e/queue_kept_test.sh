#!/usr/bin/env bash
# Items left in the queue, and the one being written, are kept in drafts at
# every end: a quit, whose prompt counts them and names the file, the hosted
# agent's exit and an end asked by a signal. After each, the terminal names
# the file with its full path. A quit that was cancelled, its queue then
# emptied, leaves no file.
source "$(dirname "$0")/lib.sh"

home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo"
drafts="$home/.config/nolva/drafts"
run="cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"

# The screen with wrapped lines joined, for lines longer than the window.
whole() { T capture-pane -p -J -t main; }
# queue_items ITEM...: each ITEM added in the queue view, the last one left
# in its editor, unfinished.
queue_items() {
  keys F1 w
  wait_for "queue ·"
  keys F5
  local n=$# i=0 item
  for item in "$@"; do
    i=$((i + 1))
    keys i
    wait_for "new item · enter adds"
    keys -l "$item"
    wait_for "› $item"
    ((i < n)) && keys Enter
  done
  return 0
}
# kept_file: the one queue file in drafts; its text holds each of TEXT...
kept_file() {
  local f
  f="$(ls "$drafts"/queue-repo-*.txt 2>/dev/null || true)"
  [ "$(printf '%s\n' "$f" | grep -c .)" = 1 ] || fail "not one queue file in $drafts: $(ls "$drafts" 2>/dev/null)"
  for text in "$@"; do grep -qF -- "$text" "$f" || fail "$f does not hold $text: $(cat "$f")"; done
  printf '%s' "$f"
}

# A quit: the prompt counts the item being written and names the file; the
# line after the exit gives its full path.
start "$run"
wait_for "e2e\$"
queue_items "first prompt" "second prompt" "half written"
# The agent's pane alone, wide enough for the prompt's words.
keys F1 z
wait_gone "new item · enter adds"
keys F1 q
wait_for "3 queued items kept in drafts/queue-repo-"
f="$(kept_file "first prompt" "second prompt" "half written")"
keys F1 q
wait_for "nolva-rc=0"
wait_for "nolva kept 3 queued items in"
whole | grep -qF -- "nolva kept 3 queued items in $f" || fail "the line after the exit does not name $f"
rm -rf "$drafts"

# The agent exits: nolva ends at once, and the items are in drafts.
T respawn-pane -k -t main "$run"
wait_for "e2e\$"
queue_items "waiting for bash" "never added"
keys F4
keys "exit" Enter
wait_for "nolva-rc=0"
wait_for "nolva kept 2 queued items in"
f="$(kept_file "waiting for bash" "never added")"
whole | grep -qF -- "nolva kept 2 queued items in $f" || fail "the line after the exit does not name $f"
rm -rf "$drafts"

# An end by a signal keeps them too, and says where.
T respawn-pane -k -t main "$run"
wait_for "e2e\$"
queue_items "kept at a signal"
pane="$(T display-message -p -t main '#{pane_pid}')"
nolva="$(pgrep -P "$pane" -x nolva)"
kill -TERM "$nolva"
wait_for "nolva-rc="
wait_for "nolva kept 1 queued item in"
f="$(kept_file "kept at a signal")"
whole | grep -qF -- "nolva kept 1 queued item in $f" || fail "the line after the exit does not name $f"
rm -rf "$drafts"

# At 80 columns the prompt names the file whole, on a line of its own. The
# quit cancelled and the items deleted, the file goes: it would list prompts
# that no longer wait.
T respawn-pane -k -t main "$run"
wait_for "e2e\$"
queue_items "deleted later" "dropped by Esc"
T resize-window -t main -x 80 -y 40
keys F1 q
wait_for "F1, Q again to quit"
f="$(kept_file "deleted later" "dropped by Esc")"
wait_for "$(basename "$f")"
escape
wait_gone "$(basename "$f")"
keys d d
wait_for "Nothing queued yet."
[ -e "$f" ] && fail "the file of a cancelled quit stayed once its items were deleted: $(cat "$f")"
keys F1 q
wait_for "F1, Q again to quit"
keys F1 q
wait_for "nolva-rc=0"
[ -z "$(ls -A "$drafts" 2>/dev/null)" ] || fail "drafts holds files after the queue was emptied: $(ls -A "$drafts")"
echo PASS
