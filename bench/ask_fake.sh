# Sourced by the ask view's whole-process benchmarks, once `root` and NOLVA
# are set: the end-to-end helpers (nolva/tests/e2e/lib.sh) and a fake
# `claude` for nolva to host.
[ -x "$NOLVA" ] || { echo "no nolva at $NOLVA" >&2; exit 2; }
command -v tmux >/dev/null || sudo apt-get install -y tmux >/dev/null
# shellcheck source=../nolva/tests/e2e/lib.sh
source "$root/nolva/tests/e2e/lib.sh"

bin="$WORK/bin"
repo="$WORK/repo"
mkdir -p "$bin" "$repo"

# start_with_fake_claude BODY [ENV]: nolva, with ENV (NAME=value words) in
# its environment, hosts a shell as `claude`; the second `claude` it starts
# for a question prints its init line, then runs BODY (sh) for what it
# reads. Returns with the ask view shown; `pid` is nolva's.
start_with_fake_claude() {
  cat >"$bin/claude" <<'FAKE'
#!/bin/sh
case " $* " in
*" -p "*) ;;
*) PS1='agent$ ' exec bash --norc --noprofile ;;
esac
printf '%s\n' '{"type":"system","subtype":"init","session_id":"s","model":"fake","tools":["Read","Grep","Glob"]}'
FAKE
  printf '%s\n' "$1" >>"$bin/claude"
  chmod +x "$bin/claude"
  start "cd '$repo' && PATH='$bin':\"\$PATH\" HOME='$WORK' ${2:-} exec '$NOLVA' +claude"
  wait_for "agent\$"
  pid="$(T display -p -t main '#{pane_pid}')"
  keys F1 a
  wait_for "Ask a second Claude"
}
