#!/usr/bin/env bash
# Measures, in one run, nolva and tmux hosting the same shell: the time until
# the prompt returns after printing 50 MB of text, the keystroke-to-echo
# latency, their ratios, and nolva's CPU use while it hosts an idle shell for
# 10 s. Both run inside one outer tmux window of 120x40, so the outer
# terminal's cost is the same for both.
# Usage: bench/hosting_vs_tmux.sh [path/to/nolva]
set -euo pipefail
NOLVA="${1:-${NOLVA:-build/release/nolva/nolva}}"
[ -x "$NOLVA" ] || { echo "no nolva at $NOLVA (give its path)" >&2; exit 2; }
NOLVA="$(cd "$(dirname "$NOLVA")" && pwd)/$(basename "$NOLVA")"
SOCK="nolva-bench-$$"
WORK="$(mktemp -d)"
T() { tmux -L "$SOCK" -f /dev/null "$@"; }
cleanup() { T kill-server 2>/dev/null || true; tmux -L "$SOCK-inner" kill-server 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

now_ms() { date +%s%3N; }
shows() {
  local screen
  screen="$(T capture-pane -p -t "$1")" || { echo "the $1 window has gone" >&2; exit 1; }
  grep -qF -- "$2" <<<"$screen"
}
wait_shows() {
  local i
  for ((i = 0; i < 60000; i++)); do shows "$1" "$2" && return 0; sleep 0.005; done
  echo "timed out waiting for $2 in $1" >&2
  exit 1
}

SHELL_CMD="env HOME='$WORK' PS1='bench\$ ' bash --norc --noprofile"
T new-session -d -x 120 -y 40 -s nolva "cd '$WORK' && '$NOLVA' +bash --norc --noprofile"
T new-session -d -x 120 -y 40 -s tmux "cd '$WORK' && env -u TMUX tmux -L '$SOCK-inner' -f /dev/null new-session \"$SHELL_CMD\""
# The nolva session's bash takes PS1 from the environment of the outer server.
T send-keys -t nolva "export PS1='bench\$ '; clear" Enter
wait_shows nolva 'bench$'
wait_shows tmux 'bench$'

flood() {  # prints 50 MB, then a mark that only the output can show
  local target="$1" start
  T send-keys -t "$target" "clear" Enter
  sleep 0.5
  start=$(now_ms)
  T send-keys -t "$target" "yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c 50000000; echo flood-\$((40+2))" Enter
  wait_shows "$target" "flood-42"
  echo $(($(now_ms) - start))
}

latency() {  # median of 25 keystrokes, each until its echo is on screen
  local target="$1" i start samples=()
  T send-keys -t "$target" "clear" Enter
  sleep 0.5
  for ((i = 1; i <= 25; i++)); do
    start=$(date +%s%N)
    T send-keys -t "$target" -l "k$i"
    wait_shows "$target" "k$i"
    samples+=($((($(date +%s%N) - start) / 1000)))
    T send-keys -t "$target" C-u
    sleep 0.05
  done
  printf '%s\n' "${samples[@]}" | sort -n | sed -n 13p
}

nolva_flood=$(flood nolva)
tmux_flood=$(flood tmux)
nolva_lat=$(latency nolva)
tmux_lat=$(latency tmux)

# CPU of nolva over 10 s with an idle shell.
T send-keys -t nolva "clear" Enter
sleep 1
pid=$(pgrep -n -f "^$NOLVA \+bash" || true)
cpu="unknown"
if [ -n "$pid" ]; then
  hz=$(getconf CLK_TCK)
  ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  t0=$(ticks "$pid")
  sleep 10
  t1=$(ticks "$pid")
  cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.2f%%", (b - a) / hz / 10 * 100 }')
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
echo "50 MB until the prompt returns: nolva ${nolva_flood} ms, tmux ${tmux_flood} ms, ratio $(ratio "$nolva_flood" "$tmux_flood")"
echo "keystroke to echo (median of 25): nolva ${nolva_lat} us, tmux ${tmux_lat} us, ratio $(ratio "$nolva_lat" "$tmux_lat")"
echo "nolva CPU hosting an idle shell for 10 s: $cpu"
