#!/usr/bin/env bash
# Installs the dependencies, checks the layers of the tree and the formatting
# of every source, builds everything with warnings as errors, runs every
# test (each in its own process, then each engine and console test program
# whole in a random order), runs each benchmark program once with a minimal
# time, then builds every test with AddressSanitizer + UndefinedBehaviorSanitizer and runs them
# all again with leak detection on, and last runs every fuzz target of fuzz/
# briefly (clang 14, fixed seed, committed corpus; scripts/fuzz.sh --smoke).
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
python3 scripts/check_layers.py
bash scripts/check_format.sh

JOBS="$(nproc)"
BUILD="${KEL_BUILD_DIR:-build}"
ASAN_BUILD="${KEL_ASAN_BUILD_DIR:-build-asan}"

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_WERROR=ON -DKEL_BUILD_BENCH=ON
cmake --build "$BUILD" --parallel "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure --parallel "$JOBS" --timeout 600 -LE gui-x11

# Each engine and console test program once more, whole and in a random
# order (the seed is printed): no test may depend on another's leftovers.
bash scripts/run_tests_whole.sh "$BUILD"

# GUI tests that need a real X server (label "gui-x11"), all under one Xvfb.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure --parallel "$JOBS" --timeout 600 -L gui-x11

# Benchmark smoke run: every program once, briefly, so none stops building or
# running unnoticed. Timings are not checked; a benchmark that reports an
# error fails the run.
benches=()
while IFS= read -r -d '' b; do benches+=("$b"); done \
  < <(find "$BUILD/bench" -maxdepth 1 -type f -name '*_bench' -perm -u+x -print0 | sort -z)
if [ ${#benches[@]} -eq 0 ]; then
  echo "test.sh: no benchmark programs found in $BUILD/bench" >&2
  exit 1
fi
for b in "${benches[@]}"; do
  echo "== $b"
  status=0
  out="$("$b" --benchmark_min_time=0.01 2>&1)" || status=$?
  echo "$out"
  if [ "$status" -ne 0 ] || grep -q 'ERROR OCCURRED' <<<"$out"; then
    echo "test.sh: $b failed" >&2
    exit 1
  fi
done

cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON -DKEL_WERROR=ON \
      -DKEL_BUILD_GUI=OFF -DKEL_BUILD_BENCH=OFF
cmake --build "$ASAN_BUILD" --parallel "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ASAN_BUILD" --output-on-failure --parallel "$JOBS" --timeout 900

# Fuzz smoke run: every target one at a time, KEL_FUZZ_SECONDS each.
bash scripts/fuzz.sh --smoke "${KEL_FUZZ_SECONDS:-15}"
