#!/usr/bin/env bash
# Fetches the pinned TextMate grammars (npm package tm-grammars, exact version
# and lockfile under nolva/src/panes/viewer/highlight/assets) into .cache/,
# where the build embeds them from. Does nothing when they are already there.
set -euo pipefail
cd "$(dirname "$0")/.."

assets=nolva/src/panes/viewer/highlight/assets
dest=.cache/grammars
want=$(sed -n 's/.*"tm-grammars": *"\([^"]*\)".*/\1/p' "$assets/package.json")
have=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$dest/node_modules/tm-grammars/package.json" 2>/dev/null | head -1 || true)
if [ -n "$want" ] && [ "$want" = "$have" ] && cmp -s "$assets/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi

mkdir -p "$dest"
cp "$assets/package.json" "$assets/package-lock.json" "$dest/"
echo "fetch_grammars: installing tm-grammars $want" >&2
(cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
