#!/usr/bin/env bash
# The scratch pad beside a hosted bash: what is typed is saved by itself to
# the profile's scratch folder, owner-only; Alt+T shows it rendered as
# markdown; a restart of nolva finds it again; a pad file that another
# program changed is not written over, and the text typed since is kept as a
# recovery copy that the quit confirmation names.
source "$(dirname "$0")/lib.sh"

home="$WORK/home"
repo="$WORK/repo"
mkdir -p "$home" "$repo"
run="cd '$repo' && env -u XDG_CONFIG_HOME HOME='$home' PS1='e2e\$ ' '$NOLVA' +bash --norc --noprofile; echo \"nolva-rc=\$?\"; sleep 30"

start "$run"
wait_for "e2e\$"
keys F1 p
wait_for "This is the scratch pad."
keys "# Shopping list" Enter "- **fresh** bread"
wait_gone "This is the scratch pad."
scratch="$home/.config/nolva/scratch"
# The pad file itself, not its temporary while it is being saved.
for ((i = 0; i < 100; i++)); do
  compgen -G "$scratch/*.md" >/dev/null && break
  sleep 0.1
done
pad="$(compgen -G "$scratch/*.md" | head -1 || true)"
[ -n "$pad" ] || fail "no pad file was saved in $scratch"
case "$(basename "$pad")" in repo-????????????????.md) ;; *) fail "unexpected pad file name: $pad" ;; esac
[ "$(cat "$pad")" = "$(printf '# Shopping list\n- **fresh** bread')" ] || fail "pad file holds: $(cat "$pad")"
[ "$(stat -c %a "$pad")" = 600 ] || fail "pad file mode $(stat -c %a "$pad")"
[ "$(stat -c %a "$scratch")" = 700 ] || fail "scratch folder mode $(stat -c %a "$scratch")"

# The rendering: the heading and list without their markdown marks.
keys M-t
wait_for "pad · rendered"
wait_for "fresh bread"
screen | grep -qF "**fresh**" && fail "the rendering shows the markdown source"
keys t
wait_for "**fresh** bread"
keys F1 q F1 q
wait_for "nolva-rc=0"

# A new run reads the pad back (in the same pane: a server killed and
# started again at once may still be going away).
T respawn-pane -k -t main "$run"
wait_for "e2e\$"
keys F1 p
wait_for "- **fresh** bread"
screen | grep -qF "# Shopping list" || fail "the heading line is missing after the restart"

# Another program rewrites the file: Ctrl+S refuses and says why.
printf 'written by another window\n' >"$pad"
keys " and milk" C-s
wait_for "has changed on disk"
[ "$(cat "$pad")" = "written by another window" ] || fail "the changed pad file was overwritten: $(cat "$pad")"
ls -a "$scratch" | grep -q "\.tmp$" && fail "a temporary file was left in $scratch"

# Quitting keeps the unsaved text as a recovery copy and says where.
keys F1 q
wait_for "F1, Q again to quit · see below"
wait_for "kept in drafts/repo-"
wait_for "A copy of what is here is kept in"
keys F1 q
wait_for "nolva-rc=0"
[ "$(cat "$pad")" = "written by another window" ] || fail "the pad file was overwritten at quit"
grep -rqF -- "- **fresh** bread and milk" "$home/.config/nolva/drafts" || fail "no recovery copy holds the text"
echo PASS
