#!/usr/bin/env bash
# A file mounted onto another, as a container's configuration file is: the
# system will not let it be replaced, so Ctrl+S writes it in place, says so,
# and leaves neither a temporary nor a recovery copy behind.
source "$(dirname "$0")/lib.sh"

home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo"
git -C "$repo" init -q
file="$repo/app.toml"
source_file="$WORK/mounted.toml"
printf 'a = 1\n' >"$file"
printf 'a = 1\n' >"$source_file"
if ! mount --bind "$source_file" "$file" 2>/dev/null; then
  echo "note: no bind mounts here; nothing to check"
  exit 0
fi
# Unmounted before the work folder goes, keeping the test's status.
trap 'status=$?; umount "$file" 2>/dev/null || true; (exit "$status"); cleanup' EXIT

run="cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
start "$run"
wait_for "e2e\$"
edit_file app.toml "a = 1"
keys "X"
wait_for "Xa = 1"
keys C-s
wait_for "Saved app.toml, written in place"
[ "$(cat "$source_file")" = "Xa = 1" ] || fail "the mounted file holds: $(cat "$source_file")"
ls -a "$repo" | grep -q "nolva-save~" && fail "a temporary was left beside the file"
drafts="$home/.config/nolva/drafts"
[ -z "$(ls -A "$drafts" 2>/dev/null)" ] || fail "a recovery copy was left in $drafts: $(ls -A "$drafts")"
keys F1 q
wait_for "Q again to quit"
keys F1 q
wait_for "nolva-rc=0"
