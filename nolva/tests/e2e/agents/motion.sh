#!/usr/bin/env bash
# A fake agent that asks for a report of every mouse motion at its first
# Enter and then shows what it reads (ESC as ^[), until q ends the asking.
printf 'motion-ready\r\n'
read -r _
# Echo stays off between the reads too: the terminal's own echo of a report
# that arrived while no read was waiting showed it a second time.
stty -echo
printf '\e[?1003;1006hasked:'
while IFS= read -rsn1 c; do
  case "$c" in
    q) printf '\e[?1003l\r\nmotion-off\r\n' ;;
    $'\e') printf '^[' ;;
    *) printf '%s' "$c" ;;
  esac
done
