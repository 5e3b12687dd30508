#!/usr/bin/env bash
# A fatal or terminating signal while nolva runs still gives the terminal
# back: alternate screen left, cursor shown, mouse reporting and bracketed
# paste off, and the hosted program ended with it. SIGPIPE, and a signal
# nolva was started with ignored, leave it running.
source "$(dirname "$0")/lib.sh"

# Each part runs in a tmux server of its own.
next_part() { new_server; }

# start_hosting [PREFIX]: nolva hosting the agent of lib.sh; PREFIX runs in
# the shell before it. Sets `pid` (nolva's), `agent` and `detached`.
start_hosting() {
  start "cd '$WORK' && ${1:-} stty -g >tty-before && $HOSTED_AGENT; rc=\$?; stty -g >tty-after; echo \"nolva-rc=\$rc\"; sleep 30"
  wait_for "agent-ready"
  find_hosted
}

# ended_and_restored SIGNAL: nolva ended of the signal with the terminal
# restored and its agent gone.
ended_and_restored() {
  local sig="$1"
  wait_for "nolva-rc="
  # A crash may end through the sanitizer's report instead of the signal.
  if [ "$sig" != SEGV ]; then
    screen | grep -qF "nolva-rc=$((128 + $(kill -l "$sig")))" || fail "nolva did not end of SIG$sig"
  fi
  hosted_gone "nolva's end by SIG$sig"
  [ "$(pane_flag alternate_on)" = 0 ] || fail "SIG$sig: the alternate screen was not left"
  [ "$(pane_flag cursor_flag)" = 1 ] || fail "SIG$sig: the cursor is hidden"
  [ "$(pane_flag mouse_any_flag)" = 0 ] && [ "$(pane_flag mouse_button_flag)" = 0 ] || fail "SIG$sig: mouse reporting is on"
  grep -qaF "$(printf '\033[?2004l')" "$RAW" || fail "SIG$sig: bracketed paste was not switched off"
  cmp -s "$WORK/tty-before" "$WORK/tty-after" || fail "SIG$sig: the terminal's modes differ from before"
}

# still_running SIGNAL: nolva took the signal and goes on drawing.
still_running() {
  local sig="$1"
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || fail "SIG$sig ended nolva"
  keys F1 q
  wait_for "F1, Q again to quit"
  keys F1 q
  wait_for "nolva-rc=0"
}

for sig in SEGV TERM INT USR1 USR2 ALRM; do
  start_hosting
  kill -"$sig" "$pid"
  ended_and_restored "$sig"
  next_part
done

start_hosting
kill -PIPE "$pid"
still_running PIPE
next_part

# Started with SIGUSR1 ignored, nolva leaves it ignored.
start_hosting "trap '' USR1;"
kill -USR1 "$pid"
still_running USR1
echo PASS
