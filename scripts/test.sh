#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the rules
# that keep OS headers in the platform files and paths out of narrow text, a
# short run of each fuzz target, the unit and end-to-end tests under the
# sanitizers, the end-to-end tests again against the optimized nolva that
# scripts/run.sh builds, then the Windows build's unit tests and its
# pseudo-console smoke test under wine.
# NOLVA_JOBS sets the builds' parallelism (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check_os_headers.sh
bash scripts/check_path_text.sh

jobs=${NOLVA_JOBS:-$(nproc)}
# A checkout anywhere shares the compiler cache with every other one.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all -j "$jobs"
bash scripts/fuzz_smoke.sh build/fuzz

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

# The build users run is the build tested: timing faults hide under the
# sanitizers and show in the optimized build, and the other way round.
cmake --preset release >/dev/null
cmake --build --preset release --target nolva -j "$jobs"
NOLVA_JOBS=$jobs bash scripts/e2e_tests.sh build/release/nolva/nolva

NOLVA_WIN_JOBS=$jobs bash scripts/windows_build.sh
bash scripts/windows_test.sh build/windows
