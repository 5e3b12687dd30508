#!/usr/bin/env bash
# Trees whose size must stay off the screen loop: a .gitignore of 100,000
# rules full of "**", which the walk starts parsing at once, and a tree 2,000
# folders deep, watched folder by folder. In each, F1 answers and the file
# list comes up within a second; under the many rules the list says it is
# reading them and fills in, with them applied, when they are read.
source "$(dirname "$0")/lib.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
home="$WORK/home"
mkdir -p "$home"

rules="$WORK/rules"
mkdir -p "$rules/src"
git init -q "$rules"
awk 'BEGIN {
  for (i = 0; i < 100000; i++) printf "**/generated-%06d/**/cache/**/*.tmp%d\n", i, i % 97
  print "**/src/**/*.skip"
}' >"$rules/.gitignore"
# As old as a checkout's own: its rules are kept once parsed.
touch -d '1 hour ago' "$rules/.gitignore"
for ((i = 0; i < 200; i++)); do
  if ((i % 10 == 0)); then : >"$rules/src/file-$i.skip"; else : >"$rules/src/file-$i.txt"; fi
done

deep="$WORK/deep"
mkdir -p "$deep/$(printf 'd/%.0s' $(seq 2000))"

# in_tree DIR: nolva started in DIR, its prompt shown.
in_tree() {
  start "cd '$1' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
  wait_for "e2e\$" 30
}

# f1_answers: the command hub opens within a second and closes again.
f1_answers() {
  local t0
  t0="$(now)"
  keys F1
  wait_within "dismiss commands" 1 "$t0"
  keys Escape
  wait_gone "dismiss commands"
}

# quit: the end does not wait for the walk, the rules or the watch of the
# whole tree; the bound leaves room for a machine under load, where the end
# of this build under the sanitizers has taken over 3 s.
quit() {
  local t0
  t0="$(now)"
  keys F1 q F1 q
  wait_within "nolva-rc=0" 10 "$t0"
}

in_tree "$rules"
f1_answers
t0="$(now)"
keys F1 b
wait_within "./ · " 1 "$t0"
f1_answers
wait_for "./ · 2 items" 60
wait_for "src/"
t0="$(now)"
keys Enter
wait_within "src/ · 180 items" 1 "$t0"
wait_for "file-1.txt"
if screen | grep -qF ".skip"; then fail "src/ lists files its ignore rules leave out"; fi
quit

stop_server
in_tree "$deep"
f1_answers
t0="$(now)"
keys F1 b
wait_within "./ · 1 item" 1 "$t0"
keys Enter
wait_within "d/ · 1 item" 1
quit
echo PASS
