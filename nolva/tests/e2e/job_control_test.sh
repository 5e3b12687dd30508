#!/usr/bin/env bash
# Stop and continue as a job of an interactive shell. SIGTSTP gives the
# terminal back before nolva stops (main screen, cursor shown, mouse
# reporting and bracketed paste off, the shell's terminal modes), so the
# shell works; `fg` brings nolva back drawn and answering keys. Continued in
# the background it leaves the terminal to the shell and reads nothing, and
# the shell's `kill %1` ends it through its exit path, without waiting on
# the terminal; started in the background, it waits for the terminal
# untouched and `kill %1` ends it too.
source "$(dirname "$0")/lib.sh"

home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo"
git -C "$repo" init -q
scratch="$home/.config/nolva/scratch"

start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' HISTFILE=/dev/null PS1='job\$ ' bash --norc --noprofile -i"
wait_for 'job$'
keys -l "stty -g >'$WORK/tty-shell'; $HOSTED_AGENT"
keys Enter
# The command line itself shows "agent-ready": nolva's screen is awaited.
alternate_is() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(pane_flag alternate_on)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
alternate_is 1 || fail "nolva did not take the alternate screen"
wait_for "agent-ready"
find_hosted
keys F1 p
wait_for "This is the scratch pad."
keys -l "typed-first"
wait_for "typed-first"

# given_back TAG: nolva stopped, and the outer terminal is the shell's again.
given_back() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] && break
    sleep 0.05
  done
  [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] || fail "$1: nolva did not stop"
  [ "$(pane_flag alternate_on)" = 0 ] || fail "$1: the alternate screen was not left"
  [ "$(pane_flag cursor_flag)" = 1 ] || fail "$1: the cursor is hidden"
  [ "$(pane_flag mouse_any_flag)" = 0 ] && [ "$(pane_flag mouse_button_flag)" = 0 ] ||
    fail "$1: mouse reporting is on"
  # The shell reads a line with its own modes: the command runs.
  keys -l "stty -g >'$WORK/tty-stopped'; echo shell-answers-$1"
  keys Enter
  wait_for "shell-answers-$1"
  cmp -s "$WORK/tty-shell" "$WORK/tty-stopped" || fail "$1: the terminal's modes differ from the shell's"
}

# ended_within_5s PID LABEL: the process is gone within five seconds, else
# it is killed and the test fails naming its state.
ended_within_5s() {
  local i state
  for ((i = 0; i < 100; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  state="$(ps -o stat= -p "$1")"
  kill -KILL "$1" 2>/dev/null || true
  fail "$2: nolva still ran five seconds later (state $state)"
}
kill -TSTP "$pid"
given_back first
grep -qaF "$(printf '\033[?2004l')" "$RAW" || fail "bracketed paste was not switched off"

# Back in the foreground: the alternate screen, everything drawn, keys raw.
keys -l "fg"
keys Enter
alternate_is 1 || fail "fg: the alternate screen was not taken again"
wait_for "typed-first"
wait_for "agent-ready"
keys -l "+then+more"
wait_for "typed-first+then+more"
screen | grep -qF "shell-answers" && fail "fg: the shell's lines are still shown"

# Stopped again and continued in the background: the terminal stays the
# shell's, even while the shell reads what is typed (a program that read then
# would be stopped by SIGTTIN, and again after every SIGCONT), and the
# shell's `kill %1` (SIGTERM, then SIGCONT to a stopped job) ends nolva with
# its text kept.
kill -TSTP "$pid"
given_back again
keys -l "bg"
keys Enter
sleep 0.5
[ "$(ps -o stat= -p "$pid" | cut -c1)" != T ] || fail "bg: nolva did not go on"
[ "$(pane_flag alternate_on)" = 0 ] || fail "bg: nolva took the terminal from the shell"
keys -l "echo typed-in-bg | tr a-z A-Z"
keys Enter
wait_for "TYPED-IN-BG"
sleep 0.3
[ "$(pane_flag alternate_on)" = 0 ] || fail "typing in bg: nolva took the terminal from the shell"
keys -l "kill %1"
keys Enter
ended_within_5s "$pid" "kill %1 in the background"
[ "$(pane_flag alternate_on)" = 0 ] || fail "nolva's end in the background drew over the shell"
hosted_gone "nolva's end in the background"
grep -rqF "typed-first+then+more" "$scratch" 2>/dev/null || fail "the pad lacks the text: $(cat "$scratch"/* 2>/dev/null)"
# Started in the background, it touches nothing of the terminal (a change of
# its modes would stop it with SIGTTOU, and `kill %1` would leave it stopped
# again) and `kill %%` ends it.
keys -l "$HOSTED_AGENT & echo started-in-bg-\$!"
keys Enter
bg_pid=""
for ((i = 0; i < 200; i++)); do
  bg_pid="$(screen | sed -n 's/^started-in-bg-\([0-9][0-9]*\).*/\1/p' | tail -n 1)"
  [ -n "$bg_pid" ] && break
  sleep 0.05
done
[ -n "$bg_pid" ] || fail "the background start was never reported"
sleep 0.5
[ "$(ps -o stat= -p "$bg_pid" | cut -c1)" != T ] || fail "started in the background: nolva was stopped"
[ "$(pane_flag alternate_on)" = 0 ] || fail "started in the background: nolva took the terminal from the shell"
keys -l "kill %%"
keys Enter
ended_within_5s "$bg_pid" "kill %% of a background start"
echo PASS
