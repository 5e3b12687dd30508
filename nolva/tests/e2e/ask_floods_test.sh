#!/usr/bin/env bash
# The ask view beside a hosted `claude` (a fake one on a temporary PATH) takes
# what a second `claude` prints in bulk: an answer whose `result` line is
# 5 MB, longer than a text line may be, ends its turn; then 40,000 distinct
# lines on standard error show as the newest notices under a note of how many
# were dropped, and the turn that printed them ends as well.
source "$(dirname "$0")/lib.sh"

bin="$WORK/bin"
repo="$WORK/repo"
mkdir -p "$bin" "$repo"
export BIG="$WORK/big.jsonl"
perl -e 'my $p = ("word " x 15) . "\\n\\n";
  print "{\"type\":\"result\",\"result\":\"BIG-ANSWER-START\\n\\n", $p x 66000, "BIG-ANSWER-END\",\"duration_ms\":2000}\n"' >"$BIG"
[ "$(wc -c <"$BIG")" -gt 5000000 ] || fail "the result line is not 5 MB"
cat >"$bin/claude" <<'FAKE'
#!/bin/sh
case " $* " in
*" -p "*) ;;
*) PS1='agent$ ' exec bash --norc --noprofile ;;
esac
printf '%s\n' '{"type":"system","subtype":"init","session_id":"s1","model":"fake","tools":["Read","Grep","Glob"]}'
while IFS= read -r line; do
  case "$line" in
  *flood*)
    seq 1 40000 | sed 's/^/err /' >&2
    printf '%s\n' '{"type":"result","result":"flood done","duration_ms":1000}'
    ;;
  *) cat "$BIG" ;;
  esac
done
FAKE
chmod +x "$bin/claude"

start "cd '$repo' && PATH='$bin':\"\$PATH\" HOME='$WORK' '$NOLVA' +claude; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "agent\$"
keys F1 a
wait_for "Ask a second Claude about what is in front of"

keys "how big can it be?" Enter
wait_for "BIG-ANSWER-END" 60
wait_for "ask · 1 turn" 30
screen | grep -qF "answering" && fail "the turn of the long answer is still answering"
screen | grep -qF "could not read" && fail "the long result line was refused"

keys "now flood" Enter
wait_for "err 40000" 120
wait_for "ask · 2 turns" 30
# The note of the dropped notices stands above the newest of them.
for ((i = 0; i < 40; i++)); do
  screen | grep -qF "39900 earlier notices were dropped" && break
  keys PageUp
  sleep 0.1
done
screen | grep -qF "39900 earlier notices were dropped" || fail "no note of the dropped notices"
keys C-u F1 q F1 q
wait_for "nolva-rc=0"
echo PASS
