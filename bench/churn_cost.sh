#!/usr/bin/env bash
# What a repository written to nonstop costs nolva: a generated repository of
# FILES files of about 1 KB (100,000 in 5,106 folders by default), committed,
# with a .gitignore naming build/ and node_modules/, beside a writer that
# makes one file every 0.2 s and deletes each a second later. nolva (hosting
# a shell, run by host_probe) is measured over WINDOW seconds idle and under
# that churn, each figure as a share of one core: its own CPU, and apart from
# it its git children's (utime+stime, reaped or still running). Cases, in one
# nolva run: idle with the files view shown, idle with the git view shown,
# churn with the git view shown in node_modules/ (ignored, a name the files
# view never shows) and in dist/ (such a name, untracked and not ignored:
# git lists it), churn in build/ (ignored) with the files view shown, then
# churn in src/ with the files view, its find, a shown grep, and the git
# view shown.
# Latency: a file made after a quiet second, and one made under churn, timed
# until it shows in find, the grep and the git view (the worst of REPEAT
# files each).
# Usage: bench/churn_cost.sh [build-dir]   (default build/release; WINDOW=60
# FILES=100000 REPEAT=3; REPO=path keeps the repository there and uses it
# again in later runs; NOLVA=path runs another nolva binary; BEFORE=path
# runs that binary first, say a build from before a change, and prints its
# figures beside NOLVA's; run it under `taskset -c 0,1` for two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_repo.sh
source bench/probe_build.sh
probe_build "${1:-}"
WINDOW="${WINDOW:-60}"
FILES="${FILES:-100000}"
REPEAT="${REPEAT:-3}"

WORK="$(mktemp -d)"
churn_pid=
cleanup() {
  [ -n "$churn_pid" ] && { echo quit >"$WORK/churn"; wait "$churn_pid" 2>/dev/null || true; }
  [ -n "${REPO_KEPT:-}" ] || rm -rf "${REPO:-}"
  rm -rf "$WORK"
}
trap cleanup EXIT

# The repository: src/ holds the files in leaf folders below a layer of
# middle ones, so that there are about 5,106 folders to 100,000 files.
take_generated_repo "$FILES"
mkdir -p "$REPO/build" "$REPO/node_modules" "$REPO/dist"
# The folder the marker files go in: the first the files view's walk enters,
# which takes folders in the order the system lists them and stops after
# 50,000 items, so that find and the grep can know them.
MARKS="$(python3 - "$REPO" <<'PY'
import os, sys
d = sys.argv[1]
while True:
    subs = [e for e in os.listdir(d) if e not in (".git", "build", "node_modules", "dist") and os.path.isdir(os.path.join(d, e))]
    if not subs:
        break
    d = os.path.join(d, subs[0])
print(d)
PY
)"

# The writer: every 0.2 s, while $WORK/churn names a folder, one file made
# there, each deleted a second later (all at once when the name is cleared);
# "quit" ends it.
: >"$WORK/churn"
python3 - "$WORK/churn" <<'PY' &
import os, sys, time
control = sys.argv[1]
live, n, tick = [], 0, time.monotonic()
while True:
    where = open(control).read().strip()
    if where == "quit":
        break
    now = time.monotonic()
    if where:
        path = os.path.join(where, "churn_%07d.tmp" % n)
        n += 1
        with open(path, "w") as f:
            f.write("scratch output of a test run\n" * 36)
        live.append((path, now))
    while live and (not where or now - live[0][1] >= 1.0):
        os.unlink(live.pop(0)[0])
    tick += 0.2
    time.sleep(max(0.0, tick - time.monotonic()))
for path, _ in live:
    os.unlink(path)
PY
churn_pid=$!

SHELL_ENV=(--env "PS1=bench\$ " --env "HOME=$WORK" --env "HISTFILE=/dev/null")
steps=()
add() { steps+=("$@"); }
show() { add 'send:\eOP' "send:$1" "sleep:${2:-3000}"; }  # F1 and a hub key
churn_in() { add "sh:echo '$1' >'$WORK/churn'" "sleep:3000"; }
churn_off() { add "sh::>'$WORK/churn'"; }
cpu() { add "idle:$1:$WINDOW"; }
# A marker file made under churn, then REPEAT made each after a quiet second,
# each timed until its name shows; removed at the end.
latency() {
  local label=$1 name=$2 content=$3 i
  add "appear:${label}_churn:${name}c.txt:printf '$content' >'$MARKS/${name}c.txt'"
  churn_off
  for ((i = 1; i <= REPEAT; i++)); do
    add "sleep:1500" "appear:${label}_quiet:${name}q$i.txt:printf '$content' >'$MARKS/${name}q$i.txt'"
  done
  add "sh:rm -f '$MARKS/$name'*.txt" "sleep:3000"
}
add 'wait:bench$' "sleep:5000"
show b 5000; cpu idle_files
show g 5000; cpu idle_git
churn_in "$REPO/node_modules"; cpu modules_git; churn_off; add "sleep:3000"
churn_in "$REPO/dist"; cpu dist_git; churn_off; add "sleep:3000"
show b; churn_in "$REPO/build"; cpu build_files; churn_off; add "sleep:3000"
churn_in "$REPO/src"; cpu src_files
add "send:/" "send:zzfind" "sleep:2000"; cpu src_find
latency find zzfind x
# Find closed, then a grep whose hits stay shown.
add 'send:\e' "sleep:500" "send:f" "send:zzneedle" 'send:\r' "sleep:3000"
churn_in "$REPO/src"; cpu src_grep
latency grep zzgrep 'zzneedle\n'
show g; churn_in "$REPO/src"; cpu src_git
latency git zzgit x

# One nolva run through every step.
run_nolva() {
  (cd "$REPO" && "$PROBE" "${SHELL_ENV[@]}" "${steps[@]}" -- "$1" +bash --norc --noprofile) >"$2" ||
    { cat "$2" >&2; echo "the nolva run of $1 failed" >&2; exit 1; }
}
run_before_after

echo "$FILES files in $(find "$REPO" -path "$REPO/.git" -prune -o -type d -print | wc -l) folders; windows of $WINDOW s;" \
  "$(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC'); load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "${runs[@]}" <<'PY'
import sys
runs = []
for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    cpu, seen = {}, {}
    for line in open(path):
        label, *pairs = line.split()
        d = dict(p.split("=") for p in pairs)
        if "appear_ms" in d:
            seen.setdefault(label, []).append(float(d["appear_ms"]))
        elif "host_cpu_ms" in d:
            wall = float(d["wall_ms"])
            own = float(d["main_cpu_ms"]) / wall * 100
            cpu[label] = (own, float(d["host_cpu_ms"]) / wall * 100 - own)
    runs.append((name, cpu, seen))
head = "".join(f" {name + ' nolva':>13} {'git':>6} {'both':>6}" for name, _, _ in runs)
print(f"{'CPU, % of one core':<40}{head} {'goal':>6}")
for label, what, goal in [("idle_files", "idle, files view", ""), ("idle_git", "idle, git view", "6"),
                          ("modules_git", "node_modules/ (ignored) churn, git view", "3"),
                          ("dist_git", "dist/ (untracked) churn, git view", "25"),
                          ("build_files", "build/ (ignored) churn, files view", "3"),
                          ("src_files", "src/ churn, files view", "30"), ("src_find", "src/ churn, find", "30"),
                          ("src_grep", "src/ churn, grep shown", "30"), ("src_git", "src/ churn, git view", "25")]:
    cells = ""
    for _, cpu, _ in runs:
        own, git = cpu.get(label, (float("nan"), float("nan")))
        cells += f" {own:>13.1f} {git:>6.1f} {own + git:>6.1f}"
    print(f"{what:<40}{cells} {goal:>6}")
head = "".join(f" {name + ' quiet':>13} {'churn':>6}" for name, _, _ in runs)
print(f"{'a new file shown after, s':<40}{head} {'goal':>6}")
for view, goal in [("find", "3 / 5"), ("grep", "3 / 5"), ("git", "2 / 5")]:
    cells = ""
    for _, _, seen in runs:
        cells += f" {max(seen[view + '_quiet']) / 1000:>13.2f} {max(seen[view + '_churn']) / 1000:>6.2f}"
    print(f"{view:<40}{cells} {goal:>6}")
PY
