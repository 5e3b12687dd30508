# Sourced by the whole-process benchmarks that need a large repository.
# make_generated_repo DIR FILES: a repository in DIR of FILES files of about
# 1 KB in leaf folders below a layer of middle ones under src/ (100,000 files
# in 5,106 folders), committed, with a .gitignore naming build/ and
# node_modules/. Kept when DIR already holds one of FILES files.
make_generated_repo() {
  local repo=$1 files=$2
  [ "$(cat "$repo/.git/bench-files" 2>/dev/null)" = "$files" ] && return 0
  echo "making a repository of $files files in $repo" >&2
  rm -rf "$repo"
  mkdir -p "$repo"
  python3 - "$repo" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
folders = max(3, files * 5106 // 100000)
middles = max(1, round((folders - 1) ** 0.5))
leaves = folders - 1 - middles
dirs = []
for i in range(leaves):
    d = os.path.join(root, "src", "m%03d" % (i % middles), "p%04d" % i)
    os.makedirs(d, exist_ok=True)
    dirs.append(d)
body = "".join("line %02d of a generated source file, about one kilobyte\n" % k for k in range(18))
for i in range(files):
    with open(os.path.join(dirs[i % leaves], "f%06d.txt" % i), "w") as f:
        f.write("file %d\n%s" % (i, body))
PY
  printf 'build/\nnode_modules/\n' >"$repo/.gitignore"
  git -C "$repo" init -q
  git -C "$repo" add -A
  git -C "$repo" -c user.name=bench -c user.email=bench@example.com commit -qm files
  echo "$files" >"$repo/.git/bench-files"
}

# take_generated_repo FILES: that repository at $REPO when it is set (kept
# afterwards: REPO_KEPT=1), else at $WORK/repo; REPO is made absolute.
take_generated_repo() {
  if [ -n "${REPO:-}" ]; then
    REPO_KEPT=1
    mkdir -p "$REPO"
    REPO="$(cd "$REPO" && pwd)"
  else
    REPO="$WORK/repo"
  fi
  make_generated_repo "$REPO" "$1"
}
