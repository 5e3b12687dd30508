#!/usr/bin/env bash
# A hosted fake claude and a sessions folder (CLAUDE_CONFIG_DIR) the test
# writes: as its session file says idle, busy and waiting, the agent's title
# follows; a file being rewritten changes nothing, and with the file gone the
# state word leaves the title. The first agent is drawn as a one-row strip
# beside a second one, where its title carries the state.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo="$WORK/repo"
cfg="$WORK/claude-config"
mkdir -p "$repo" "$cfg/sessions"
(cd "$repo" && git init -q -b main)

start "cd '$repo' && CLAUDE_CONFIG_DIR='$cfg' HOME='$WORK' '$NOLVA' +claude; sleep 60"
wait_for "fake-claude pid="
pid="$(screen | grep -o 'fake-claude pid=[0-9]*' | head -1 | cut -d= -f2)"
started="$(date +%s%3N)"
# Written whole, then moved into place, as Claude does.
session() {
  printf '{"pid":%s,"sessionId":"s-e2e","cwd":"%s","kind":"interactive","status":"%s","startedAt":%s}\n' \
    "$pid" "$repo" "$1" "$started" >"$cfg/sessions/.tmp"
  mv "$cfg/sessions/.tmp" "$cfg/sessions/$pid.json"
}
session idle
sleep 1
# A second agent in a window too short for two expanded panes: the first is a strip.
T resize-window -t main -x 120 -y 20
keys F5 a
wait_for "2/2"
wait_for "1/2 · idle"
session busy
wait_for "1/2 · busy"
# Cut short while being rewritten: no change of session, the state unknown until it reads.
printf '{"pid":%s,"sessionId":' "$pid" >"$cfg/sessions/$pid.json"
wait_gone "1/2 · busy"
session waiting
wait_for "1/2 · waiting on you"
rm "$cfg/sessions/$pid.json"
wait_gone "1/2 · waiting on you"
grep -qF "1/2 · idle" <<<"$(screen)" && fail "a state stayed without a session file"
exit 0
