#!/usr/bin/env bash
# What a flood of decomposed text (letters each followed by a combining mark,
# as NFD text and many man pages hold them) costs nolva against tmux: 50 MB
# of it, and 50 MB of plain `yes` beside it as the control, catted by a
# shell each host runs in a pseudo console of 200x50 under host_probe. Hosts
# take turns (tmux, BEFORE, nolva, tmux, ...) in a fresh repository; each
# figure is the median host CPU (children included) of RUNS runs, and the
# last lines give nolva/tmux for each build.
# Usage: bench/marks_vs_tmux.sh [build-dir]   (default build/release; RUNS=3;
# NOLVA=path runs another nolva binary; BEFORE=path runs that binary too, say
# a build from before a change, and prints its ratios beside NOLVA's)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/probe_build.sh
probe_build "${1:-}"
RUNS="${RUNS:-3}"
command -v tmux >/dev/null || { echo "tmux is needed (scripts/setup.sh installs it)" >&2; exit 2; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/nolva-bench-$$"' EXIT
mkdir -p "$WORK/repo" "$WORK/in"
git -C "$WORK/repo" init -q
python3 - "$WORK/in/marks.txt" <<'PY'
import sys, unicodedata
words = ("café résumé naïve Ångström déjà vu crème brûlée señor façade coöperate "
         "Dvořák Łódź Škoda São Paulo Zürich Ærøskøbing über élan").split()
line = unicodedata.normalize("NFD", " ".join(words))
out, size, i = [], 0, 0
while size < 50_000_000:
    s = f"{i:06d} {line}\n"
    out.append(s)
    size += len(s.encode())
    i += 1
open(sys.argv[1], "w").write("".join(out))
PY
echo 'set -g history-limit 5000' >"$WORK/tmux.conf"

SHELL_ENV=(--env "PS1=bench\$ " --env "HOME=$WORK" --env "HISTFILE=/dev/null")
steps=(
  'wait:bench$' 'sleep:300'
  "run:marks:marks-42:cat $WORK/in/marks.txt; echo marks-\$((40+2))"
  "run:yes:flood-42:yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c 50000000; echo flood-\$((40+2))"
)

run_host() {  # host [binary] -> figures on stdout
  if [ "$1" = tmux ]; then
    (cd "$WORK/repo" && "$PROBE" "${SHELL_ENV[@]}" "${steps[@]}" -- env -u TMUX tmux -L "nolva-bench-$$" \
      -f "$WORK/tmux.conf" new-session "exec env PS1='bench\$ ' bash --norc --noprofile")
  else
    (cd "$WORK/repo" && "$PROBE" "${SHELL_ENV[@]}" "${steps[@]}" -- "$2" +bash --norc --noprofile)
  fi
}

hosts=(tmux)
[ -n "${BEFORE:-}" ] && hosts+=(before)
hosts+=(nolva)
START="$(date -u '+%Y-%m-%d %H:%M UTC')"
LOAD_START="$(cut -d' ' -f1 /proc/loadavg)"
for ((r = 0; r < RUNS; r++)); do
  for host in "${hosts[@]}"; do
    binary=$NOLVA
    [ "$host" = before ] && binary=$BEFORE
    run_host "$host" "$binary" | sed "s/^/$host /" >>"$WORK/figures.txt" || { echo "the $host run failed" >&2; exit 1; }
  done
done
LOAD_END="$(cut -d' ' -f1 /proc/loadavg)"

python3 - "$WORK/figures.txt" "$START" "$LOAD_START" "$LOAD_END" "$(nproc)" "$RUNS" <<'PY'
import statistics, sys
figures, start, load_start, load_end, cores, nruns = sys.argv[1:]
runs = {}
for line in open(figures):
    host, label, *pairs = line.split()
    for p in pairs:
        k, v = p.split("=")
        runs.setdefault((host, label, k), []).append(float(v))
med = lambda host, label, key: statistics.median(runs[(host, label, key)]) if (host, label, key) in runs else None
hosts = [h for h in ("before", "nolva", "tmux") if med(h, "marks", "host_cpu_ms") is not None]
print(f"host CPU (ms), medians of {nruns} alternating runs, {start}, load {load_start} to {load_end} on {cores} cores")
print(f"{'':<36}" + "".join(f"{h:>10}" for h in hosts))
for label, what in (("marks", "50 MB of decomposed text"), ("yes", "50 MB of yes")):
    print(f"{what:<36}" + "".join(f"{med(h, label, 'host_cpu_ms'):>10.0f}" for h in hosts))
for h in hosts:
    if h == "tmux":
        continue
    r = lambda label: med(h, label, "host_cpu_ms") / med("tmux", label, "host_cpu_ms")
    print(f"{h}/tmux: decomposed text {r('marks'):.2f}, yes {r('yes'):.2f}")
PY
