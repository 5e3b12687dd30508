#!/bin/sh
# A fake agent that asks for the cursor position and shows the answer.
stty -icanon -echo min 1 time 0
printf 'ask:\033[6n'
answer=$(dd bs=1 count=6 2>/dev/null | tr '\033' E)
printf '\r\nanswer:%s\r\n' "$answer"
exec sleep 60
