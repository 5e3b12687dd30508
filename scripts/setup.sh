#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# only those that are missing, without prompts. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libtomlplusplus-dev nlohmann-json3-dev
  libvterm-dev libutf8proc-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  libonig-dev zlib1g-dev
  clang-16 libclang-rt-16-dev
  # The end-to-end tests drive nolva in tmux and find its children with
  # pgrep; npm reaches its registry over TLS.
  git tmux procps ca-certificates
  # One end-to-end test fails a flush of the running nolva with strace.
  strace
  # Grep is checked against ripgrep and timed beside it with hyperfine.
  ripgrep hyperfine
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done

# npm fetches the pinned highlighting grammars; some Node builds carry their own.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The pinned highlighting grammars that the build stores in the program.
bash "$(dirname "$0")/fetch_grammars.sh"
