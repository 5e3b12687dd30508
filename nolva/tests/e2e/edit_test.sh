#!/usr/bin/env bash
# Editing a file in the files view beside a hosted bash: e edits, Ctrl+S
# saves the exact bytes (a CRLF file with a byte-order mark keeps both); a
# change made by another program makes the next save refuse once and say
# why; quitting with unsaved text keeps a recovery copy that the next start
# offers and resumes.
source "$(dirname "$0")/lib.sh"

home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo"
git -C "$repo" init -q
file="$repo/crlf.txt"
printf '\xef\xbb\xbfalpha\r\nbeta\r\n' >"$file"
run="cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"
bytes() { od -An -c "$file" | tr -s ' '; }
want() { printf "$1" | od -An -c | tr -s ' '; }

# Open the file from the list and edit it.
open_file() {
  keys F1 b
  wait_for "./"
  keys -l "/crlf"
  wait_for "crlf.txt"
  keys Enter
  wait_for "alpha"
}

start "$run"
wait_for "e2e\$"
open_file
keys e
wait_for "· editing"
keys "X"
wait_for "Xalpha"
keys C-s
for ((i = 0; i < 100; i++)); do
  [ "$(bytes)" = "$(want '\xef\xbb\xbfXalpha\r\nbeta\r\n')" ] && break
  sleep 0.05
done
[ "$(bytes)" = "$(want '\xef\xbb\xbfXalpha\r\nbeta\r\n')" ] || fail "saved bytes: $(bytes)"
ls -a "$repo" | grep -q "nolva-save~" && fail "a temporary was left beside the file"

# Another program writes the file while text is unsaved: the first Ctrl+S
# refuses and says why, the second writes over the version it showed.
keys "Y"
wait_for "XYalpha"
printf 'theirs\r\n' >"$file"
keys C-s
wait_for "has changed on disk"
[ "$(cat "$file")" = "$(printf 'theirs\r')" ] || fail "the refused save wrote: $(bytes)"
wait_for "Saving again writes over"
keys C-s
for ((i = 0; i < 100; i++)); do
  [ "$(bytes)" = "$(want '\xef\xbb\xbfXYalpha\r\nbeta\r\n')" ] && break
  sleep 0.05
done
[ "$(bytes)" = "$(want '\xef\xbb\xbfXYalpha\r\nbeta\r\n')" ] || fail "the second save wrote: $(bytes)"

# Quitting with unsaved text keeps it as a recovery copy.
keys "Z"
wait_for "XYZalpha"
keys F1 q
wait_for "unsaved crlf.txt kept as a recovery copy"
keys F1 q
wait_for "nolva-rc=0"
drafts="$home/.config/nolva/drafts"
grep -rqF "XYZalpha" "$drafts" || fail "no recovery copy in $drafts holds the text"
[ "$(bytes)" = "$(want '\xef\xbb\xbfXYalpha\r\nbeta\r\n')" ] || fail "quitting wrote the file: $(bytes)"

# The next start offers it for the file and e resumes it.
T respawn-pane -k -t main "$run"
wait_for "e2e\$"
open_file
wait_for "kept in a recovery copy · e to resume it."
keys e
wait_for "Recovered unsaved text from a moment ago."
wait_for "XYZalpha"
# One undo goes back to the file as it is on disk, and the copy goes.
keys C-z
wait_gone "XYZalpha"
wait_for "XYalpha"
for ((i = 0; i < 100; i++)); do
  [ -z "$(ls -A "$drafts" 2>/dev/null)" ] && break
  sleep 0.05
done
[ -z "$(ls -A "$drafts" 2>/dev/null)" ] || fail "the recovery copy stayed after undo: $(ls -A "$drafts")"
keys Escape
wait_gone "· editing"
keys F1 q
wait_for "F1, Q again to quit"
keys F1 q
wait_for "nolva-rc=0"
echo PASS
