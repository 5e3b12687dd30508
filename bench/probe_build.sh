# Sourced by the whole-process benchmarks that run nolva under host_probe.
# probe_build [build-dir]: sets BUILD (default build/release), NOLVA (that
# build's nolva unless NOLVA names another binary) and PROBE (its
# host_probe), building the two when either is missing.
probe_build() {
  BUILD="$(cd "${1:-build/release}" && pwd)"
  NOLVA="${NOLVA:-$BUILD/nolva/nolva}"
  PROBE="$BUILD/bench/host_probe"
  if [ ! -x "$NOLVA" ] || [ ! -x "$PROBE" ]; then
    cmake --build "$BUILD" --target nolva host_probe -j4 >/dev/null
  fi
}
