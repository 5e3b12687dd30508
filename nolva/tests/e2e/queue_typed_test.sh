#!/usr/bin/env bash
# Queue items typed into a hosted fake claude whose state comes from a
# sessions folder the test writes (CLAUDE_CONFIG_DIR). The fake keeps each
# read of its raw terminal apart: an item reaches it as one bracketed paste,
# byte for byte, and its Enter after the paste's end. With the record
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
# The first read of the next delivery.
next=1
# reads_from_next: what the fake read from read $next on, joined.
reads_from_next() {
  local i
  for ((i = next; ; i++)); do
    [ -e "$reads/$i" ] || return 0
    cat "$reads/$i"
  done
}
# expect_delivery TEXT [SECONDS]: from read $next on the fake got exactly TEXT
# as one bracketed paste and then an Enter, and nothing more. The Enter is
# written a turn after the paste, so it comes in a later read unless the fake
# was slow to read and the terminal joined the two: either way it follows
# the paste's end marker.
expect_delivery() {
  local want got i limit="${2:-15}"
  want="$(printf '\033[200~%s\033[201~\r' "$1")"
  for ((i = 0; i < limit * 20; i++)); do
    got="$(reads_from_next)"
    [ "$got" = "$want" ] && break
    sleep 0.05
  done
  [ "$got" = "$want" ] || fail "the item arrived as: $(printf '%s' "$got" | od -c | head -5)"
  sleep 0.3
  [ "$(reads_from_next)" = "$want" ] || fail "more arrived than the item and its Enter"
  next=$(($(reads_count) + 1))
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
expect_delivery "$first"
wait_for " → ✓ -x say \"hi\""
wait_for "queue · clear"

# A block pasted into the queue with CRLF endings is one item of three lines
# (tmux's -r keeps its line ends as they are), pasted on as one with line feeds.
printf 'line one\r\nline two\r\nline three\r\n' >"$WORK/block"
T load-buffer -b block "$WORK/block"
T paste-buffer -r -p -b block -t main
wait_for " → · line one  +2"
keys Enter
expect_delivery "$(printf 'line one\nline two\nline three')"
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
[ "$(reads_count)" = $((next - 1)) ] || fail "the item was typed into a busy agent"
session idle
wait_for "sending in"
expect_delivery "second task" 8
wait_for " → ✓ second task"
wait_for "queue · clear · armed"
exit 0
