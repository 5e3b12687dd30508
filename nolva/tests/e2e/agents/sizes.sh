#!/bin/sh
# A fake agent that tells its terminal size at every Enter.
while read -r _; do printf 'size:%s\r\n' "$(stty size)"; done
