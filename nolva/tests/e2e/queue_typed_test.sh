#!/usr/bin/env bash
# Queue items typed into a hosted fake claude whose state comes from a
# sessions folder the test writes (CLAUDE_CONFIG_DIR). The fake keeps each
# read of its raw terminal apart: an item reaches it as one bracketed paste,
# byte for byte, and its Enter comes alone in a later read. With the record
# idle, Enter in the queue sends an item at once, typed or pasted as a block;
# with it busy, the armed queue holds the item back until the record turns
# idle, then counts down.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo="$WORK/repo"
cfg="$WORK/claude-config"
reads="$WORK/reads"
mkdir -p "$repo" "$cfg/sessions" "$reads"
(cd "$repo" && git init -q -b main)

start "cd '$repo' && CLAUDE_CONFIG_DIR='$cfg' HOME='$WORK' FAKE_CLAUDE_READS='$reads' '$NOLVA' +claude; sleep 60"
wait_for "fake-claude pid="
pid="$(screen | grep -o 'fake-claude pid=[0-9]*' | head -1 | cut -d= -f2)"
started="$(date +%s%3N)"
# Written whole, then moved into place, as Claude does.
session() {
  printf '{"pid":%s,"sessionId":"s-e2e","cwd":"%s","kind":"interactive","status":"%s","startedAt":%s}\n' \
    "$pid" "$repo" "$1" "$started" >"$cfg/sessions/.tmp"
  mv "$cfg/sessions/.tmp" "$cfg/sessions/$pid.json"
}
reads_count() { find "$reads" -name '[0-9]*' | wc -l; }
# wait_reads N [SECONDS]: until the fake has made N reads.
wait_reads() {
  local n="$1" limit="${2:-15}" i
  for ((i = 0; i < limit * 20; i++)); do
    (($(reads_count) >= n)) && return 0
    sleep 0.05
  done
  fail "the fake claude made $(reads_count) reads, not $n"
}
# expect_delivery FIRST LAST TEXT: reads FIRST..LAST hold exactly the pasted
# TEXT, the last of them only the Enter.
expect_delivery() {
  local first="$1" last="$2" text="$3" got="" i
  for ((i = first; i < last; i++)); do got+="$(cat "$reads/$i")"; done
  [ "$got" = "$(printf '\033[200~%s\033[201~' "$text")" ] ||
    fail "the paste arrived as: $(printf '%s' "$got" | od -c | head -5)"
  [ "$(od -An -c "$reads/$last" | tr -d ' ')" = '\r' ] ||
    fail "the Enter did not come alone in a later read: $(od -An -c "$reads/$last")"
  [ -e "$reads/$((last + 1))" ] && fail "more arrived than the item and its Enter"
  return 0
}

session idle
keys F1 w
wait_for "queue · empty"
keys F5
wait_for "disarmed · agent idle"

# Idle: a text with quotes, shell characters, a leading dash and UTF-8 goes
# now on Enter, although the queue is disarmed.
first='-x say "hi" & '\''bye'\'' \ | <a> ^%! ünï'
keys i
wait_for "queue · new item · enter adds"
keys -l -- "$first"
keys Enter
wait_for "queue · 1 pending"
wait_for " → · -x say \"hi\""
wait_for "disarmed · agent idle · a arms"
[ "$(reads_count)" = 0 ] || fail "something reached the agent before the item was sent"
keys Enter
wait_reads 2
expect_delivery 1 2 "$first"
wait_for " → ✓ -x say \"hi\""
wait_for "queue · clear"

# A block pasted into the queue with CRLF endings is one item of three lines
# (tmux's -r keeps its line ends as they are), pasted on as one with line feeds.
printf 'line one\r\nline two\r\nline three\r\n' >"$WORK/block"
T load-buffer -b block "$WORK/block"
T paste-buffer -r -p -b block -t main
wait_for " → · line one  +2"
keys Enter
wait_reads 4
expect_delivery 3 4 "$(printf 'line one\nline two\nline three')"
wait_for " → ✓ line one  +2"

# Busy: the armed queue counts nothing down and Enter is refused with the
# reason; once the record says idle the item goes after its countdown.
session busy
wait_for "disarmed · agent busy"
keys i
keys -l "second task"
keys Enter
wait_for " → · second task"
keys a
wait_for "armed · agent busy"
keys Enter
wait_for "not sent · agent busy"
sleep 0.3
screen | grep -qF "sending in" && fail "a countdown runs for a busy agent"
[ "$(reads_count)" = 4 ] || fail "the item was typed into a busy agent"
session idle
wait_for "sending in"
wait_reads 6 8
expect_delivery 5 6 "second task"
wait_for " → ✓ second task"
wait_for "queue · clear · armed"
exit 0
