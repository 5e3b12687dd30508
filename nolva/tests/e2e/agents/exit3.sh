#!/bin/sh
# A fake agent that draws two rows and exits with 3.
printf 'fake agent row one\r\nfake agent row two\r\n'
sleep 0.5
exit 3
