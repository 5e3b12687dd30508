#!/usr/bin/env bash
# What one ask answer costs nolva by its shape, as a whole process: nolva
# hosts a fake `claude` in tmux, and the second `claude` it starts answers
# with BYTES (2 MiB) of one shape as text deltas, as fast as its pipe takes
# them, then its `result` line. nolva's processor time (user and system)
# from the question to the end of "answering" is printed for each shape:
# paragraphs, one paragraph of 100-byte lines, one code block of 100-byte
# lines, and short lines of 12 bytes, one a delta; and the same paragraphs
# given whole in the `result` line alone, with no delta before it.
#
#   bench/ask_shapes.sh [build-dir]     (default: build/release; BYTES=, NOLVA=,
#                                        SHAPES= some of the shapes' names)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
export NOLVA="${NOLVA:-$build/nolva/nolva}"
bytes="${BYTES:-$((2 << 20))}"
# shellcheck source=ask_fake.sh
source "$root/bench/ask_fake.sh"
start_with_fake_claude "$(cat <<'BODY'
while IFS= read -r line; do
  shape="$(cat "$(dirname "$0")/shape")"
  awk -v shape="$shape" -v bytes="$ASK_BYTES" 'BEGIN {
    d = "{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\""
    e = "\"}}}"
    if (shape == "code") { printf "%s```\\n%s\n", d, e; n = 4 }
    if (shape == "result") {
      printf "{\"type\":\"result\",\"duration_ms\":1,\"result\":\""
      for (i = 0; n < bytes; i++) {
        t = sprintf("Paragraph %07d says what the loop does with each line it takes, and why.", i)
        while (length(t) < 98) t = t "."
        printf "%s\\n\\n", t; n += 100
      }
      printf "\"}\n"
      exit
    }
    for (i = 0; n < bytes; i++) {
      if (shape == "lines") { printf "%sline %06d\\n%s\n", d, i, e; n += 12; continue }
      if (shape == "paragraphs") {
        t = sprintf("Paragraph %07d says what the loop does with each line it takes, and why.", i)
        while (length(t) < 98) t = t "."
        printf "%s%s\\n\\n%s\n", d, t, e; n += 100; continue
      }
      t = sprintf("piece %07d of the one block that goes on and on", i)
      while (length(t) < 99) t = t "."
      printf "%s%s\\n%s\n", d, t, e; n += 100
    }
  }'
  [ "$shape" = result ] || printf '%s\n' '{"type":"result","result":"","duration_ms":1}'
done
BODY
)" "ASK_BYTES=$bytes"
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
tick="$(getconf CLK_TCK)"
echo "nolva's CPU for one answer of $bytes bytes ($(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1 /proc/loadavg)):"
for shape in ${SHAPES:-paragraphs paragraph code lines result}; do
  echo "$shape" >"$bin/shape"
  keys C-l
  sleep 0.3
  before="$(cpu)"
  t0="$(now)"
  keys "answer as $shape" Enter
  wait_for "answering" 10
  wait_gone "answering" 1800
  after="$(cpu)"
  printf '  %-11s %6.2f s CPU, %6.2f s wall\n' "$shape" "$(echo "($after - $before) / $tick" | bc -l)" \
    "$(echo "$(now) - $t0" | bc -l)"
done
keys F1 q F1 q
