#!/usr/bin/env bash
# scripts/run.sh as a new user meets it: the set-up and the build leave one
# line on the terminal before nolva starts, and their whole log only when
# they fail; on a terminal the build's counter is shown in place meanwhile
# and gone once it is done. The script runs in a copy of the tree with a
# stand-in set-up, cmake and nolva, so no real build happens here.
set -uo pipefail
: "${NOLVA_SOURCE_DIR:?set NOLVA_SOURCE_DIR to the source tree}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin" "$work/user"
cp "$NOLVA_SOURCE_DIR/scripts/run.sh" "$work/tree/scripts/"
printf 'echo "setup: everything is installed"\n' >"$work/tree/scripts/setup.sh"
# The stand-in cmake counts its steps as ninja does and floods its output as
# g++ does, and the build makes a nolva that says where it runs and with
# what, unless FAIL_BUILD is set.
cat >"$work/bin/cmake" <<'SH'
#!/usr/bin/env bash
if [[ $1 == --build ]]; then
  for i in $(seq 300); do
    echo "[$i/300] Building CXX object step$i.o"
    echo "warning: 'void* __builtin_memcpy' accessing 9 bytes overlaps [-Wrestrict] $i" >&2
  done
  [[ -z ${FAIL_BUILD:-} ]] || { echo "error: the compiler gave up" >&2; exit 1; }
  mkdir -p build/release/nolva
  printf '#!/bin/sh\necho "nolva ran in $(pwd) with $*"\n' >build/release/nolva/nolva
  chmod +x build/release/nolva/nolva
fi
echo "-- cmake $*"
SH
chmod +x "$work/bin/cmake"
failures=0
log="$work/tree/build/run.log"

(cd "$work/user" && PATH="$work/bin:$PATH" bash "$work/tree/scripts/run.sh" +bash "two words") \
  >"$work/out" 2>"$work/err"
status=$?
printf 'nolva: setting up and building (log: %s)\n' "$log" >"$work/want.err"
printf 'nolva ran in %s with +bash two words\n' "$work/user" >"$work/want.out"
[[ $status == 0 ]] || { echo "a good build: exit status $status"; failures=$((failures + 1)); }
for s in out err; do
  cmp -s "$work/$s" "$work/want.$s" || { echo "a good build: standard $s differs:"; diff "$work/want.$s" "$work/$s" | head; failures=$((failures + 1)); }
done
grep -q 'Wrestrict\] 300$' "$log" || { echo "a good build: the log lacks the compiler's output"; failures=$((failures + 1)); }
grep -qxF '[300/300] Building CXX object step300.o' "$log" || { echo "a good build: the log lacks the build's steps"; failures=$((failures + 1)); }

# On a terminal the counter runs on one line, written over in place, and
# nothing of it is left once nolva starts.
rm -rf "$work/tree/build"
sock="nolva-run-$$-$RANDOM"
T() { tmux -L "$sock" -f /dev/null "$@"; }
T new-session -d -x 100 -y 10 -s run \
  "until [ -e '$work/go' ]; do sleep 0.05; done; cd '$work/user' && PATH='$work/bin':\"\$PATH\" bash '$work/tree/scripts/run.sh' +x; sleep 30"
T pipe-pane -o -t run "cat >>'$work/raw'"
touch "$work/go"
for ((i = 0; i < 200; i++)); do
  T capture-pane -p -t run | grep -qF "nolva ran in" && break
  sleep 0.05
done
T capture-pane -p -t run | sed '/^$/d' >"$work/screen"
T kill-server 2>/dev/null || true
rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
printf 'nolva: setting up and building (log: %s)\nnolva ran in %s with +x\n' "$log" "$work/user" >"$work/want.screen"
cmp -s "$work/screen" "$work/want.screen" || { echo "on a terminal: the screen differs:"; diff "$work/want.screen" "$work/screen" | head; failures=$((failures + 1)); }
for n in 1 150 300; do
  grep -qaF "$(printf '\r\033[Knolva: building [%d/300]' "$n")" "$work/raw" ||
    { echo "on a terminal: the counter never showed [$n/300]"; failures=$((failures + 1)); }
done
grep -qxF '[300/300] Building CXX object step300.o' "$log" || { echo "on a terminal: the log lacks the build's steps"; failures=$((failures + 1)); }

rm -rf "$work/tree/build"
(cd "$work/user" && FAIL_BUILD=1 PATH="$work/bin:$PATH" bash "$work/tree/scripts/run.sh") >"$work/out" 2>"$work/err"
status=$?
[[ $status != 0 ]] || { echo "a failed build: exit status 0"; failures=$((failures + 1)); }
[[ ! -s $work/out ]] || { echo "a failed build: nolva started"; failures=$((failures + 1)); }
for want in "setup: everything is installed" "Wrestrict] 1" "error: the compiler gave up" \
  "nolva: the build failed; its log is above and in $log"; do
  grep -qF -- "$want" "$work/err" || { echo "a failed build: standard error lacks: $want"; failures=$((failures + 1)); }
done

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "run.sh: all cases passed"
