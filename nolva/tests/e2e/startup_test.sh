#!/usr/bin/env bash
# Start-up end to end: the built program's standard output, standard error
# and exit status, byte for byte, for the paths that end before hosting.
set -uo pipefail
: "${NOLVA:?set NOLVA to the built nolva}"

work=$(mktemp -d)
sock="nolva-startup-$$-$RANDOM"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"; rm -rf "$work"' EXIT
unset XDG_CONFIG_HOME NOLVA_AGENT
mkdir -p "$work/bin" "$work/home" "$work/cfg/nolva" "$work/empty"
failures=0

# run NAME STATUS ARGS...: runs nolva in a clean environment (config under
# $work/cfg, PATH = $work/bin) and compares with $work/NAME.out/.err.
# XDG_CONFIG_HOME and NOLVA_AGENT may be set for one case; AS runs nolva
# through a command (as another user), and OUT sends its standard output
# elsewhere (a full device), where nothing is compared.
run() {
  local name=$1 want_status=$2
  shift 2
  ${AS:-} env -i HOME="$work/home" XDG_CONFIG_HOME="${XDG_CONFIG_HOME-$work/cfg}" PATH="$work/bin" \
    ${NOLVA_AGENT+NOLVA_AGENT="$NOLVA_AGENT"} ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    "$NOLVA" "$@" >"${OUT:-$work/got.out}" 2>"$work/got.err"
  local status=$?
  local ok=1
  [[ $status == "$want_status" ]] || { echo "$name: exit status $status, wanted $want_status"; ok=0; }
  [[ -z ${OUT:-} ]] || : >"$work/got.out"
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
# Flags nolva does not know, --help and --version among them, and a line
# fenced with `--`, all go to the default agent: here the same report.
for args in "--help" "--version" "-x --resume" "-- +help"; do
  cp "$work/noclaude.err" "$work/flags.err"
  # shellcheck disable=SC2086
  run flags 2 $args
done
NOLVA_AGENT="  " run flags 2

# A `+` with nothing behind it.
printf '%s\n' 'nolva was given a `+` with no name behind it, which names nothing it can look for. `nolva` on its own hosts the default agent and hands it the rest of the line; `nolva +<agent>` or `nolva +<program>` hosts what you name. A bare `+` is usually a shell variable that is not set: PowerShell passes `+"$env:THING"` on as a lone `+` rather than dropping it.' >"$work/bareplus.err"
run bareplus 2 "+ " hello

# NOLVA_AGENT holding a `+`, and naming a program that is not there.
cat >"$work/envplus.err" <<'TXT'
NOLVA_AGENT is set to `+codex`, and it holds a name rather than a command line: the `+` is how a name is written *on the command line*, where it says which token is nolva's. There is no token here to mark.
Set it to `codex` instead. nolva will not quietly drop the `+` for you: a sigil that was part of a name in one place and a marker in another would be the confusion it exists to prevent.
TXT
NOLVA_AGENT=" +codex " run envplus 2 hello
cat >"$work/envmissing.err" <<'TXT'
`my-agent` was not found on PATH.

nolva hosts `my-agent` because that is what it falls back to when no `+` token names anything — NOLVA_AGENT when it is set, and `claude` when it is not.
Unset it or correct it, or override it for this one run with `nolva +<agent>`. It is worth checking even if you did not set it today: the variable applies to every command line now rather than to bare `nolva` alone, so one left in a profile is one that redirects everything.
TXT
NOLVA_AGENT=my-agent run envmissing 2 hello

# A typed relative name is looked up in the folder nolva starts in, and
# named as written; a file that may not be run is refused.
mkdir -p "$work/tools" && printf 'notes\n' >"$work/tools/notes"
plus_explained='nolva read `tools/notes` as the program to host, because the `+` in front of it is the one token on the command line nolva takes for itself and the word behind it names what to start.
If you meant it as text, put `--` first: `nolva -- …` fences nolva off the line entirely and the whole of it, `+` included, goes to the default agent. A prompt beginning with a `+` is an ordinary thing to type, and first position is exactly where one lands.'
printf '`%s/tools/notes` is not a program this system can start: it is not marked executable.\n\n%s\n' \
  "$work" "$plus_explained" >"$work/typedrelative.err"
pushd "$work" >/dev/null
run typedrelative 2 +tools/notes
popd >/dev/null

# A folder that was removed under nolva: +version still answers, a launch
# cannot say where the repository is.
mkdir "$work/gone"
pushd "$work/gone" >/dev/null
rmdir "$work/gone"
printf 'nolva 0.15.0\n' >"$work/gone-version.out"
run gone-version 0 +version
printf 'Error: the current directory cannot be read: No such file or directory (os error 2)\n' >"$work/gone.err"
run gone 1 +anything
popd >/dev/null

# Output that cannot be written is no success.
if [[ -w /dev/full ]]; then
  printf 'Error: standard output cannot be written: No space left on device (os error 28)\n' >"$work/full.err"
  OUT=/dev/full run full 1 +help
fi

# With codex installed, the report points at it.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/codex"
chmod +x "$work/bin/codex"
sed 's/^Install Claude Code/`codex` is installed; `nolva +codex` would host it.\nInstall Claude Code/' \
  "$work/noclaude.err" >"$work/withcodex.err"
run withcodex 2 fix the bug

# With standard input no terminal the start ends before the terminal is
# switched, so nothing is written to put it back: only the error, on its own.
printf 'Error: standard input is not a terminal: Inappropriate ioctl for device (os error 25)\n' >"$work/notty.err"
run notty 1 +codex </dev/null

# A typed path that names nothing is not a name missing from PATH; one that
# names a folder says so; both name the path without its "." part.
mkdir -p "$work/repo/sub"
sed 's/`tools\/notes`/`.\/gone`/' <<<"$plus_explained" >"$work/plus_gone"
printf 'nolva found no file to start at `%s/gone`. Check the path, or give a bare name to look up on PATH.\n\n%s\n' \
  "$work/repo" "$(cat "$work/plus_gone")" >"$work/typedgone.err"
sed 's/`tools\/notes`/`.\/sub`/' <<<"$plus_explained" >"$work/plus_sub"
printf '`%s/sub` is a folder, and nolva starts a file. Name the program inside it, or give a bare name to look up on PATH.\n\n%s\n' \
  "$work/repo" "$(cat "$work/plus_sub")" >"$work/typedfolder.err"
# A script whose #! interpreter is missing is refused as a file that is not
# executable is, before the screen is switched, naming the interpreter.
printf '#!/nonexistent/bin/interp -x\necho never\n' >"$work/repo/badint"
chmod +x "$work/repo/badint"
sed 's/`tools\/notes`/`.\/badint`/' <<<"$plus_explained" >"$work/plus_badint"
printf '`%s/badint` is not a program this system can start: its interpreter `/nonexistent/bin/interp` was not found.\n\n%s\n' \
  "$work/repo" "$(cat "$work/plus_badint")" >"$work/badint.err"
pushd "$work/repo" >/dev/null
run typedgone 2 +./gone
run typedfolder 2 +./sub
run badint 2 +./badint
popd >/dev/null

# NOLVA_AGENT holding a `+` alone has no name to suggest.
cat >"$work/envloneplus.err" <<'TXT'
NOLVA_AGENT is set to `+`, and it holds a name rather than a command line: the `+` is how a name is written *on the command line*, where it says which token is nolva's. There is no token here to mark.
Set it to the agent, program or preset to host, without the `+`, or unset it and nolva hosts `claude`. A lone `+` is usually a variable that was empty when NOLVA_AGENT was set.
TXT
NOLVA_AGENT="+" run envloneplus 2

# A preset: listed in the help, and its missing host reported under its name.
cat >"$work/cfg/nolva/nolva.toml" <<'TOML'
[preset.ghost]
host = "ghost-agent"
args = ["--fast"]
TOML
sed 's/^Agents: claude, copilot, codex, drovan$/Agents: claude, copilot, codex, drovan, ghost/' \
  "$work/help.out" >"$work/presethelp.out"
run presethelp 0 +help
# A preset's name that would set the terminal's title is listed escaped.
cp "$work/cfg/nolva/nolva.toml" "$work/preset.toml"
printf '[preset."t\\u001b]0;owned\\u0007"]\nhost = "x"\n' >"$work/cfg/nolva/nolva.toml"
sed 's/^Agents: claude, copilot, codex, drovan$/Agents: claude, copilot, codex, drovan, t\\u{1b}]0;owned\\u{7}/' \
  "$work/help.out" >"$work/titlehelp.out"
run titlehelp 0 +help
mv "$work/preset.toml" "$work/cfg/nolva/nolva.toml"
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

# A file that is there but cannot be read: the error text, one empty line,
# and the same explanation; +version is refused too. One that is not UTF-8
# is placed like any other error of the reader.
reason='A config file that is there and cannot be read is refused rather than ignored: it names the programs `+` can start, so carrying on would mean starting something other than what it asks for. Fix it or move it aside — having no config file at all is an ordinary state.'
printf '[defaults]\nview = "\xff"\n' >"$work/cfg/nolva/nolva.toml"
printf 'nolva refused its config file:\n  %s\n\n%s\n\n\n%s\n' "$work/cfg/nolva/nolva.toml" \
  "$(printf 'TOML parse error at line 2, column 9\n  |\n2 | view = "\\xff"\n  |         ^^^^\nstream did not contain valid UTF-8')" \
  "$reason" >"$work/notutf8.err"
run notutf8 2 +version
rm "$work/cfg/nolva/nolva.toml" && mkdir "$work/cfg/nolva/nolva.toml"
printf 'nolva refused its config file:\n  %s\n\nIs a directory (os error 21)\n\n%s\n' \
  "$work/cfg/nolva/nolva.toml" "$reason" >"$work/unreadable.err"
run unreadable 2 +version

rmdir "$work/cfg/nolva/nolva.toml"

# A profile folder nolva may not enter: the file may be there, so it is
# refused rather than taken as absent. Root enters any folder, so as root
# the case runs as nobody.
as_other=""
chmod 755 "$work" "$work/cfg"
if [[ $(id -u) == 0 ]]; then
  # Only where root may become another user who can reach nolva and the
  # case's folder.
  nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
  if $nobody sh -c 'test -x "$1" && cd "$2"' - "$NOLVA" "$work/cfg/nolva" 2>/dev/null; then
    as_other=$nobody
  fi
fi
if [[ $(id -u) != 0 || -n $as_other ]]; then
  printf '[defaults]\n' >"$work/cfg/nolva/nolva.toml"
  chmod 000 "$work/cfg/nolva"
  printf 'nolva refused its config file:\n  %s\n\nPermission denied (os error 13)\n\n%s\n' \
    "$work/cfg/nolva/nolva.toml" "$reason" >"$work/noentry.err"
  AS=$as_other run noentry 2 +help
  chmod 755 "$work/cfg/nolva"
  rm "$work/cfg/nolva/nolva.toml"
fi

# nolva.toml's other refusals, byte for byte: the reader's report with its
# place and two empty lines before the explanation, or a preset's message.
# refused NAME TOML MESSAGE [reader]: MESSAGE is the reader's report when
# the fourth argument is given.
refused() {
  local name=$1 toml=$2 message=$3
  printf '%s' "$toml" >"$work/cfg/nolva/nolva.toml"
  if [[ $# -gt 3 ]]; then
    printf 'nolva refused its config file:\n  %s\n\n%s\n\n%s\n' "$work/cfg/nolva/nolva.toml" "$message" "$reason"
  else
    printf 'nolva refused its config file:\n  %s\n\n%s\n' "$work/cfg/nolva/nolva.toml" "$message"
  fi >"$work/$name.err"
  run "$name" 2 +version
}
refused duplicate $'[preset.a]\nhost = "x"\nhost = "y"\n' \
  $'TOML parse error at line 3, column 1\n  |\n3 | host = "y"\n  | ^^^^\nduplicate key\n' reader
refused missinghost $'[preset.a]\nargs = ["x"]\n' \
  $'TOML parse error at line 1, column 1\n  |\n1 | [preset.a]\n  | ^^^^^^^^^^\nmissing field `host`\n' reader
refused hostindefaults $'[defaults]\nhost = "claude"\n' \
  $'TOML parse error at line 2, column 1\n  |\n2 | host = "claude"\n  | ^^^^\nunknown field `host`, expected one of `view`, `focus`, `zoom`, `theme`, `agent-layout`\n' reader
refused unknowntop $'[presets.a]\nhost = "x"\n' \
  $'TOML parse error at line 1, column 2\n  |\n1 | [presets.a]\n  |  ^^^^^^^\nunknown field `presets`, expected `defaults` or `preset`\n' reader
refused zoomstring $'[defaults]\nzoom = "yes"\n' \
  $'TOML parse error at line 2, column 8\n  |\n2 | zoom = "yes"\n  |        ^^^^^\ninvalid type: string "yes", expected a boolean\n' reader
refused shortarray $'[preset]\nw = ["codex"]\n' \
  $'TOML parse error at line 2, column 5\n  |\n2 | w = ["codex"]\n  |     ^^^^^^^^^\ninvalid length 2, expected struct Wire with 7 elements\n' reader
refused builtin $'[preset.Claude]\nhost = "claude"\n' \
  '`[preset.Claude]` takes the name of an agent nolva already knows, so `+Claude` would mean two things and one of them would be unreachable with nothing on screen saying why. Its `host` is `Claude` as well, and `Claude` is built into nolva now, so this preset has nothing left to add: delete it, and `+Claude` starts `Claude` without it.'
refused twocases $'[preset.work]\nhost = "x"\n[preset.Work]\nhost = "y"\n' \
  '`[preset.Work]` and `[preset.work]` are two presets nolva cannot tell apart: a name behind a `+` is matched without regard to case, exactly as `nolva +Claude` and `nolva +claude` are one request. Rename one of them.'
refused blankhost $'[preset.w]\nhost = " "\n' \
  '`[preset.w]` has a blank `host`, which names nothing to start. `host` is one of the agents nolva knows — `claude` or `copilot` or `codex` or `drovan` — or any program on PATH, spelled as you would type it after a `+`.'
# Nesting past the bound is refused before the TOML library recurses into
# it (fifty thousand parts overflowed its stack), placed on the first part
# past the bound.
header="[a$(printf '.b%.0s' $(seq 64))]"
refused deep "$header"$'\n' \
  "$(printf 'TOML parse error at line 1, column 130\n  |\n1 | %s\n  |%130s^\nrecursion limit exceeded' "$header" '')"$'\n' reader
header="[preset.x$(printf '.p%.0s' $(seq 50000))]"
refused deeper "$header"$'\nhost = "x"\n' \
  "$(printf 'TOML parse error at line 1, column 135\n  |\n1 | %s\n  |%135s^\nrecursion limit exceeded' "$header" '')"$'\n' reader
# A file over 1 MiB is refused unread; so is a link to a device, which is no
# file (one that never ends included).
toolarge=$'file is larger than 1 MiB (1048576 bytes)\n'
refused toolarge "$(head -c 1048577 /dev/zero | tr '\0' '#')" "$toolarge" reader
rm "$work/cfg/nolva/nolva.toml"
ln -s /dev/zero "$work/cfg/nolva/nolva.toml"
printf 'nolva refused its config file:\n  %s\n\n%s\n\n%s\n' "$work/cfg/nolva/nolva.toml" "Not a regular file" "$reason" \
  >"$work/device.err"
run device 2 +help
rm "$work/cfg/nolva/nolva.toml"

# XDG_CONFIG_HOME that is not absolute is passed over for ~/.config.
mkdir -p "$work/home/.config/nolva"
printf '[preset.homed]\nhost = "x"\n' >"$work/home/.config/nolva/nolva.toml"
sed 's/^Agents: claude, copilot, codex, drovan$/Agents: claude, copilot, codex, drovan, homed/' \
  "$work/help.out" >"$work/homed.out"
XDG_CONFIG_HOME=relative/cfg run homed 0 +help

# hosted NAME COMMAND WANT...: runs COMMAND in tmux, where nolva has a
# terminal, until it prints nolva's status, and looks for each WANT.
hosted() {
  local name=$1 command=$2 screen="" i want
  shift 2
  tmux -L "$sock" -f /dev/null new-session -d -x 150 -y 20 "$command; echo nolva-rc=\$?; sleep 60"
  for ((i = 0; i < 600; i++)); do
    screen=$(tmux -L "$sock" capture-pane -p -t 0 2>/dev/null || true)
    grep -q 'nolva-rc=' <<<"$screen" && break
    sleep 0.1
  done
  tmux -L "$sock" kill-server 2>/dev/null || true
  for want in "$@"; do
    grep -qF -- "$want" <<<"$screen" || { echo "$name: the screen lacks: $want"; echo "$screen"; failures=$((failures + 1)); }
  done
}

if command -v tmux >/dev/null; then
  printf '#!/bin/sh\necho "ran in $(pwd) with $*"\nexit 4\n' >"$work/tools/agent"
  chmod +x "$work/tools/agent"
  # A typed relative program that can run is hosted from the folder nolva
  # started in, and its exit status is nolva's.
  hosted relative "cd '$work' && XDG_CONFIG_HOME='$work/none' '$NOLVA' +tools/agent a b" \
    "ran in $work with a b" "tools/agent exited: ExitStatus { code: 4, signal: None }" "nolva-rc=4"
  # A preset named by NOLVA_AGENT puts its arguments before the line's.
  printf '[preset.fake]\nhost = "%s"\nargs = ["--from-preset", "two words"]\n' "$work/tools/agent" \
    >"$work/cfg/nolva/nolva.toml"
  hosted preset "cd '$work' && XDG_CONFIG_HOME='$work/cfg' NOLVA_AGENT=' FAKE ' '$NOLVA' --help" \
    "ran in $work with --from-preset two words --help" "fake exited: ExitStatus { code: 4, signal: None }" \
    "nolva-rc=4"
  rm "$work/cfg/nolva/nolva.toml"
fi

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "start-up: all cases passed"
