#!/usr/bin/env bash
# One flush that fails with an input/output error (strace's fault injection
# on the running nolva) costs no text: the editor's recovery copy and the
# pad's file are each in place all the same, the notice says the flush
# failed, the next copy and the next save land with no refusal, and after a
# kill -9 the text typed since the failure is on disk. Without strace, or
# where it may not trace nolva, the test says so and passes.
source "$(dirname "$0")/lib.sh"

if ! command -v strace >/dev/null; then
  echo "note: no strace here; nothing to check"
  echo PASS
  exit 0
fi

tracer=""
trap 'rc=$?; [ -n "$tracer" ] && kill "$tracer" 2>/dev/null; set +e; (exit $rc); cleanup' EXIT

# right_pane: the right pane's rows joined into one line, so that a notice
# wrapped at its width reads whole.
right_pane() { screen | sed -e 's/^.*││//' -e 's/│ *$//' -e 's/ *$//' | tr '\n' ' ' | tr -s ' '; }
# wait_for_right TEXT [SECONDS]: until the right pane shows TEXT.
wait_for_right() {
  local i
  for ((i = 0; i < ${2:-15} * 20; i++)); do
    right_pane | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the right pane never showed: $1"
}
# fail_next_flush WHAT: the next fsync of nolva's screen loop (the process's
# first thread, which writes the copies and saves the pad) fails with EIO;
# strace stays attached until let_flushes_be. Skips the test where strace
# cannot attach (no ptrace here).
fail_next_flush() {
  : >"$WORK/strace.log"
  strace -p "$pid" -e trace=fsync,fdatasync -e inject=fsync,fdatasync:error=EIO:when=1 \
    -o "$WORK/strace.log" 2>"$WORK/strace.err" &
  tracer=$!
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q attached "$WORK/strace.err" && return 0
    if ! kill -0 "$tracer" 2>/dev/null; then
      echo "note: strace cannot trace nolva here ($(head -c 200 "$WORK/strace.err")); nothing to check"
      echo PASS
      exit 0
    fi
    sleep 0.05
  done
  fail "$1: strace never attached"
}
# let_flushes_be WHAT: once the flush failed, strace lets nolva go.
let_flushes_be() {
  local i
  for ((i = 0; i < 200; i++)); do
    grep -q INJECTED "$WORK/strace.log" && break
    sleep 0.05
  done
  grep -q INJECTED "$WORK/strace.log" || fail "$1: no flush was made to fail"
  kill "$tracer"
  wait "$tracer" 2>/dev/null || true
  tracer=""
}

fresh_run flush
start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
pane="$(T display-message -p -t main '#{pane_pid}')"
pid="$(pgrep -P "$pane" -x nolva)" || fail "nolva's process was not found"

# --- The editor's recovery copy -----------------------------------------------
edit_notes one
for ((i = 0; i < 100; i++)); do
  copy="$(compgen -G "$drafts/notes.txt-*.txt" | head -1 || true)"
  [ -n "$copy" ] && grep -qF "edit-one first line" "$copy" && break
  sleep 0.05
done
[ -n "$copy" ] || fail "no recovery copy was kept in $drafts"
fail_next_flush "the copy"
keys -l "two "
wait_for "edit-one two first line"
# Shown until the copy is written again, two seconds on.
wait_for_right "but flushing it to the disk failed: Input/output error"
let_flushes_be "the copy"
grep -qF "edit-one two first line" "$copy" || fail "the copy holds: $(tail -n 1 "$copy")"
keys -l "three "
wait_for "edit-one two three first line"
sleep 3
right_pane | grep -qF "did not write" && fail "the window called its own copy another's"
right_pane | grep -qF "flushing it to the disk failed" && fail "the notice stayed after a copy was flushed"
grep -qF "edit-one two three first line" "$copy" || fail "the copy holds: $(tail -n 1 "$copy")"

# --- The pad --------------------------------------------------------------------
keys F1 p
wait_for "This is the scratch pad."
keys -l "pad-one "
for ((i = 0; i < 100; i++)); do
  pad="$(compgen -G "$scratch/*.md" | head -1 || true)"
  [ -n "$pad" ] && [ "$(cat "$pad")" = "pad-one " ] && break
  sleep 0.05
done
[ "$(cat "$pad" 2>/dev/null)" = "pad-one " ] || fail "the pad was not saved: $(cat "$pad" 2>/dev/null)"
fail_next_flush "the pad"
keys -l "pad-two "
wait_for_right "but flushing it to the disk failed: Input/output error"
let_flushes_be "the pad"
[ "$(cat "$pad")" = "pad-one pad-two " ] || fail "the pad file holds: $(cat "$pad")"
keys -l "pad-three"
sleep 3
right_pane | grep -qF "has changed on disk" && fail "the pad took its own save for another window's"
right_pane | grep -qF "flushing it to the disk failed" && fail "the pad's notice stayed after a flushed save"
[ "$(cat "$pad")" = "pad-one pad-two pad-three" ] || fail "the pad file holds: $(cat "$pad")"

# --- Killed -----------------------------------------------------------------------
# What was typed after each failure is on disk.
keys -l " pad-four"
sleep 3
kill -KILL "$pid"
for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
grep -qF "edit-one two three first line" "$copy" || fail "after the kill the copy holds: $(tail -n 1 "$copy")"
[ "$(cat "$pad")" = "pad-one pad-two pad-three pad-four" ] || fail "after the kill the pad file holds: $(cat "$pad")"
echo PASS
