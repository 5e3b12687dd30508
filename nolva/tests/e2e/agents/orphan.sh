#!/bin/sh
# A fake agent that leaves a grandchild running, deaf to the hang-up, and
# writes its process id to the file named by its argument.
trap '' HUP
sleep 1000 &
echo $! >"$1"
printf 'grandchild started\r\n'
wait
