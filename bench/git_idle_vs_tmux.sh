#!/usr/bin/env bash
# Idle cost of following a busy repository: nolva and tmux hosting the same
# shell in a repository with 5,000 changed files (CHANGED=...), each run by
# host_probe in a pseudo console of its own. Host CPU (git children
# included, the hosted shell left out) over IDLE seconds while nothing is
# typed: nolva with the git view shown, then with the files view shown in its
# place (the git view hidden); tmux idles the same two spans. nolva's floor,
# what its loop costs idle in any repository, is the files view in a clean
# repository of one file. Runs alternate between the hosts; each figure is the
# median of the runs, as a share of one core.
# Usage: bench/git_idle_vs_tmux.sh [build-dir]   (default build/release; RUNS=3 IDLE=10
# CHANGED=5000; NOLVA=path runs another nolva binary, say a build from before a change)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/changed_repo.sh
source bench/probe_build.sh
probe_build "${1:-}"
RUNS="${RUNS:-3}"
IDLE="${IDLE:-10}"
CHANGED="${CHANGED:-5000}"
command -v tmux >/dev/null || { echo "tmux is needed (scripts/setup.sh installs it)" >&2; exit 2; }

WORK="$(mktemp -d)"
# tmux leaves its socket file behind when its server ends.
trap 'rm -rf "$WORK" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/nolva-idle-$$"' EXIT
REPO="$WORK/repo"
make_changed_repo "$REPO" "$CHANGED"
CLEAN="$WORK/clean"
mkdir -p "$CLEAN"
git -C "$CLEAN" init -q
echo one >"$CLEAN/one.txt"
git -C "$CLEAN" add -A
git -C "$CLEAN" -c user.name=bench -c user.email=bench@example.com commit -qm one
echo 'set -g history-limit 5000' >"$WORK/tmux.conf"

SHELL_ENV=(--env "PS1=bench\$ " --env "HOME=$WORK" --env "HISTFILE=/dev/null")
# F1, E shows the files view in the git view's place; tmux's shell gets
# nothing typed.
nolva_steps=('wait:bench$' 'sleep:3000' "idle:git_shown:$IDLE" 'send:\eOP' 'send:e' 'sleep:3000'
             "idle:git_hidden:$IDLE")
tmux_steps=('wait:bench$' 'sleep:3000' "idle:git_shown:$IDLE" 'sleep:3000' "idle:git_hidden:$IDLE")

floor_steps=('wait:bench$' 'sleep:3000' 'send:\eOP' 'send:e' 'sleep:3000' "idle:floor:$IDLE")

run_host() {
  local host=$1
  if [ "$host" = nolva ]; then
    (cd "$REPO" && "$PROBE" "${SHELL_ENV[@]}" "${nolva_steps[@]}" -- "$NOLVA" +bash --norc --noprofile)
  elif [ "$host" = nolva-clean ]; then
    (cd "$CLEAN" && "$PROBE" "${SHELL_ENV[@]}" "${floor_steps[@]}" -- "$NOLVA" +bash --norc --noprofile)
  else
    (cd "$REPO" && "$PROBE" "${SHELL_ENV[@]}" "${tmux_steps[@]}" -- env -u TMUX tmux -L "nolva-idle-$$" \
      -f "$WORK/tmux.conf" new-session "exec env PS1='bench\$ ' bash --norc --noprofile")
  fi
}

for ((r = 0; r < RUNS; r++)); do
  for host in nolva tmux nolva-clean; do
    run_host "$host" | sed "s/^/${host%-clean} /" >>"$WORK/figures.txt" || { echo "the $host run failed" >&2; exit 1; }
  done
done

echo "repository: $CHANGED changed files; idle spans of ${IDLE} s; $RUNS runs each; load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$WORK/figures.txt" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    host, label, *pairs = line.split()
    d = runs.setdefault((host, label), {})
    for p in pairs:
        k, v = p.split("=")
        d.setdefault(k, []).append(float(v))
def share(host, label):
    d = runs[(host, label)]
    return statistics.median(c / w * 100 for c, w in zip(d["host_cpu_ms"], d["wall_ms"]))
print(f"{'idle, host CPU in % of one core':<40} {'nolva':>8} {'tmux':>8} {'ratio':>7}")
for label, what in [("git_shown", "git view shown"), ("git_hidden", "git view hidden (files view)")]:
    n, t = share("nolva", label), share("tmux", label)
    ratio = f"{n / t:.2f}" if t > 0 else "n/a"
    print(f"{what:<40} {n:>8.1f} {t:>8.1f} {ratio:>7}")
print(f"{'nolva floor: files view, clean repository':<40} {share('nolva', 'floor'):>8.1f}")
PY
