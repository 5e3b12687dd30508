#!/usr/bin/env bash
# Programs hosted in a real pseudo console: output and exit code, a
# cursor-position request answered, a large paste to a child still writing
# such requests, a paste to a child that never reads, a resize seen by the
# child, a shell's
# scrollback, and no process of the child's left behind when nolva ends.
source "$(dirname "$0")/lib.sh"

# Each part runs in a tmux server of its own.
next_part() { new_server; }

# /bin/sh prints and exits with a code: nolva shows the rows and exits with it.
start "cd '$WORK' && '$NOLVA' +/bin/sh -c 'printf \"printed by sh\\r\\n\"; sleep 0.3; exit 7'; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "nolva-rc=7"
screen | grep -qF "printed by sh" || fail "the child's row is missing"
screen | grep -qF "exited: ExitStatus { code: 7, signal: None }" || fail "the exit line is missing"
next_part

# The child asks ESC[6n and receives the position it was at: row 1, column 5.
start "cd '$WORK' && '$NOLVA' '+cpr.sh'"
wait_for "answer:E[1;5R"
next_part

# A paste larger than the console's input, to a child that reads it only
# after writing output full of cursor-position requests: neither waits on
# the other for good, and the paste arrives whole.
start "cd '$WORK' && '$NOLVA' '+late_reader.sh' '$WORK'"
wait_for "ready"
head -c 300000 /dev/zero | tr '\0' x >"$WORK/paste"
T load-buffer -b big "$WORK/paste"
T paste-buffer -p -b big -t main
touch "$WORK/go"
wait_for "written" 60
keys Enter
wait_for "pasted:300000" 60
next_part

# A paste to an agent that never reads waits in its queue: the hub, a resize
# and quitting go on working, and nothing of the agent is left running.
# Its duration is this run's own, so that no other run's sleep counts.
deaf=$((600000 + RANDOM))
start "cd '$WORK' && '$NOLVA' +sh -c 'stty raw -echo; printf \"deaf-agent\\r\\n\"; exec sleep $deaf'; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "deaf-agent"
head -c 200000 /dev/zero | tr '\0' y >"$WORK/paste"
T load-buffer -b big "$WORK/paste"
T paste-buffer -p -b big -t main
T resize-window -t main -x 100 -y 30
keys F1 q
wait_for "F1, Q again to quit" 3
keys F1 q
wait_for "nolva-rc=0" 3
left="$(pgrep -fx "sleep $deaf" || true)"
if [ -n "$left" ]; then
  kill -KILL $left 2>/dev/null || true
  fail "the agent that never read outlived nolva"
fi
next_part

# A resize of the console reaches the child as a new pty size.
start "cd '$WORK' && '$NOLVA' '+sizes.sh'"
wait_for "sizes-ready"
keys Enter
wait_for "size:"
first="$(screen | grep -o 'size:[0-9]* [0-9]*' | tail -1)"
T resize-window -t main -x 100 -y 30
for ((i = 0; i < 300; i++)); do
  # Asked again now and then, in case the first Enter came before the resize.
  ((i % 40 == 0)) && keys Enter
  now="$(screen | grep -o 'size:[0-9]* [0-9]*' | tail -1)"
  [ -n "$now" ] && [ "$now" != "$first" ] && break
  sleep 0.05
done
[ "$now" != "$first" ] || fail "the child still sees $first after the resize"
rows="${now#size:}"; rows="${rows% *}"
[ "$rows" -lt 30 ] || fail "the child's rows ($now) do not fit the 30-row console"
next_part

# A shell's output scrolls back through its scrollback and returns.
start "cd '$WORK' && NOLVA_SHELL=/bin/sh PS1='sh\$ ' '$NOLVA' '+sizes.sh'"
wait_for "sizes-ready"
keys F1 s
wait_for "sh\$"
keys 'i=0; while [ $i -lt 120 ]; do echo "row-$i"; i=$((i+1)); done' Enter
wait_for "row-119"
screen | grep -qF "row-40" && fail "row-40 should have scrolled off"
keys F1 PageUp
wait_for "row-60"
wait_gone "row-119"
top="$(screen | grep -o 'row-[0-9]*' | head -1)"
for ((n = 0; n < 8; n++)); do keys F1 K; done
wait_gone "row-$((${top#row-} + 30))"
screen | grep -qF "row-$((${top#row-} - 8))" || fail "eight lines up from $top are not shown"
keys F1 PageDown
keys F1 PageDown
wait_for "row-119"
next_part

# Quitting ends the child's whole process group, a grandchild that ignores
# the hang-up included.
start "cd '$WORK' && '$NOLVA' '+orphan.sh' '$WORK/pid'; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "grandchild started"
pid="$(cat "$WORK/pid")"
kill -0 "$pid" 2>/dev/null || fail "the grandchild is not running"
keys F1 q
wait_for "F1, Q again to quit"
keys F1 q
wait_for "nolva-rc=0"
for ((i = 0; i < 100; i++)); do
  state="$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)"
  [ -z "$state" ] || [ "$state" = Z ] && break
  sleep 0.05
done
[ -z "$state" ] || [ "$state" = Z ] || fail "the grandchild $pid outlived nolva (state $state)"
echo PASS
