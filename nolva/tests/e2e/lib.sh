# Helpers for the end-to-end tests: a private tmux server with one 120x40
# window running nolva, its screen captured and its raw output recorded.
set -euo pipefail
: "${NOLVA:?NOLVA must name the built nolva}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SOCK="nolva-e2e-$$-$RANDOM"
WORK="$(mktemp -d)"
RAW="$WORK/raw"
# What the programs under test leave among the temporaries (a nolva ended by
# SIGKILL keeps its git view's folder) goes with the test's own.
mkdir -p "$WORK/tmp"
export TMPDIR="$WORK/tmp"
# The fake agents are found by name, so that titles and exit lines stay short
# however deep the checkout lies.
export PATH="$HERE/agents:$PATH"
T() { tmux -L "$SOCK" -f /dev/null "$@"; }
# Children killed with the server may still write into $WORK for a moment;
# the test's own status is kept whatever the clean-up meets.
# end_server: ends the tmux server and removes the socket file, which tmux
# leaves behind.
end_server() {
  T kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCK"
}
# new_server: the following commands go to a tmux server of their own.
new_server() {
  end_server
  SOCK="nolva-e2e-$$-$RANDOM"
}
cleanup() {
  local status=$?
  end_server
  local i
  for ((i = 0; i < 20; i++)); do
    rm -rf "$WORK" 2>/dev/null && break
    sleep 0.1
  done
  exit "$status"
}
trap cleanup EXIT

# start COMMAND: a window of 120x40 running COMMAND in a plain shell, its
# output recorded in $RAW.
start() {
  : >"$RAW"
  local i
  for ((i = 0; ; i++)); do
    T new-session -d -x 120 -y 40 -s main "$1" && break
    ((i < 10)) || exit 1
    sleep 0.2
  done
  T set-option -g remain-on-exit on
  T pipe-pane -o -t main "cat >>'$RAW'"
}
# stop_server: ends the tmux server and waits until it is gone, since
# kill-server returns while the server is still shutting down and a new
# session started then is lost with it ("server exited unexpectedly").
stop_server() {
  T kill-server 2>/dev/null || true
  local i
  for ((i = 0; i < 100; i++)); do
    pgrep -f -- "-L $SOCK " >/dev/null || return 0
    sleep 0.05
  done
}
screen() { T capture-pane -p -t main; }
keys() { T send-keys -t main "$@"; }
# escape: the Esc key alone. An Esc that the next key follows at once reads as
# Alt with that key, as in any terminal; a person's next key comes well after
# nolva's 50 ms wait, so the test leaves that gap too.
escape() {
  keys Escape
  sleep 0.2
}
fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen >&2 || true
  exit 1
}
# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  local text="$1" limit="${2:-15}" i
  for ((i = 0; i < limit * 20; i++)); do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "the screen never showed: $text"
}
# wait_for_on SESSION TEXT [SECONDS]: until the screen of another tmux
# session of this server shows TEXT.
wait_for_on() {
  local session="$1" text="$2" limit="${3:-15}" i
  for ((i = 0; i < limit * 20; i++)); do
    if T capture-pane -p -t "$session" | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "--- $session ---" >&2
  T capture-pane -p -t "$session" >&2 || true
  fail "the session $session never showed: $text"
}
# start_beside_peer: nolva hosting bash at 120x40, whose agent pane is 70
# columns by 38 rows inside its border, and a plain tmux pane `peer` of that
# size running bash too, both in $WORK with the prompt `e2e$ `.
start_beside_peer() {
  start "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; sleep 30"
  T new-session -d -x 70 -y 38 -s peer "cd '$WORK' && HOME='$WORK' PS1='e2e\$ ' bash --norc --noprofile"
  wait_for "e2e\$"
}
# on_both COMMAND DONE: types COMMAND into nolva's agent and the peer, and
# waits until each shows DONE.
on_both() {
  keys "$1" Enter
  T send-keys -t peer "$1" Enter
  wait_for "$2"
  wait_for_on peer "$2"
}
# same_as_peer LABEL: the test's agent_rows and peer_rows (the agent pane
# and a plain tmux pane of the same size) agree within a few seconds.
same_as_peer() {
  local i
  for ((i = 0; i < 60; i++)); do
    [ "$(agent_rows)" = "$(peer_rows)" ] && return 0
    sleep 0.05
  done
  diff <(peer_rows) <(agent_rows) >&2 || true
  fail "the agent pane and a plain tmux pane differ: $1"
}
# cells [crop]: each row of a `capture-pane -e` as its characters, with the
# style in force written in braces where it changes (bold, dim, italic,
# underline, reverse, foreground, background; underline colours dropped) and
# default blanks at the end cut. With crop, the row's first character (the
# pane's border) is dropped and it ends at the next border.
cells() {
  CROP="${1:-}" perl -CSD -Mutf8 -ne '
    chomp;
    my %s; my $out = ""; my $last = "";
    my $first = 1; my $crop = $ENV{CROP};
    while (length) {
      if (s/^\e\[([0-9;:]*)m//) {
        my @p = map { [split /:/, $_ eq "" ? "0" : $_] } split /;/, $1, -1;
        @p = ([0]) unless @p;
        while (@p) {
          my @v = @{shift @p}; my $c = $v[0];
          if ($c == 38 || $c == 48 || $c == 58) {
            my @a = @v > 1 ? @v[1..$#v] : map { $_->[0] } splice(@p, 0, ($p[0][0] // 0) == 5 ? 2 : 4);
            my $col = $a[0] == 5 ? "i$a[1]" : "rgb" . join(",", @a[-3..-1]);
            $s{fg} = $col if $c == 38; $s{bg} = $col if $c == 48;
          } elsif ($c == 0) { %s = () }
          elsif ($c == 1) { $s{b} = 1 } elsif ($c == 2) { $s{d} = 1 } elsif ($c == 3) { $s{i} = 1 }
          elsif ($c == 4) { $s{u} = 1 } elsif ($c == 7) { $s{r} = 1 }
          elsif ($c == 22) { delete @s{qw(b d)} } elsif ($c == 23) { delete $s{i} }
          elsif ($c == 24) { delete $s{u} } elsif ($c == 27) { delete $s{r} }
          elsif ($c >= 30 && $c <= 37) { $s{fg} = "i" . ($c - 30) } elsif ($c == 39) { delete $s{fg} }
          elsif ($c >= 40 && $c <= 47) { $s{bg} = "i" . ($c - 40) } elsif ($c == 49) { delete $s{bg} }
          elsif ($c >= 90 && $c <= 97) { $s{fg} = "i" . ($c - 82) }
          elsif ($c >= 100 && $c <= 107) { $s{bg} = "i" . ($c - 92) }
        }
        next;
      }
      s/^(.)//s; my $ch = $1;
      if ($crop) {
        if ($first) { $first = 0; next }
        last if $ch eq "│";
      }
      my $style = join " ", map { "$_=$s{$_}" } sort keys %s;
      $out .= "{$style}" if $style ne $last;
      $last = $style;
      $out .= $ch;
    }
    $out =~ s/ +$//;
    $out =~ s/\{\}$//;
    print "$out\n";
  '
}

# wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
wait_gone() {
  local text="$1" limit="${2:-15}" i
  for ((i = 0; i < limit * 20; i++)); do
    if ! screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "the screen still shows: $text"
}
# wait_raw TEXT [SECONDS]: until the recorded output holds TEXT (printf form).
wait_raw() {
  local text="$1" limit="${2:-15}" i pat
  pat="$(printf '%b' "$text")"
  for ((i = 0; i < limit * 20; i++)); do
    if grep -qaF -- "$pat" "$RAW"; then return 0; fi
    sleep 0.05
  done
  fail "the output never held: $text"
}
# now: the time in seconds, with a fraction, for wait_within.
now() { date +%s.%N; }
# wait_within TEXT SECONDS [SINCE]: the screen shows TEXT before SECONDS have
# passed since SINCE (a `now` taken before the change; by default the call).
# Tells how long it took.
wait_within() {
  local text="$1" limit="$2" start="${3:-$(now)}" t
  while :; do
    if screen | grep -qF -- "$text"; then
      awk -v s="$start" -v n="$(now)" -v x="$text" 'BEGIN { printf "%.2fs: %s\n", n - s, x }'
      return 0
    fi
    t="$(now)"
    if awk -v s="$start" -v n="$t" -v l="$limit" 'BEGIN { exit !(n - s > l) }'; then
      fail "the screen did not show within ${limit}s: $text"
    fi
    sleep 0.02
  done
}
# A line for a git stand-in (a bash script) that sets `command` to the git
# command it was asked for, past the -c settings before it.
GIT_COMMAND_OF_ARGS='n=1; while [ "${!n}" = -c ]; do n=$((n + 2)); done; command="${!n}"'
# status_logging_git: a stand-in for git in $WORK/bin (to come first on the
# PATH nolva is given) that runs the real one and logs each status it runs
# to $WORK/status.log; status_count: how many it has run so far.
status_logging_git() {
  local real_git
  real_git="$(command -v git)"
  mkdir -p "$WORK/bin"
  cat >"$WORK/bin/git" <<EOS
#!/usr/bin/env bash
$GIT_COMMAND_OF_ARGS
[ "\$command" = status ] && echo "status \$(date +%s.%N)" >>'$WORK/status.log'
exec '$real_git' "\$@"
EOS
  chmod +x "$WORK/bin/git"
}
status_count() { grep -c '^status' "$WORK/status.log"; }
# new_repo DIR [FOLDER...]: a new git repository at DIR, on branch main, with
# the folders below it made, as the current folder; git reads no system or
# user config and commits as e2e.
new_repo() {
  export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
  export GIT_AUTHOR_NAME=e2e GIT_AUTHOR_EMAIL=e2e@example.invalid
  export GIT_COMMITTER_NAME=e2e GIT_COMMITTER_EMAIL=e2e@example.invalid
  local dir="$1" folder
  shift
  mkdir -p "$dir"
  for folder in "$@"; do mkdir -p "$dir/$folder"; done
  cd "$dir" && git init -q -b main
}
# fresh_run TAG [REPO]: a home of its own for each part of a test, so that no
# part finds what an earlier one kept, and a repository (by default beside
# it) holding notes.txt; sets home, repo, scratch and drafts.
fresh_run() {
  home="$WORK/$1/home"
  repo="${2:-$WORK/$1/repo}"
  mkdir -p "$home" "$repo"
  git -C "$repo" init -q
  printf 'first line\n' >"$repo/notes.txt"
  scratch="$home/.config/nolva/scratch"
  drafts="$home/.config/nolva/drafts"
}
# edit_file NAME SHOWN: the file NAME at the repository's root found in the
# file list and opened for editing, once SHOWN, a text of it, shows.
edit_file() {
  keys F1 b
  wait_for "./"
  keys -l "/${1%.*}"
  wait_for "$1"
  keys Enter
  wait_for "$2"
  keys e
  wait_for "· editing"
}
# edit_notes TAG: notes.txt opened for editing and TAG typed at its start.
edit_notes() {
  edit_file notes.txt "first line"
  keys -l "edit-$1 "
  wait_for "edit-$1 first line"
}
# save_waits_on_disk WHAT: once a thread of nolva ($pid) waits on the disk
# (a save on a frozen file system), else the test fails.
save_waits_on_disk() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(ps -o stat= -L -p "$pid" | grep -c D)" -gt 0 ] && return 0
    sleep 0.05
  done
  fail "$1: the save did not wait on the frozen file system"
}
pane_flag() { T display-message -p -t main "#{$1}"; }
dead() { [ "$(pane_flag pane_dead)" = 1 ]; }
# The command of a nolva hosting an agent that ignores hang-ups, so that only
# nolva's own ending of its children can end it, and that leaves a job in a
# session of its own; the agent prints "agent-ready" once the job runs.
HOSTED_AGENT="'$NOLVA' +sh -c 'trap \"\" HUP; setsid sleep 6094 & echo agent-ready; sleep 6093'"
# find_hosted: once "agent-ready" shows, sets `pid` (nolva's: the child of
# this window's shell, or of the shell that shell runs; other tests' windows
# run their own), `agent` and `detached` (its job).
find_hosted() {
  local pane child i
  pane="$(T display-message -p -t main '#{pane_pid}')"
  pid="$(pgrep -P "$pane" -x nolva || true)"
  for child in $(pgrep -P "$pane" || true); do
    [ -z "$pid" ] || break
    pid="$(pgrep -P "$child" -x nolva || true)"
  done
  [ -n "$pid" ] || fail "nolva's process was not found"
  agent="$(pgrep -P "$pid" -x sh || true)"
  [ -n "$agent" ] || fail "the hosted program was not found"
  detached=""
  for ((i = 0; i < 40; i++)); do
    detached="$(pgrep -P "$agent" -xf 'sleep 6094' || true)"
    [ -z "$detached" ] || break
    sleep 0.05
  done
  [ -n "$detached" ] || fail "the agent's detached job was not found"
}
# hosted_gone WHEN: the agent and its job found by find_hosted ended with
# nolva; WHEN ends the failure's sentence ("nolva's end by SIGTERM").
hosted_gone() {
  local i
  for ((i = 0; i < 60; i++)); do kill -0 "$agent" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$agent" 2>/dev/null; then
    kill -KILL "$agent" 2>/dev/null || true
    fail "the hosted program outlived $1"
  fi
  for ((i = 0; i < 60; i++)); do kill -0 "$detached" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$detached" 2>/dev/null; then
    kill -KILL "$detached" 2>/dev/null || true
    fail "a job the agent left in a session of its own outlived $1"
  fi
}
