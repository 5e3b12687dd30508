#!/usr/bin/env bash
# Text typed is kept when an end comes while nolva cannot reach its own exit
# path. Stuck writing a frame to a terminal that takes no output (the tmux
# server stopped while the agent floods), a SIGTERM still writes the pad's,
# the editor's and a queue item's unsaved text to drafts/ before nolva ends.
# Stuck in a save on a frozen file system (the repository on a loop-mounted
# image under fsfreeze, where the machine allows it; drafts/ on a healthy
# disk), the same, and the terminal names the file kept; the save's
# temporary is not left behind once the disk thaws.
source "$(dirname "$0")/lib.sh"

# ends_within PID SECONDS WHAT: the process is gone in time, else it is
# killed and the test fails.
ends_within() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null || true
  fail "$3: nolva still ran $2 seconds after SIGTERM"
}

# in_drafts TEXT WHAT: some copy in drafts/ holds TEXT.
in_drafts() {
  grep -rqF -- "$1" "$drafts" 2>/dev/null || fail "$2: drafts/ lacks \"$1\": $(ls "$drafts" 2>/dev/null)"
}

# --- A terminal that takes no output ---------------------------------------
# The agent floods its pane with lines that all differ, so that every frame
# has cells to write and a terminal nobody reads fills up at once.
flood="'$NOLVA' +sh -c 'trap \"\" HUP; setsid sleep 6094 & echo agent-ready; while [ ! -e \"$WORK/go\" ]; do sleep 0.1; done; exec seq -f flood-line-%.0f 999999999'"
# Text typed last in the editor, the pad or a queue item being written: each
# leaves the terminal well within the two seconds before its text is copied
# or saved. The end's chores once raced each other there (the keeper's
# temporary removed under it), so each is tried several times.
trials=4
for last in editor pad queue; do
  for ((trial = 1; trial <= trials; trial++)); do
    tag="stalled-$last-$trial"
    fresh_run "$tag"
    rm -f "$WORK/go"
    start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' $flood; echo nolva-ended; sleep 30"
    wait_for "agent-ready"
    find_hosted
    touch "$WORK/go"
    wait_for "flood-line"
    case "$last" in
      editor)
        edit_notes "$tag"
        text="edit-$tag first line"
        ;;
      pad)
        keys F1 p
        wait_for "This is the scratch pad."
        keys -l "pad-$tag"
        wait_for "pad-$tag"
        text="pad-$tag"
        ;;
      queue)
        keys F1 w
        wait_for "queue ·"
        keys F5
        keys i
        wait_for "new item · enter adds"
        keys -l "queued-$tag"
        wait_for "› queued-$tag"
        text="queued-$tag"
        ;;
    esac
    server="$(T display-message -p '#{pid}')"
    kill -STOP "$server"
    for ((i = 0; i < 100; i++)); do
      case "$(cat "/proc/$pid/wchan" 2>/dev/null)" in n_tty_write | wait_woken) break ;; esac
      sleep 0.05
    done
    grep -rqF "$text" "$scratch" "$drafts" 2>/dev/null && echo "note: the $last's text was kept before the terminal stalled"
    kill -TERM "$pid"
    ended=0
    for ((i = 0; i < 160; i++)); do
      kill -0 "$pid" 2>/dev/null || { ended=1; break; }
      sleep 0.05
    done
    kill -CONT "$server"
    ((ended)) || { kill -KILL "$pid" 2>/dev/null || true; fail "stalled: nolva still ran eight seconds after SIGTERM"; }
    hosted_gone "nolva's end with a stalled terminal"
    # A pad saved in time is kept in its own file; the editor's text is kept
    # as the recovery copy that opening the file offers back.
    if [ "$last" = editor ]; then
      copy="$(ls "$drafts" 2>/dev/null | grep -E '^notes\.txt-[0-9a-f]{16}\.txt$' || true)"
      [ -n "$copy" ] && grep -qF "$text" "$drafts/$copy" ||
        fail "stalled terminal, trial $trial: no recovery copy of notes.txt holds the editor's text: $(ls -a "$drafts" 2>/dev/null)"
    fi
    grep -rqF "$text" "$scratch" 2>/dev/null || in_drafts "$text" "stalled terminal, the $last, trial $trial"
    new_server
  done
done

# --- A save stuck on a frozen file system ------------------------------------
mnt="$WORK/mnt"
frozen=0
thaw() {
  ((frozen)) && fsfreeze -u "$mnt" 2>/dev/null
  frozen=0
  mountpoint -q "$mnt" 2>/dev/null && umount -l "$mnt" 2>/dev/null
  return 0
}
# The file system is thawed and let go however the test ends; `cleanup`
# takes the test's status from $?.
trap 'rc=$?; thaw; set +e; (exit $rc); cleanup' EXIT
mkdir -p "$mnt"
if ! { [ "$(id -u)" = 0 ] && command -v fsfreeze >/dev/null && truncate -s 32M "$WORK/fs.img" &&
  mkfs.ext4 -q "$WORK/fs.img" 2>/dev/null && mount -o loop "$WORK/fs.img" "$mnt" 2>/dev/null; }; then
  echo "note: no loop mount here; the frozen save is not tried"
  echo PASS
  exit 0
fi
fresh_run frozen "$mnt/repo"
start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' $HOSTED_AGENT; echo nolva-ended; sleep 30"
wait_for "agent-ready"
find_hosted
edit_notes frozen
fsfreeze -f "$mnt" && frozen=1
keys C-s
save_waits_on_disk frozen
kill -TERM "$pid"
# Past the exit path's deadline the text is kept; the process itself can end
# only once the save's thread is let go.
# The terminal works all along: past the deadline the end gives it back and
# names where the text went, as the lines after an ordinary exit do, while
# the save still waits (its copy in drafts/ was written before it stalled).
wait_for "nolva kept unsaved notes.txt as a recovery copy in" 10
kill -0 "$pid" 2>/dev/null || fail "frozen save: nolva ended before the file system was thawed"
grep -rqF "edit-frozen first line" "$drafts" ||
  fail "frozen save: drafts/ lacks the editor's text at the end: $(ls "$drafts" 2>/dev/null)"
thaw
ends_within "$pid" 5 "frozen save"
hosted_gone "nolva's end during a frozen save"
# The save's temporary, whose creation the system finished at the thaw, after
# the end, was never named.
left="$(ls -A "$repo" | grep 'nolva-save~' || true)"
[ -z "$left" ] || fail "frozen save: the end left $left ($(stat -c %s "$repo/$left" 2>/dev/null) bytes)"
echo PASS
