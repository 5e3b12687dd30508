#!/bin/sh
# A fake agent that reads nothing until it has written far more output than
# the console holds, asking for the cursor position on every line; then it
# counts the x's of the line it reads.
stty -icanon -echo min 1 time 0
printf 'ready\r\n'
while [ ! -e "$1/go" ]; do sleep 0.05; done
awk 'BEGIN { for (i = 0; i < 6000; i++) printf "line %d of more output than the console holds\033[6n\r\n", i }'
printf 'written\r\n'
n=$(head -n 1 | tr -cd x | wc -c)
printf 'pasted:%s\r\n' "$n"
exec sleep 60
