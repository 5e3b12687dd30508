#!/usr/bin/env bash
# How soon the git view shows an untracked folder made from another
# terminal under each name the files view never shows (dist, target, venv,
# .venv, node_modules, __pycache__, .idea), against build/, a name it shows:
# on a generated repository of FILES files (10,000 by default; bench/
# generated_repo.sh, its .gitignore emptied for the run) with the git view
# shown, `mkdir NAME && echo x >NAME/o.txt` timed until the view lists
# NAME/, and its removal until the view is clean; dist/ made empty and its
# first file 1.5 s later, timed from the file; and a line hiding an
# untracked file written to .git/info/exclude in an info/ folder made during
# the run (there was none at the start), timed until the view is clean.
# Each REPEAT times after a quiet 1.5 s (host_probe's appear step: 30 s at
# most, "inf" past that). With BEFORE=path that nolva build runs the same
# steps first and its figures are printed beside NOLVA's.
# Usage: bench/git_untracked_latency.sh [build-dir]   (default build/release;
# FILES=10000 REPEAT=3; REPO=path keeps the repository there; NOLVA=path,
# BEFORE=path)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/generated_repo.sh
source bench/probe_build.sh
probe_build "${1:-}"
FILES="${FILES:-10000}"
REPEAT="${REPEAT:-3}"

WORK="$(mktemp -d)"
trap '[ -n "${REPO_KEPT:-}" ] || rm -rf "${REPO:-}"; rm -rf "$WORK"' EXIT
take_generated_repo "$FILES"
NAMES=(build dist target venv .venv node_modules __pycache__ .idea)

SHELL_ENV=(--env "PS1=bench\$ " --env "HOME=$WORK" --env "HISTFILE=/dev/null")
steps=('wait:bench$' 'sleep:3000' 'send:\eOP' 'send:g' 'sleep:3000' 'wait:working tree clean')
for ((i = 1; i <= REPEAT; i++)); do
  for name in "${NAMES[@]}"; do
    steps+=("sleep:1500" "appear:$name: ?  $name/:mkdir '$REPO/$name' && echo x >'$REPO/$name/o.txt'")
    steps+=("sleep:1500" "appear:gone:working tree clean:rm -rf '$REPO/$name'")
  done
  steps+=("sh:mkdir '$REPO/dist'" "sleep:1500" "appear:first_file: ?  dist/:echo x >'$REPO/dist/o.txt'")
  steps+=("sleep:1500" "appear:gone:working tree clean:rm -rf '$REPO/dist'")
  steps+=("sh:echo x >'$REPO/zzhide$i.txt'" "sleep:1500" "sh:mkdir '$REPO/.git/info'" "sleep:1500")
  steps+=("appear:info:working tree clean:echo zzhide$i.txt >>'$REPO/.git/info/exclude'")
  steps+=("sleep:1500" "sh:rm -rf '$REPO/.git/info' '$REPO/zzhide$i.txt'" "sleep:1500" "wait:working tree clean")
done

# Each run starts from the repository as generated, less the rules naming
# build/ and node_modules/ (committed, so the tree stays clean) and its
# .git/info/ (gone before the start, made during the run).
reset_repo() {
  local first
  first="$(git -C "$REPO" rev-list --max-parents=0 HEAD)"
  git -C "$REPO" checkout -q -f -B bench-untracked "$first"
  : >"$REPO/.gitignore"
  git -C "$REPO" -c gc.auto=0 -c user.name=bench -c user.email=bench@example.com commit -q -m "no rules" .gitignore
  rm -rf "$REPO/.git/info" "${NAMES[@]/#/$REPO/}" "$REPO"/zzhide*.txt
}
run_nolva() {
  reset_repo
  (cd "$REPO" && "$PROBE" "${SHELL_ENV[@]}" "${steps[@]}" -- "$1" +bash --norc --noprofile) >"$2" ||
    { cat "$2" >&2; echo "the nolva run of $1 failed" >&2; exit 1; }
}
run_before_after
git -C "$REPO" checkout -q -f "$(git -C "$REPO" rev-list --max-parents=0 HEAD)"
git -C "$REPO" branch -q -D bench-untracked

echo "$FILES files; $REPEAT tries each; $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC'); load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "${runs[@]}" <<'PY'
import sys
runs = []
for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    seen = {}
    for line in open(path):
        label, *pairs = line.split()
        d = dict(p.split("=") for p in pairs)
        if "appear_ms" in d:
            seen.setdefault(label, []).append(float(d["appear_ms"]))
    runs.append((name, seen))
head = "".join(f" {name + ' median':>14} {'worst':>6}" for name, _ in runs)
print(f"{'shown after, s':<32}{head} {'goal':>6}")
rows = [(n, f"{n}/ made with a file", "1.0") for n in
        ("build", "dist", "target", "venv", ".venv", "node_modules", "__pycache__", ".idea")]
rows += [("first_file", "dist/ made empty, then a file", "1.0"), ("gone", "a folder removed", "1.0"),
         ("info", ".git/info/ made, then exclude", "1.0")]
for label, what, goal in rows:
    cells = ""
    for _, seen in runs:
        t = sorted(seen.get(label, [float("inf")]))
        cells += f" {t[len(t) // 2] / 1000:>14.2f} {t[-1] / 1000:>6.2f}"
    print(f"{what:<32}{cells} {goal:>6}")
PY
