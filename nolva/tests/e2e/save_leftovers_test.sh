#!/usr/bin/env bash
# A save that cannot finish leaves nothing in the workspace: a save written
# in place that fails on a full disk (a small loop-mounted image) gives back
# the room it took past the file's end, and a save stuck on a frozen file
# system when nolva is killed leaves no temporary once the system is
# thawed. It needs root and loop mounts; elsewhere the test says so and
# passes.
source "$(dirname "$0")/lib.sh"

mounts=()
frozen=""
release() {
  local m
  [ -n "$frozen" ] && fsfreeze -u "$frozen" 2>/dev/null
  frozen=""
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null; done
  mounts=()
  return 0
}
# The file systems are unmounted however the test ends; `cleanup` takes the
# test's status from $?.
trap 'rc=$?; release; set +e; (exit $rc); cleanup' EXIT
# loop_mount NAME SIZE: a fresh ext4 image of SIZE mounted at $WORK/NAME.
loop_mount() {
  mkdir -p "$WORK/$1"
  truncate -s "$2" "$WORK/$1.img" && mkfs.ext4 -q "$WORK/$1.img" 2>/dev/null &&
    mount -o loop "$WORK/$1.img" "$WORK/$1" 2>/dev/null && mounts+=("$WORK/$1")
}
if ! { [ "$(id -u)" = 0 ] && loop_mount small 4M; }; then
  echo "note: no loop mount here; nothing to check"
  echo PASS
  exit 0
fi

# --- Written in place on a full disk -----------------------------------------
# The file is another file system's, mounted over its name, so the save
# writes it in place; that file system has less room than the new text.
fresh_run full
source_file="$WORK/small/app.toml"
printf 'a = 1\n' >"$source_file"
printf 'a = 1\n' >"$repo/app.toml"
mount --bind "$source_file" "$repo/app.toml" && mounts=("$repo/app.toml" "${mounts[@]}")
dd if=/dev/zero of="$WORK/small/filler" bs=64k 2>/dev/null || true
truncate -s -160K "$WORK/small/filler"
sync
start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
edit_file app.toml "a = 1"
# 300 KB pasted at the file's start.
for ((i = 0; i < 3000; i++)); do printf 'line %04d %090d\n' "$i" 0; done >"$WORK/big.txt"
printf 'END-OF-PASTE' >>"$WORK/big.txt"
T load-buffer -b big "$WORK/big.txt"
T paste-buffer -b big -p -t main
wait_for "END-OF-PASTE" 30
keys C-s
wait_for "writing it in place failed too" 30
size="$(stat -c %s "$source_file")"
allocated=$(($(stat -c %b "$source_file") * $(stat -c %B "$source_file")))
((allocated <= (size / 4096 + 1) * 4096)) ||
  fail "the failed save left $allocated bytes allocated to a file of $size bytes"
[ "$(cat "$source_file")" = "a = 1" ] || fail "app.toml holds $(head -c 80 "$source_file")"

# --- Killed while a save waits on a frozen file system -----------------------
# The save's temporary was being made when the disk froze; the system makes
# it only at the thaw, after nolva has gone. Named only once written, it
# leaves nothing.
if ! command -v fsfreeze >/dev/null || ! loop_mount frozen 32M; then
  echo "note: no fsfreeze here; the frozen save is not tried"
  echo PASS
  exit 0
fi
new_server
fresh_run killed "$WORK/frozen/repo"
start "cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "e2e\$"
pane="$(T display-message -p -t main '#{pane_pid}')"
pid="$(pgrep -P "$pane" -x nolva)" || fail "nolva's process was not found"
edit_notes killed
fsfreeze -f "$WORK/frozen" && frozen="$WORK/frozen"
keys C-s
save_waits_on_disk "killed while frozen"
kill -KILL "$pid"
fsfreeze -u "$WORK/frozen" && frozen=""
for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "nolva outlived SIGKILL and the thaw"
left="$(ls -A "$repo" | grep 'nolva-save~' || true)"
[ -z "$left" ] || fail "the killed save left $left ($(stat -c %s "$repo/$left" 2>/dev/null) bytes)"
[ "$(cat "$repo/notes.txt")" = "first line" ] || fail "notes.txt holds $(head -c 80 "$repo/notes.txt")"
echo PASS
