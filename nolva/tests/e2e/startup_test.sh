#!/usr/bin/env bash
# Start-up end to end: the built program's standard output, standard error
# and exit status, byte for byte, for the paths that end before hosting.
set -uo pipefail
: "${NOLVA:?set NOLVA to the built nolva}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/cfg/nolva" "$work/empty"
failures=0

# run NAME STATUS ARGS...: runs nolva in a clean environment (config under
# $work/cfg, PATH = $work/bin) and compares with $work/NAME.out/.err.
run() {
  local name=$1 want_status=$2
  shift 2
  env -i HOME="$work/home" XDG_CONFIG_HOME="$work/cfg" PATH="$work/bin" ${NOLVA_AGENT+NOLVA_AGENT="$NOLVA_AGENT"} \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    "$NOLVA" "$@" >"$work/got.out" 2>"$work/got.err"
  local status=$?
  local ok=1
  [[ $status == "$want_status" ]] || { echo "$name: exit status $status, wanted $want_status"; ok=0; }
  for s in out err; do
    touch "$work/$name.$s"
    if ! cmp -s "$work/got.$s" "$work/$name.$s"; then
      echo "$name: standard $s differs:"
      diff "$work/$name.$s" "$work/got.$s" | head -20
      ok=0
    fi
  done
  ((ok)) || failures=$((failures + 1))
}

cat >"$work/help.out" <<'TXT'
nolva - one window for an AI coding session.

Usage:
  nolva [args...]             host the default agent, and hand it the lot
  nolva +<agent> [args...]    host one of the agents below instead
  nolva +<program> [args...]  host any program on PATH
  nolva -- [args...]          ...when the first argument starts with `+`;
                              the `--` goes to the agent too

Agents: claude, copilot, codex, drovan

nolva's own, and the only two words it reads (either case):
  +help     this
  +version  the version

Everything else on the command line belongs to the agent, `--help` and
`--version` included: `nolva --resume` resumes the default agent and `nolva
agent` sends it `agent`, exactly as the agent itself would have read them.

NOLVA_AGENT names the default agent — or program, or preset — to host. A `+`
overrides it. A preset is a `[preset.<name>]` block in nolva.toml under your
profile, and is listed above with everything else a `+` can name.

F1 inside nolva lists the keys.
TXT
run help 0 +help

printf 'nolva 0.15.0\n' >"$work/version.out"
run version 0 +VERSION

cat >"$work/nosuch.err" <<'TXT'
`nosuch` was not found on PATH.

nolva read `nosuch` as the program to host, because the `+` in front of it is the one token on the command line nolva takes for itself and the word behind it names what to start.
If you meant it as text, put `--` first: `nolva -- …` fences nolva off the line entirely and the whole of it, `+` included, goes to the default agent. A prompt beginning with a `+` is an ordinary thing to type, and first position is exactly where one lands.
TXT
run nosuch 2 +nosuch

cat >"$work/noclaude.err" <<'TXT'
nolva could not start `claude`.

Tried: `claude`.
`claude` was not found on PATH.

Install Claude Code with its native installer, or with `npm i -g @anthropic-ai/claude-code`.

(`nolva +help` is nolva's own help. Everything else on the command line, `--help` included, belongs to the agent.)
TXT
run noclaude 2

# With codex installed, the report points at it.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/codex"
chmod +x "$work/bin/codex"
sed 's/^Install Claude Code/`codex` is installed; `nolva +codex` would host it.\nInstall Claude Code/' \
  "$work/noclaude.err" >"$work/withcodex.err"
run withcodex 2 fix the bug

# A preset: listed in the help, and its missing host reported under its name.
cat >"$work/cfg/nolva/nolva.toml" <<'TOML'
[preset.ghost]
host = "ghost-agent"
args = ["--fast"]
TOML
sed 's/^Agents: claude, copilot, codex, drovan$/Agents: claude, copilot, codex, drovan, ghost/' \
  "$work/help.out" >"$work/presethelp.out"
run presethelp 0 +help
cat >"$work/preset.err" <<TXT
nolva could not start \`ghost\`.

Tried: \`ghost-agent\`.
\`ghost-agent\` was not found on PATH.

\`codex\` is installed; \`nolva +codex\` would host it.
\`ghost\` is a preset in $work/cfg/nolva/nolva.toml, and its \`host\` is \`ghost-agent\` — a program nolva looks up on PATH rather than an agent it knows how to install. Check the spelling there, or install \`ghost-agent\` however that program is installed.

(\`nolva +help\` is nolva's own help. Everything else on the command line, \`--help\` included, belongs to the agent.)
TXT
run preset 2 +Ghost

# A first word naming an agent without its `+`.
cat >"$work/bareword.err" <<'TXT'
`codex` is one of nolva's own agents, and a first word that names one is far likelier to be a `+` left off than the start of a prompt — which is the whole reason it is refused rather than quietly passed on. The command line now belongs to the agent, so this would send `codex` to the default agent instead.
Change the first word and leave the rest of the line exactly as you typed it: `nolva +codex` hosts codex, and `nolva -- codex` fences nolva off the line so that `codex` reaches the default agent as the word it is.
TXT
run bareword 2 codex please

# NOLVA_AGENT with a relative path is refused rather than resolved.
mkdir -p "$work/tools" && cp "$work/bin/codex" "$work/tools/agent"
cat >"$work/envrelative.err" <<'TXT'
`tools/agent` is a relative path, and nolva will not resolve one here: it would be resolved against the repository on screen. Give an absolute path, or a bare name to look up on PATH.

nolva hosts `tools/agent` because that is what it falls back to when no `+` token names anything — NOLVA_AGENT when it is set, and `claude` when it is not.
Unset it or correct it, or override it for this one run with `nolva +<agent>`. It is worth checking even if you did not set it today: the variable applies to every command line now rather than to bare `nolva` alone, so one left in a profile is one that redirects everything.
TXT
pushd "$work" >/dev/null
NOLVA_AGENT=tools/agent run envrelative 2
popd >/dev/null

# A broken nolva.toml refuses even +help, with the reader's report.
cat >"$work/cfg/nolva/nolva.toml" <<'TOML'
[defaults]
view = "Files"
TOML
cat >"$work/broken.err" <<TXT
nolva refused its config file:
  $work/cfg/nolva/nolva.toml

TOML parse error at line 2, column 8
  |
2 | view = "Files"
  |        ^^^^^^^
unknown variant \`Files\`, expected one of \`git\`, \`files\`, \`shell\`, \`queue\`, \`pad\`, \`ask\`


A config file that is there and cannot be read is refused rather than ignored: it names the programs \`+\` can start, so carrying on would mean starting something other than what it asks for. Fix it or move it aside — having no config file at all is an ordinary state.
TXT
run broken 2 +help

# A file that is there but cannot be read, or is not UTF-8: the error text,
# one empty line, and the same explanation; +version is refused too.
reason='A config file that is there and cannot be read is refused rather than ignored: it names the programs `+` can start, so carrying on would mean starting something other than what it asks for. Fix it or move it aside — having no config file at all is an ordinary state.'
printf 'view = "\xff"\n' >"$work/cfg/nolva/nolva.toml"
printf 'nolva refused its config file:\n  %s\n\nstream did not contain valid UTF-8\n\n%s\n' \
  "$work/cfg/nolva/nolva.toml" "$reason" >"$work/notutf8.err"
run notutf8 2 +version
rm "$work/cfg/nolva/nolva.toml" && mkdir "$work/cfg/nolva/nolva.toml"
printf 'nolva refused its config file:\n  %s\n\nIs a directory (os error 21)\n\n%s\n' \
  "$work/cfg/nolva/nolva.toml" "$reason" >"$work/unreadable.err"
run unreadable 2 +version

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "start-up: all cases passed"
