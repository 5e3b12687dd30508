#!/usr/bin/env bash
# How soon the git view shows what git does from another terminal: on a
# generated repository of FILES files (10,000 by default; bench/
# generated_repo.sh), with the git view shown and nothing else going on, a
# `git add` of a new file, a `git commit`, a `git checkout -b` and, for
# comparison, an edit of a tracked file in src/; edits of tracked files the
# ignore rules leave out (build/kept.txt, node_modules/kept/index.js, both
# committed with `git add -f`), a `git stash` of them, a line added to
# .git/info/exclude that hides an untracked file, and a `git fetch` of a
# commit made in the remote: each made REPEAT times after a quiet 1.5 s and
# timed until the view shows it (host_probe's appear step). Beside them, a
# tracked file in src/ appended every 0.1 s for STEADY seconds (10 by
# default; 0 leaves it out), timed from the first line until the view shows
# it changed: a watch that waits for a quiet gap shows it only once the
# writing stops. Then the idle
# cost over WINDOW seconds (nolva and its git children, % of one core),
# started at the top and started in the subfolder src/m000. With
# BEFORE=path, that nolva build runs the same steps first and its figures
# are printed beside NOLVA's. REPEAT=0 measures the idle cost alone. With
# CHANGED=n, before each run every file is touched (its stat data in the
# index stale, its content the same, as after a formatter that changed
# nothing) and n of them changed, and only the edits are timed: a git add or
# commit would refresh the index.
# Usage: bench/git_outside_latency.sh [build-dir]   (default build/release;
# FILES=10000 REPEAT=10 WINDOW=30; REPO=path keeps the repository there;
# NOLVA=path, BEFORE=path, CHANGED=n, STEADY=s)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_repo.sh
source bench/probe_build.sh
probe_build "${1:-}"
FILES="${FILES:-10000}"
REPEAT="${REPEAT:-10}"
WINDOW="${WINDOW:-30}"
CHANGED="${CHANGED:-0}"
STEADY="${STEADY:-10}"

WORK="$(mktemp -d)"
trap '[ -n "${REPO_KEPT:-}" ] || rm -rf "${REPO:-}"; rm -rf "$WORK"' EXIT
take_generated_repo "$FILES"
G="git -C '$REPO' -c user.name=bench -c user.email=bench@example.com"
# Tracked files the ignore rules leave out, in the first commit.
if [ -z "$(git -C "$REPO" ls-files build/kept.txt)" ]; then
  mkdir -p "$REPO/build" "$REPO/node_modules/kept"
  echo kept >"$REPO/build/kept.txt"
  echo kept >"$REPO/node_modules/kept/index.js"
  git -C "$REPO" checkout -q -f -B bench-base "$(git -C "$REPO" rev-list --max-parents=0 HEAD)"
  git -C "$REPO" add -f build/kept.txt node_modules/kept/index.js
  eval "$G commit -q --amend --no-edit"
fi
# A remote to fetch from, whose branch the runs move on.
git clone -q --bare "$REPO" "$WORK/origin.git"
git -C "$REPO" remote remove origin 2>/dev/null || true
git -C "$REPO" remote add origin "$WORK/origin.git"
cp "$REPO/.git/info/exclude" "$WORK/exclude" 2>/dev/null || : >"$WORK/exclude"
mapfile -t tracked < <(git -C "$REPO" ls-files src | head -n "$((2 * REPEAT))")
OG="git -C '$WORK/origin.git' -c user.name=bench -c user.email=bench@example.com"

# The steady writer: a line appended to its file every 0.1 s for STEADY
# seconds, its run marked by a file that the next step waits to see gone.
cat >"$WORK/writer.sh" <<EOF
touch '$WORK/writing'
n=0
while [ \$n -lt $((STEADY * 10)) ]; do printf 'line\\n' >>"\$1"; sleep 0.1; n=\$((n + 1)); done
rm -f '$WORK/writing'
EOF

SHELL_ENV=(--env "PS1=bench\$ " --env "HOME=$WORK" --env "HISTFILE=/dev/null")
steps=('wait:bench$' 'sleep:3000' 'send:\eOP' 'send:g' 'sleep:3000')
for ((i = 1; i <= REPEAT; i++)); do
  f="${tracked[i - 1]}"
  steps+=("sleep:1500" "appear:edit: M  $f:printf 'an edit\\n' >>'$REPO/$f'")
  [ "$CHANGED" -gt 0 ] && continue
  steps+=("sh:printf 'new\\n' >'$REPO/zzadd$i.txt'" "sleep:1500")
  steps+=("appear:add: A  zzadd$i.txt:$G add zzadd$i.txt")
  steps+=("sleep:1500" "appear:commit:zzcommit$i:$G commit -q -m zzcommit$i")
  steps+=("sleep:1500" "appear:ignored: M  build/kept.txt:printf 'an edit\\n' >>'$REPO/build/kept.txt'")
  steps+=("sleep:1500" "appear:modules: M  node_modules/kept/index.js:printf 'an edit\\n' >>'$REPO/node_modules/kept/index.js'")
  steps+=("sleep:1500" "appear:stash:working tree clean:$G stash -q")
  steps+=("sh:printf 'x\\n' >'$REPO/zzhide$i.txt'" "sleep:1500")
  steps+=("appear:exclude:working tree clean:printf 'zzhide$i.txt\\n' >>'$REPO/.git/info/exclude'")
  steps+=("sh:$G branch -q -u origin/bench-base" "sleep:1500")
  steps+=("sh:$OG update-ref refs/heads/bench-base \$($OG commit-tree -p bench-base -m zzfetch$i bench-base^{tree})")
  steps+=("appear:fetch:↓$i:$G fetch -q origin")
  steps+=("sleep:1500" "appear:branch:git · zzbranch$i:$G checkout -q -b zzbranch$i")
  [ "$STEADY" -gt 0 ] || continue
  w="${tracked[REPEAT + i - 1]}"
  steps+=("sleep:1500" "appear:steady: M  $w:sh '$WORK/writer.sh' '$REPO/$w' >/dev/null 2>&1 &")
  steps+=("sh:while [ -e '$WORK/writing' ]; do sleep 0.1; done")
done
steps+=("sleep:3000" "idle:idle_git:$WINDOW")
idle_steps=('wait:bench$' 'sleep:3000' 'send:\eOP' 'send:g' 'sleep:6000' "idle:idle_below:$WINDOW")

# Each run starts from the repository as generated: on its first branch,
# nothing changed, no stash, the remote at the first commit too.
reset_repo() {
  local first
  first="$(git -C "$REPO" rev-list --max-parents=0 HEAD)"
  cp "$WORK/exclude" "$REPO/.git/info/exclude"
  git -C "$REPO" checkout -q -f -B bench-base "$first"
  git -C "$REPO" clean -qfd -e build/ -e node_modules/
  git -C "$REPO" stash clear
  git -C "$REPO" for-each-ref --format='%(refname:short)' 'refs/heads/zzbranch*' |
    xargs -r git -C "$REPO" branch -q -D
  git -C "$WORK/origin.git" update-ref refs/heads/bench-base "$first"
  git -C "$REPO" fetch -q origin
  git -C "$REPO" branch -q -u origin/bench-base bench-base
}
# With CHANGED: that many files spread over the tree changed, none of those
# the edits take, then every tracked file touched.
touch_repo() {
  [ "$CHANGED" -gt 0 ] || return 0
  git -C "$REPO" ls-files -z src | python3 -c '
import os, sys, time
root, changed, skip = sys.argv[1].encode(), int(sys.argv[2]), int(sys.argv[3])
files = sys.stdin.buffer.read().split(b"\0")[:-1]
step = max(1, (len(files) - skip) // changed)
for f in files[skip::step][:changed]:
    with open(os.path.join(root, f), "ab") as out:
        out.write(b"changed before the run\n")
later = time.time() + 5
for f in files:
    os.utime(os.path.join(root, f), (later, later))
' "$REPO" "$CHANGED" "$REPEAT"
}
run_nolva() {
  reset_repo
  touch_repo
  (cd "$REPO" && "$PROBE" "${SHELL_ENV[@]}" "${steps[@]}" -- "$1" +bash --norc --noprofile) >"$2" ||
    { cat "$2" >&2; echo "the nolva run of $1 failed" >&2; exit 1; }
  reset_repo
  (cd "$REPO/src/m000" && "$PROBE" "${SHELL_ENV[@]}" "${idle_steps[@]}" -- "$1" +bash --norc --noprofile) >>"$2" ||
    { cat "$2" >&2; echo "the nolva run of $1 in a subfolder failed" >&2; exit 1; }
}
run_before_after
reset_repo

echo "$FILES files ($CHANGED changed, all touched when more than 0); $REPEAT tries each; idle window $WINDOW s; $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC');" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "${runs[@]}" <<'PY'
import sys
runs = []
for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    seen, cpu = {}, {}
    for line in open(path):
        label, *pairs = line.split()
        d = dict(p.split("=") for p in pairs)
        if "appear_ms" in d:
            seen.setdefault(label, []).append(float(d["appear_ms"]))
        elif "host_cpu_ms" in d:
            cpu[label] = float(d["host_cpu_ms"]) / float(d["wall_ms"]) * 100
    runs.append((name, seen, cpu))
head = "".join(f" {name + ' median':>14} {'worst':>6}" for name, _, _ in runs)
print(f"{'shown after, s':<28}{head} {'goal':>6}")
for label, what, goal in [("add", "git add (outside)", "1.0"), ("commit", "git commit (outside)", "1.0"),
                          ("branch", "git checkout -b (outside)", "1.0"), ("edit", "an edit in src/", "1.0"),
                          ("ignored", "an edit in build/, ignored", "1.0"),
                          ("modules", "an edit in node_modules/", "1.0"), ("stash", "git stash (outside)", "1.0"),
                          ("exclude", ".git/info/exclude", "1.0"), ("fetch", "git fetch (outside)", "1.0"),
                          ("steady", "a file appended every 0.1 s", "3.0")]:
    if not any(label in seen for _, seen, _ in runs):
        continue
    cells = ""
    for _, seen, _ in runs:
        t = sorted(seen.get(label, [float("inf")]))
        cells += f" {t[len(t) // 2] / 1000:>14.2f} {t[-1] / 1000:>6.2f}"
    print(f"{what:<28}{cells} {goal:>6}")
for label, what, goal in [("idle_git", "idle, git view, % of a core", ""),
                          ("idle_below", "idle, from src/m000", "6")]:
    print(f"{what:<28}" + "".join(f" {cpu.get(label, float('nan')):>14.1f} {'':>6}" for _, _, cpu in runs) + f" {goal:>6}")
PY
