# Sourced by the whole-process benchmarks that need a busy repository.
# make_changed_repo DIR COUNT: a repository in DIR (made if missing) of COUNT
# tracked files of 40 lines in 50 folders, committed, then each changed in
# two lines, so that git status lists them all and both numstat runs count
# them.
make_changed_repo() {
  local dir=$1 count=$2
  mkdir -p "$dir"
  git -C "$dir" init -q
  python3 - "$dir" "$count" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "src%02d" % (i % 50))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%05d.txt" % i), "w") as f:
        f.writelines("line %d of file %d\n" % (k, i) for k in range(40))
PY
  git -C "$dir" add -A
  git -C "$dir" -c user.name=bench -c user.email=bench@example.com commit -qm files
  python3 - "$dir" "$count" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    p = os.path.join(root, "src%02d" % (i % 50), "file%05d.txt" % i)
    lines = open(p).readlines()
    lines[3] = "changed\n"
    lines.append("added\n")
    open(p, "w").writelines(lines)
PY
}
