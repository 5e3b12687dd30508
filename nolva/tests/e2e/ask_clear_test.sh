#!/usr/bin/env bash
# Ctrl+L in the ask view while a long answer streams drops that conversation
# whole: nothing more of it reaches the pane. Neither alone (no warnings of
# an answer with no question above it in the fresh transcript) nor with a
# new question typed in the same burst of keys (its answer holds its own
# words only, and is not ended by the old one's finish).
root="$(cd "$(dirname "$0")/../../.." && pwd)"
# shellcheck source=../../../bench/ask_fake.sh
source "$root/bench/ask_fake.sh"

# The second `claude` streams "word1 word2 ..." without end for a question,
# a few hundred words every few milliseconds, until it is ended; a question
# holding "two" gets a short answer of its own.
start_with_fake_claude "$(cat <<'BODY'
while IFS= read -r line; do
  case "$line" in
  *two*)
    printf '%s\n' '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"TWO-BEGINS fine TWO-ENDS"}}}'
    printf '%s\n' '{"type":"result","result":"TWO-BEGINS fine TWO-ENDS","duration_ms":1000}'
    ;;
  *)
    exec perl -e '$| = 1; for (my $i = 1; ; $i++) {
      print "{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"word$i \"}}}\n";
      select(undef, undef, undef, 0.004) if $i % 100 == 0 }'
    ;;
  esac
done
BODY
)"

# streaming: until the answer runs past its first thousand words.
streaming() {
  local i
  for ((i = 0; i < 300; i++)); do
    screen | grep -qE "word[0-9]{4}" && return 0
    sleep 0.05
  done
  fail "the answer never streamed"
}

# Ctrl+L alone, with the answer streaming.
keys "tell me everything" Enter
streaming
keys C-l
sleep 1
screen | grep -qF "no question above it" && fail "the cleared conversation's answer warned in the fresh transcript"
screen | grep -qE "word[0-9]" && fail "the cleared conversation's answer reached the fresh transcript"

# Ctrl+L, a question and Enter in one burst of keys.
keys "tell me everything" Enter
streaming
keys C-l two Enter
wait_for "TWO-ENDS"
wait_for "ask · 1 turn"
sleep 0.5
screen | grep -qE "word[0-9]" && fail "the new question's answer holds the cleared conversation's words"
screen | grep -qF "no question above it" && fail "the cleared conversation's answer warned in the fresh transcript"
screen | grep -qF "TWO-BEGINS fine TWO-ENDS" || fail "the new question's answer is not its own"
echo PASS
