#!/usr/bin/env bash
# The ask view beside a hosted `claude` (a fake one on a temporary PATH): a
# question typed in the ask view starts a second `claude` in print mode, whose
# recorded stream-json lines come back as an answer rendered as markdown; the
# command offered in it is typed at the workspace's shell prompt, not run.
source "$(dirname "$0")/lib.sh"

bin="$WORK/bin"
repo="$WORK/repo"
mkdir -p "$bin" "$repo"
# The hosted agent is a plain prompt; the second agent (-p) answers every
# question line with the same recorded stream.
cat >"$bin/claude" <<'FAKE'
#!/bin/sh
case " $* " in
*" -p "*) ;;
*) PS1='agent$ ' exec bash --norc --noprofile ;;
esac
printf '%s\n' "$*" >"$ASK_LOG"
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$ASK_LOG"
  cat <<'STREAM'
{"type":"system","subtype":"init","session_id":"s1","model":"fake","tools":["Read","Grep","Glob"]}
{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"thinking"}}}
{"type":"assistant","message":{"content":[{"type":"tool_use","name":"Glob","input":{"pattern":"**/*.txt"}}]}}
{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"## Listing files\n\nUse **ls** with "}}}
{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"its long form:\n\n```sh\nls -la\n```\n"}}}
{"type":"result","subtype":"success","result":"its long form:\n\n```sh\nls -la\n```","total_cost_usd":0.0123,"duration_ms":4200}
STREAM
done
FAKE
chmod +x "$bin/claude"
# The workspace's shell, with a prompt of its own.
printf '#!/bin/sh\nPS1="sh\\$ " exec bash --norc --noprofile\n' >"$bin/ashell"
chmod +x "$bin/ashell"
export ASK_LOG="$WORK/ask.log"

start "cd '$repo' && PATH='$bin':\"\$PATH\" HOME='$WORK' NOLVA_SHELL='$bin/ashell' '$NOLVA' +claude; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "agent\$"
keys F1 a
wait_for "Ask a second Claude about what is in front of"
wait_for "no reader yet"
keys "how do I list files?" Enter
wait_for "Listing files"
wait_for "Use ls with its long form:"
wait_for "Read Grep Glob · ctrl+l clears"
wait_for "⌘ ls -la · 1/1"
wait_for "Glob **/*.txt"
wait_for "4s · \$0.0123"
wait_for "ask · 1 turn · \$0.012"
screen | grep -qF "## Listing" && fail "the answer shows its markdown source"
screen | grep -qF "**ls**" && fail "the answer shows its markdown source"
grep -qF -- "--tools Read,Grep,Glob" "$ASK_LOG" || fail "the second claude was started with: $(head -1 "$ASK_LOG")"
grep -qF '"content":"how do I list files?"' "$ASK_LOG" || fail "the question never reached the second claude"

# Enter on the empty composer types the offered command at the shell's
# prompt, and nothing runs it.
keys Enter
wait_for "sh\$ ls -la"
sleep 0.5
screen | grep -qF "total " && fail "the offered command was run"
keys C-u F1 q F1 q
wait_for "nolva-rc=0"
