#!/usr/bin/env bash
# scripts/run.sh as a new user meets it: the set-up and the build leave one
# line on the terminal before nolva starts, and their whole log only when
# they fail. The script runs in a copy of the tree with a stand-in set-up,
# cmake and nolva, so no real build happens here.
set -uo pipefail
: "${NOLVA_SOURCE_DIR:?set NOLVA_SOURCE_DIR to the source tree}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin" "$work/user"
cp "$NOLVA_SOURCE_DIR/scripts/run.sh" "$work/tree/scripts/"
printf 'echo "setup: everything is installed"\n' >"$work/tree/scripts/setup.sh"
# The stand-in cmake floods its output as g++ does, and the build makes a
# nolva that says where it runs and with what, unless FAIL_BUILD is set.
cat >"$work/bin/cmake" <<'SH'
#!/usr/bin/env bash
if [[ $1 == --build ]]; then
  for i in $(seq 300); do echo "warning: 'void* __builtin_memcpy' accessing 9 bytes overlaps [-Wrestrict] $i" >&2; done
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
