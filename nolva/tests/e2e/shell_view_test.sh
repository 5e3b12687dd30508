#!/usr/bin/env bash
# F1, S starts a shell in the workspace's folder beside the agent that takes
# typing; F4 returns to the agent; F1, C opens a second shell and F1, ←/→
# move between them; F1, X twice (its prompt drawn between) closes the
# active shell and ends every process it started. No process a shell or an
# agent started outlives nolva.
source "$(dirname "$0")/lib.sh"

MARK=$((700000 + RANDOM))
alive() { pgrep -fx "sleep $MARK" >/dev/null; }

start "cd '$WORK' && HOME='$WORK' NOLVA_SHELL=bash PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
keys F1 s
wait_for "f4→agent · shell · bash"
keys "echo at:\$PWD" Enter
wait_for "at:$WORK"
# A job in a process group of its own.
keys "sleep $MARK &" Enter
for ((i = 0; i < 100; i++)); do [ "$(pgrep -fxc "sleep $MARK")" = 1 ] && break; sleep 0.05; done
[ "$(pgrep -fxc "sleep $MARK")" = 1 ] || fail "the shell's sleep never ran"
keys "echo in-the-shell-$((6 * 7))" Enter
wait_for "in-the-shell-42"
keys F4
keys "echo in-the-agent" Enter
wait_for "in-the-agent"

keys F1 c
wait_for "shell 2/2 · bash"
keys "echo second-shell" Enter
wait_for "second-shell"
keys F1 Left
wait_for "shell 1/2 · bash"
wait_for "in-the-shell-42"
keys F1 Right
wait_for "shell 2/2 · bash"
wait_gone "in-the-shell-42"
keys F1 Right
wait_for "shell 1/2 · bash"

keys F1 x
wait_for "again F1, X: kill · "
keys F1 x
wait_for "f4→agent · shell · bash"
wait_for "second-shell"
for ((i = 0; i < 100; i++)); do alive || break; sleep 0.05; done
alive && fail "the closed shell's processes outlived it"

keys F1 x
wait_for "again F1, X: kill · "
keys F1 x
wait_for "no shell"
keys F1 q F1 q
wait_for "nolva-rc=0"
new_server

# No process started from a shell or an agent outlives nolva: a job deaf to
# the hang-up in the foreground, one under nohup, and one in a session of
# its own. Their durations are this run's own, so that no other run's count.
d1=$((600000 + RANDOM * 3)) d2=$((600001 + RANDOM * 3)) d3=$((600002 + RANDOM * 3))
start "cd '$WORK' && HOME='$WORK' NOLVA_SHELL=bash PS1='e2e\$ ' '$NOLVA' +sh -c 'setsid sleep $d1 & echo agent-ready; read x'; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "agent-ready"
keys F1 s
wait_for "f4→agent · shell · bash"
keys "nohup sleep $d2 >/dev/null 2>&1 &" Enter
keys "trap '' HUP; sleep $d3" Enter
for n in $d1 $d2 $d3; do
  for ((i = 0; i < 100; i++)); do pgrep -fx "sleep $n" >/dev/null && break; sleep 0.05; done
  pgrep -fx "sleep $n" >/dev/null || fail "sleep $n never started"
done
keys F1 q
wait_for "F1, Q again to quit"
keys F1 q
wait_for "nolva-rc=0"
for n in $d1 $d2 $d3; do
  left="$(pgrep -fx "sleep $n" || true)"
  if [ -n "$left" ]; then
    kill -KILL $left 2>/dev/null || true
    fail "sleep $n outlived nolva"
  fi
done
echo PASS
