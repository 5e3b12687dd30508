#!/usr/bin/env bash
# A fake agent that asks for a report of every mouse motion at its first
# Enter and then shows what it reads (ESC as ^[), until q ends the asking.
printf 'motion-ready\r\n'
read -r _
printf '\e[?1003;1006hasked:'
while IFS= read -rsn1 c; do
  case "$c" in
    q) printf '\e[?1003l\r\nmotion-off\r\n' ;;
    $'\e') printf '^[' ;;
    *) printf '%s' "$c" ;;
  esac
done
