#!/usr/bin/env bash
# Text typed a moment before the terminal goes is not lost: a hang-up, a
# SIGTERM, a SIGINT, or another signal whose default ends a program without
# reporting a fault (SIGPWR on a power failure, SIGUSR1) sent 0.3 s after
# the last keys ends nolva through its
# usual exit path, so the pad file and the editor's recovery copy hold the
# last text, the hosted program and the job it left are ended, and nolva ends
# of that signal. A second request close behind the first (SIGTERM then
# SIGHUP, as a service manager stops a session) waits for the same exit path,
# and no temporary is left. Closing the terminal itself does the same.
source "$(dirname "$0")/lib.sh"

# type_last_words TAG: edits notes.txt and the pad, the pad last; sets `pid`
# (nolva's), `agent` and `detached`.
type_last_words() {
  local tag="$1"
  wait_for "agent-ready"
  find_hosted
  edit_notes "$tag"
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

# no_temporaries TAG: nothing the exit path made is left beside the pads.
no_temporaries() {
  local left
  left="$(find "$scratch" -name '*.tmp' 2>/dev/null)"
  [ -z "$left" ] || fail "$1: a temporary was left: $left"
}

# Each part: the signals sent, one right after the other. nolva ends of the
# one taken first; sent together, the system may hand either over first.
for sigs in HUP TERM INT PWR USR1 "TERM HUP"; do
  tag="${sigs// /-}"
  sig="${sigs%% *}"
  fresh_run "$tag"
  start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' $HOSTED_AGENT; echo \"nolva-rc=\$?\"; sleep 30"
  type_last_words "$tag"
  sleep 0.3
  for s in $sigs; do kill -"$s" "$pid"; done
  wait_for "nolva-rc="
  ended_of=""
  for s in $sigs; do screen | grep -qF "nolva-rc=$((128 + $(kill -l "$s")))" && ended_of="$s"; done
  [ -n "$ended_of" ] || fail "$tag: nolva did not end of SIG${sigs// / or SIG}"
  kept "$tag"
  no_temporaries "$tag"
  hosted_gone "nolva's end by SIG$sigs"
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
cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' $HOSTED_AGENT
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
hosted_gone "the terminal's close"
echo PASS
