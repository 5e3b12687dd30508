#!/usr/bin/env bash
# Installs what is missing, builds nolva optimised and starts it with the
# arguments given, so that `scripts/run.sh +bash` hosts bash. The set-up and
# the build write to a log, shown only when one of them fails; on a terminal
# the build's own counter ([N/M]) is shown on one line meanwhile, and erased
# once it is done.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
here="$PWD"
cd "$root"
mkdir -p build
log="$root/build/run.log"
echo "nolva: setting up and building (log: $log)" >&2
# Every line goes to the log; on a terminal ninja's counter also goes to
# standard error, written over in place.
to_log() {
  if [[ -t 2 ]]; then
    awk -v logfile="$log" '
      { print > logfile; fflush(logfile) }
      match($0, /^\[[0-9]+\/[0-9]+\]/) {
        printf "\r\033[Knolva: building %s", substr($0, RSTART, RLENGTH) > "/dev/stderr"
        fflush("/dev/stderr")
      }
      END { printf "\r\033[K" > "/dev/stderr" }'
  else
    cat >"$log"
  fi
}
if ! { bash scripts/setup.sh && cmake --preset release && cmake --build --preset release --target nolva -j "$(nproc)"; } \
    2>&1 | to_log; then
  cat "$log" >&2
  echo "nolva: the build failed; its log is above and in $log" >&2
  exit 1
fi
cd "$here"
exec "$root/build/release/nolva/nolva" "$@"
