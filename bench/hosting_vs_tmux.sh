#!/usr/bin/env bash
# nolva and tmux hosting the same shell, each run as a whole process by
# host_probe in a pseudo console of 200x50 whose screen it emulates: keystroke
# to echo on that screen, the time and host CPU (children included) of bulk
# output, of a child redrawing 78x46 cells at 60 frames a second, of an idle
# shell, bytes and frames written to the outer screen, and resident memory per
# scrollback line kept. Each host runs in a fresh repository and in one of
# CHANGED changed files, where nolva's git view (shown) reads on its timer
# throughout. Runs alternate between the hosts (nolva, tmux, nolva, tmux...);
# each figure is the median of the runs (echo: median and p99 over all
# keystrokes), and the last lines give the ratios nolva/tmux of host CPU.
# Usage: bench/hosting_vs_tmux.sh [build-dir]   (default build/release; RUNS=3
# CHANGED=5000, 0 for the fresh repository alone; NOLVA=path runs another
# nolva binary, say a build from before a change)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/changed_repo.sh
source bench/probe_build.sh
probe_build "${1:-}"
RUNS="${RUNS:-3}"
CHANGED="${CHANGED:-5000}"
command -v tmux >/dev/null || { echo "tmux is needed (scripts/setup.sh installs it)" >&2; exit 2; }

WORK="$(mktemp -d)"
# tmux leaves its socket file behind when its server ends.
trap 'rm -rf "$WORK" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/nolva-bench-$$"' EXIT
IN="$WORK/in"
mkdir -p "$IN" "$WORK/fresh"
git -C "$WORK/fresh" init -q
repos=(fresh)
if [ "$CHANGED" -gt 0 ]; then
  make_changed_repo "$WORK/changed" "$CHANGED"
  repos+=(changed)
fi
# The same files for both hosts, outside the repositories so that neither
# repository's state changes: mixed colour text, 78x46 frames, and 100,000
# lines of 40 to 78 columns for the scrollback.
awk 'BEGIN { for (i = 0; i < 250000; i++) printf "\033[38;5;%dm%06d\033[0m the quick \033[1mbrown\033[22m fox \033[38;2;200;120;40mjumps over\033[39m the lazy dog %s\n", i % 256, i, substr("0123456789abcdefghijklmnopqrstuvwxyz", 1, i % 37) }' >"$IN/mixed.txt"
awk 'BEGIN { for (i = 0; i < 100000; i++) { n = 40 + i % 39; s = sprintf("%06d ", i); while (length(s) < n) s = s "lorem ipsum dolor sit amet "; print substr(s, 1, n) } }' >"$IN/lines.txt"
cat >"$IN/redraw.py" <<'PY'
import sys, time
out = sys.stdout
frames = []
for f in range(60):
    rows = []
    for r in range(46):
        rows.append("\x1b[%d;1H\x1b[38;5;%dm%s\x1b[0m" % (r + 1, (f + r) % 256, ("%02d%02d " % (f, r) * 16)[:78]))
    frames.append("".join(rows))
start = time.monotonic()
for i in range(300):  # five seconds at 60 frames a second
    out.write("\x1b[?2026h" + frames[i % 60] + "\x1b[?2026l")
    out.flush()
    time.sleep(max(0.0, start + (i + 1) / 60 - time.monotonic()))
out.write("\x1b[2J\x1b[Hredraw-%d\n" % 42)
out.flush()
PY
# tmux keeps as many scrollback lines as nolva does (5,000).
echo 'set -g history-limit 5000' >"$WORK/tmux.conf"

SHELL_ENV=(--env "PS1=bench\$ " --env "HOME=$WORK" --env "HISTFILE=/dev/null")
steps=(
  'wait:bench$' 'sleep:500' 'mem:before_lines'
  "run:lines:lines-42:cat $IN/lines.txt; echo lines-\$((40+2))"
  'sleep:500' 'mem:after_lines'
  'echo:50:bench$ '
  "run:bulk_yes:flood-42:yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c 50000000; echo flood-\$((40+2))"
  "run:bulk_mixed:mixed-42:cat $IN/mixed.txt; echo mixed-\$((40+2))"
  "run:redraw_60fps:redraw-42:python3 $IN/redraw.py"
  'idle:idle_10s:10'
)

run_host() {  # host repo -> figures on stdout
  local host=$1 repo=$WORK/$2
  if [ "$host" = nolva ]; then
    (cd "$repo" && "$PROBE" "${SHELL_ENV[@]}" "${steps[@]}" -- "$NOLVA" +bash --norc --noprofile)
  else
    (cd "$repo" && "$PROBE" "${SHELL_ENV[@]}" "${steps[@]}" -- env -u TMUX tmux -L "nolva-bench-$$" -f "$WORK/tmux.conf" \
      new-session "exec env PS1='bench\$ ' bash --norc --noprofile")
  fi
}

START="$(date -u '+%Y-%m-%d %H:%M UTC')"
LOAD_START="$(cut -d' ' -f1 /proc/loadavg)"
for ((r = 0; r < RUNS; r++)); do
  for repo in "${repos[@]}"; do
    for host in nolva tmux; do
      run_host "$host" "$repo" | sed "s/^/$host $repo /" >>"$WORK/figures.txt" || { echo "the $host run failed" >&2; exit 1; }
    done
  done
done
LOAD_END="$(cut -d' ' -f1 /proc/loadavg)"

python3 - "$WORK/figures.txt" "$START" "$LOAD_START" "$LOAD_END" "$(nproc)" "$RUNS" "$CHANGED" <<'PY'
import statistics, sys
figures, start, load_start, load_end, cores, nruns, changed = sys.argv[1:]
runs = {}
for line in open(figures):
    host, repo, label, *pairs = line.split()
    d = runs.setdefault((host, repo, label), {})
    for p in pairs:
        k, v = p.split("=")
        d.setdefault(k, []).append(float(v))
def med(host, repo, label, key):
    vals = runs.get((host, repo, label), {}).get(key)
    return statistics.median(vals) if vals else None
def ratio(n, t):
    return f"{n / t:.2f}" if n is not None and t else "n/a"
def row(name, n, t, unit):
    print(f"{name:<40} {n:>12.1f} {t:>12.1f} {ratio(n, t):>7}  {unit}")
repos = [("fresh", "fresh repository")]
if int(changed) > 0:
    repos.append(("changed", f"{int(changed):,} changed files"))
cases = [("bulk_yes", "50 MB of yes"), ("bulk_mixed", "mixed colour text"), ("redraw_60fps", "78x46 redraw at 60 fps, 5 s")]
for repo, title in repos:
    print(f"== {title}")
    print(f"{'':<40} {'nolva':>12} {'tmux':>12} {'ratio':>7}")
    m = lambda host, label, key: med(host, repo, label, key)
    row("keystroke to echo, median", m("nolva", "echo", "median_us"), m("tmux", "echo", "median_us"), "us")
    row("keystroke to echo, p99", m("nolva", "echo", "p99_us"), m("tmux", "echo", "p99_us"), "us")
    for label, what in cases:
        row(f"{what}: wall", m("nolva", label, "wall_ms"), m("tmux", label, "wall_ms"), "ms")
        row(f"{what}: host CPU", m("nolva", label, "host_cpu_ms"), m("tmux", label, "host_cpu_ms"), "ms")
        row(f"{what}: bytes out", m("nolva", label, "bytes"), m("tmux", label, "bytes"), "B")
        row(f"{what}: frames out", m("nolva", label, "frames"), m("tmux", label, "frames"), "")
    row("idle shell 10 s: host CPU", m("nolva", "idle_10s", "host_cpu_ms"), m("tmux", "idle_10s", "host_cpu_ms"), "ms")
    per = {h: (m(h, "after_lines", "host_rss_kb") - m(h, "before_lines", "host_rss_kb")) * 1024 / 5000 for h in ("nolva", "tmux")}
    row("memory per kept scrollback line", per["nolva"], per["tmux"], "B (5,000 kept)")
    row("resident memory after the lines", m("nolva", "after_lines", "host_rss_kb"), m("tmux", "after_lines", "host_rss_kb"), "KiB")
# The lines the README quotes.
print(f"== nolva/tmux host CPU, medians of {nruns} alternating runs, {start}, load {load_start} to {load_end} on {cores} cores")
for repo, title in repos:
    cpu = lambda host, label: med(host, repo, label, "host_cpu_ms")
    share = lambda host: 100 * cpu(host, "idle_10s") / med(host, repo, "idle_10s", "wall_ms")
    parts = [f"{what} {ratio(cpu('nolva', label), cpu('tmux', label))}" for label, what in
             [("bulk_yes", "yes"), ("bulk_mixed", "mixed colour text"), ("redraw_60fps", "redraw at 60 fps")]]
    parts.append(f"idle {ratio(cpu('nolva', 'idle_10s'), cpu('tmux', 'idle_10s'))}"
                 f" ({share('nolva'):.1f}% of a core against {share('tmux'):.1f}%)")
    print(f"{title}: " + ", ".join(parts))
PY
