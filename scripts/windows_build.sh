#!/usr/bin/env bash
# Cross-builds the Windows program: the libraries (scripts/windows_deps.sh,
# cached), then a static build/windows/nolva/nolva.exe, every unit-test
# program and the smoke test's child, with Debian's MinGW-w64.
# NOLVA_WIN_JOBS sets the build's parallelism (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${NOLVA_WIN_JOBS:-$(nproc)}
export NOLVA_WIN_JOBS=$jobs
bash scripts/windows_deps.sh >/dev/null
# The build runs the highlighting pack under wine, which must be there.
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || {
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "windows_build: installing wine64" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine64 >/dev/null
}

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "windows_build: $(pwd)/build/windows/nolva/nolva.exe"
