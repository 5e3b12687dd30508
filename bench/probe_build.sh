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

# run_before_after: the caller's `run_nolva BINARY OUT` for the BEFORE build
# when it is set, then for NOLVA, each into $WORK, so that both meet the same
# repository under the same load; sets runs to their label=file pairs in
# that order (nolva= alone without BEFORE).
run_before_after() {
  runs=()
  if [ -n "${BEFORE:-}" ]; then
    run_nolva "$BEFORE" "$WORK/before.txt"
    runs+=("before=$WORK/before.txt")
  fi
  run_nolva "$NOLVA" "$WORK/after.txt"
  runs+=("$([ -n "${BEFORE:-}" ] && echo after || echo nolva)=$WORK/after.txt")
}
