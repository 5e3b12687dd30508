#!/usr/bin/env bash
# An agent that exits with 3 leaves its final rows and the exit line on the
# restored screen, and nolva exits with 3. A job an agent detached into a
# session of its own ends when the agent exits by itself.
source "$(dirname "$0")/lib.sh"

agent="exit3.sh"
start "cd '$WORK' && stty -g >tty-before && '$NOLVA' '+$agent'; rc=\$?; stty -g >tty-after; echo \"nolva-rc=\$rc\"; sleep 30"
wait_for "nolva-rc=3"
out="$(screen)"
grep -qF "fake agent row one" <<<"$out" || fail "the first row is missing"
grep -qF "fake agent row two" <<<"$out" || fail "the second row is missing"
grep -qF "$agent exited: ExitStatus { code: 3, signal: None }" <<<"$out" || fail "the exit line is missing"
# The rows come before the exit line, which comes before the status.
order="$(grep -nF -e "fake agent row two" -e "exited: ExitStatus" -e "nolva-rc=3" <<<"$out" | cut -d: -f1 | tr '\n' ' ')"
read -r a b c <<<"$order"
[ "$a" -lt "$b" ] && [ "$b" -lt "$c" ] || fail "rows, exit line and status out of order: $order"
[ "$(pane_flag alternate_on)" = 0 ] || fail "the alternate screen was not left"
cmp -s "$WORK/tty-before" "$WORK/tty-after" || fail "the terminal's modes differ from before"

new_server
start "'$NOLVA' +sh -c 'setsid sleep 6095 & echo \$! >\"$WORK/job\"; sleep 1; exit 7'; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "nolva-rc=7"
job="$(cat "$WORK/job")"
[ -n "$job" ] || fail "the agent's job was not started"
for ((i = 0; i < 40; i++)); do kill -0 "$job" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$job" 2>/dev/null; then
  kill -KILL "$job" 2>/dev/null || true
  fail "a job the agent left in a session of its own outlived the agent's exit"
fi
echo PASS
