#!/bin/sh
# A fake agent that tells its terminal size at every Enter, once it says it
# is up: keys sent before nolva's raw mode is on may be flushed away.
printf 'sizes-ready\r\n'
while read -r _; do printf 'size:%s\r\n' "$(stty size)"; done
