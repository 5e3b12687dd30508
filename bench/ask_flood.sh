#!/usr/bin/env bash
# The ask view under a flood: nolva hosts a fake `claude` in tmux, and the
# second `claude` it starts for a question writes text deltas as fast as its
# pipe takes them (`yes`), paragraphs of about 100-byte pieces, until it is
# ended. For the whole run the F1 hub is opened twice a second and timed
# from the key to the hub on the screen; whenever an answer has been ended
# at its most, the conversation is cleared (Ctrl+L) and asked again, so the
# flood never stops. Prints nolva's peak resident memory and the slowest
# hub.
#
#   bench/ask_flood.sh [build-dir] [seconds]     (defaults: build/release, 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
seconds="${2:-60}"
export NOLVA="${NOLVA:-$build/nolva/nolva}"
# shellcheck source=ask_fake.sh
source "$root/bench/ask_fake.sh"
start_with_fake_claude "$(cat <<'BODY'
words='The flood goes on, word after word, as fast as the pipe will take it from here,'
delta() { printf '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"%s"}}}' "$1"; }
block="$(delta "$words ")
$(delta "$words ")
$(delta "$words\\n\\n")"
while IFS= read -r line; do
  yes "$block"
done
BODY
)"
ask() { keys "tell me everything" Enter; }
ask
questions=1
slowest=0
late=0
opened=0
peak=0
now_ms() { echo $(($(date +%s%N) / 1000000)); }
end=$((SECONDS + seconds))
while ((SECONDS < end)); do
  t0=$(now_ms)
  keys F1
  shown=0
  while (($(now_ms) - t0 < 5000)); do
    if screen | grep -qF "F1 commands · choose a key"; then
      shown=1
      break
    fi
    sleep 0.01
  done
  took=$(($(now_ms) - t0))
  opened=$((opened + 1))
  ((took > slowest)) && slowest=$took
  ((shown == 0 || took > 1000)) && late=$((late + 1))
  keys Escape
  wait_gone "F1 commands · choose a key" 10
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  ((rss > peak)) && peak=$rss
  if screen | grep -qF "passed 8 MiB"; then
    keys C-l
    ask
    questions=$((questions + 1))
  fi
  sleep 0.5
done
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
echo "flood of ${seconds}s: ${questions} question(s); peak RSS $((hwm / 1024)) MiB (largest sample $((peak / 1024)) MiB);" \
  "F1 hub opened ${opened} times, slowest ${slowest} ms, ${late} over 1 s"
keys F1 q F1 q
