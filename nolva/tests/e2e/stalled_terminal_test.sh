#!/usr/bin/env bash
# A terminal that takes no output (a stalled connection: here the tmux server
# stopped, so nobody reads the pane) leaves nolva stuck in a write. A SIGTERM
# still ends it and its hosted program within the exit path's four seconds
# and a short grace, the console's restore being unwritable too; the
# terminal's modes, which need no output, are put back all the same.
source "$(dirname "$0")/lib.sh"

# The agent floods its pane once told to, so nolva draws without pause.
flood="'$NOLVA' +sh -c 'trap \"\" HUP; setsid sleep 6094 & echo agent-ready; while [ ! -e go ]; do sleep 0.1; done; exec yes flood-line'"
start "cd '$WORK' && stty -g >tty-before && $flood; stty -g >tty-after; echo nolva-ended; sleep 30"
wait_for "agent-ready"
find_hosted
server="$(T display-message -p '#{pid}')"
touch "$WORK/go"
wait_for "flood-line"
kill -STOP "$server"
# Until the pane's buffers are full and nolva's write waits.
for ((i = 0; i < 100; i++)); do
  [ "$(cat "/proc/$pid/wchan" 2>/dev/null)" = n_tty_write ] && break
  sleep 0.05
done
asked="$(now)"
kill -TERM "$pid"
for ((i = 0; i < 160; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -CONT "$server"
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid" 2>/dev/null || true
  fail "nolva still ran eight seconds after SIGTERM with a terminal that takes no output"
fi
awk -v s="$asked" -v n="$(now)" 'BEGIN { printf "nolva ended %.2fs after SIGTERM\n", n - s }'
hosted_gone "nolva's end with a stalled terminal"
wait_for "nolva-ended"
cmp -s "$WORK/tty-before" "$WORK/tty-after" ||
  fail "the terminal's modes were left as nolva set them: $(cat "$WORK/tty-after") for $(cat "$WORK/tty-before")"
echo PASS
