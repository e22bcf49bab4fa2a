#!/usr/bin/env bash
# Installs the dependencies, checks the layers of the tree, the engine's
# vocabulary (no re-typed constant) and the formatting of every source, then
# makes one build of everything (product and tests) with warnings as
# errors and with AddressSanitizer + UndefinedBehaviorSanitizer, and runs in
# it: every test (each in its own process), each engine and console test
# program once more whole in a random order with leak detection, the GUI tests
# that need an X server under Xvfb (bare, then with a window manager and a
# panel). Then it runs every fuzz target of fuzz/ briefly (clang 14, fixed
# seed, committed corpus; scripts/fuzz.sh --smoke), each benchmark program
# once with a minimal time on a Release build, and last checks the hardening
# of the five programs of that Release build (scripts/check_hardening.sh).
# Exits non-zero on any failure. At its end it prints a table of each stage's
# wall time and the total (scripts/stage_times.sh).
#
# One build serves every test stage, so no source is compiled twice for the
# tests: -O1 keeps the sanitized tests quick, -g1 gives stack traces with
# lines at a fraction of the cost of full debug information, the test
# programs' own sources (tests/*/*_test.cpp) are compiled without
# optimisation and without the undefined-behaviour sanitizer's null and
# alignment checks (at -O0 they guard every pointer use of the GoogleTest and
# standard templates instantiated there, close to half of those sources'
# compile; a null pointer used there still stops the test with a SEGV
# report, and the engine's own sources keep every check), and the engine
# and console test programs are linked as position-dependent executables (a
# sanitized program otherwise relocates some two million pointers of its own
# data at the start of every test process). The test programs' sources are
# compiled a few at a time as one unit (KEL_TEST_UNITY_BATCH,
# cmake/KelSubsystem.cmake). The benchmarks are
# built in the Release build, not in this one: that build is made anyway,
# for the hardening check, and its benchmarks build from objects it compiles
# for the programs and run in a fraction of the sanitized time; a smoke run
# proves only that each builds and runs without an error, which needs no
# sanitizer. The fuzz build and the Release build share no object with it:
# they run beside the other stages at the lowest CPU priority, and the
# whole-program runs beside the GUI tests on Xvfb, which mostly wait; all
# three end before the framed stages, beside which only the fuzz smoke run
# goes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage_times.sh
source scripts/run_at_most.sh

JOBS="$(nproc)"
BUILD="${KEL_BUILD_DIR:-build-ci}"
RELEASE_BUILD="${KEL_RELEASE_BUILD_DIR:-build-release}"

stage_begin "dependencies"
bash scripts/install-deps.sh
stage_end

stage_begin "layers, vocabulary, formatting"
python3 scripts/check_layers.py
python3 scripts/check_vocabulary.py
bash scripts/check_format.sh
stage_end

# Two builds that share nothing with the sanitized one run beside the stages
# from here on at the lowest CPU priority, so they take only the time the
# others leave idle (single-threaded steps, links, tests that wait): the fuzz
# targets (clang) and the Release build of the five programs whose hardening
# the last stage checks, with the benchmark programs (no tests).
release_build() {
  local benches=()
  for b in bench/*_bench.cpp; do benches+=("$(basename "$b" .cpp)"); done
  cmake -S . -B "$RELEASE_BUILD" -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=ON
  cmake --build "$RELEASE_BUILD" --parallel "$JOBS" \
        --target tavrix tavrix_dbtool tavrix_gui quillet quilletsettingsmanager "${benches[@]}"
}
mkdir -p "$BUILD"
stage_background "fuzz build" "$BUILD/fuzz-build.log" 19 bash scripts/fuzz.sh --build
stage_background "hardening: Release build of the programs" "$BUILD/release-build.log" 19 release_build

stage_begin "sanitized build"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKEL_TEST_CODE_OPTIONS="-O0;-fno-sanitize=alignment,null" -DKEL_TEST_LINK_OPTIONS="-no-pie" \
      -DKEL_SANITIZE=ON -DKEL_WERROR=ON -DKEL_BUILD_BENCH=OFF
cmake --build "$BUILD" --parallel "$JOBS"
stage_end

export UBSAN_OPTIONS=print_stacktrace=1
# The engine and console tests, each in its own process. Leaks are checked
# in the whole-program runs below, where every one of these tests runs again
# with leak detection (the programs it starts too): an allocation a test
# leaks is still unreachable when its program ends, and the report names
# where it was made. A fifth of this stage's time was the leak check at the
# end of each of its two thousand processes.
stage_begin "engine and console tests"
ASAN_OPTIONS=detect_leaks=0 \
  ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --parallel "$JOBS" --timeout 900 -LE 'gui'
stage_end
# The GUI tests offscreen. Leaks are not checked there: the toolkit and the
# font and display libraries keep allocations to the end of the process.
stage_begin "GUI tests offscreen"
ASAN_OPTIONS=detect_leaks=0 \
  ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --parallel "$JOBS" --timeout 900 -L '^gui$'
stage_end

# Each engine and console test program once more, whole and in a random
# order (the seed is printed): no test may depend on another's leftovers.
# It runs beside the GUI tests on Xvfb, which spend most of their time
# waiting for the X server, at a lower priority than theirs.
stage_background "test programs whole, shuffled" "$BUILD/whole-programs.log" 10 \
  env ASAN_OPTIONS=detect_leaks=1 bash scripts/run_tests_whole.sh "$BUILD"

# GUI tests that need a real X server (label "gui-x11"), all under one Xvfb.
stage_begin "GUI tests on Xvfb (gui-x11)"
ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --parallel "$JOBS" --timeout 900 -L gui-x11
stage_end

# The framed stages start once the whole-program runs and the two builds
# have ended: their programs are sanitized, their window managers answer in
# their own time, and under that load a program's first window came late.
# Beside them runs only the fuzz smoke run, at the lowest CPU priority: every
# target KEL_FUZZ_SECONDS, nproc at a time, on the CPU time the framed tests
# leave idle while they wait for the X server and the managers.
stage_wait "test programs whole, shuffled"
stage_wait "fuzz build"
stage_wait "hardening: Release build of the programs"
stage_background "fuzz smoke run" "$BUILD/fuzz-smoke.log" 19 \
  bash scripts/fuzz.sh --smoke "${KEL_FUZZ_SECONDS:-15}"

# GUI tests on a desktop like a user's (scripts/with_window_manager.sh): a
# window manager that frames the windows and a panel 48 px high, as on a
# laptop, that reserves the bottom strip. Label "gui-framed" on 1024 x 768
# under openbox and under icewm, side by side on displays of their own
# (xvfb-run -a from different display numbers), then "gui-framed-wide" on
# 1366 x 768 under openbox. Each run's output is printed when it ends.
framed_run() {
  local wm="$1" first_display="$2" screen="$3" label="$4"
  ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -n "$first_display" -s "-screen 0 ${screen}x24" \
    bash scripts/with_window_manager.sh --wm "$wm" --panel 48 \
    ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --timeout 900 -L "$label"
}
stage_begin "GUI tests framed (openbox beside icewm)"
framed_log="$BUILD/framed-logs"
rm -rf "$framed_log"
mkdir -p "$framed_log"
framed_run openbox 110 1024x768 '^gui-framed$' >"$framed_log/openbox.log" 2>&1 &
openbox_run=$!
framed_run icewm 130 1024x768 '^gui-framed$' >"$framed_log/icewm.log" 2>&1 &
icewm_run=$!
framed_status=0
wait "$openbox_run" || framed_status=1
wait "$icewm_run" || framed_status=1
cat "$framed_log/openbox.log" "$framed_log/icewm.log"
if [ "$framed_status" -ne 0 ]; then
  echo "test.sh: the gui-framed tests failed" >&2
  exit 1
fi
stage_end
stage_begin "GUI tests framed wide"
framed_run openbox 110 1366x768 '^gui-framed-wide$'
stage_end

stage_wait "fuzz smoke run"

# Benchmark smoke run: every program once, briefly, so none stops building or
# running unnoticed, nproc programs at a time, each printed whole when it ends.
# Timings are not checked (the machine is shared); a benchmark that reports
# an error fails the run.
stage_begin "benchmarks, briefly"
benches=()
while IFS= read -r -d '' b; do benches+=("$b"); done \
  < <(find "$RELEASE_BUILD/bench" -maxdepth 1 -type f -name '*_bench' -perm -u+x -print0 | sort -z)
if [ ${#benches[@]} -eq 0 ]; then
  echo "test.sh: no benchmark programs found in $RELEASE_BUILD/bench" >&2
  exit 1
fi
bench_out="$BUILD/bench-smoke"
rm -rf "$bench_out"
mkdir -p "$bench_out"
bench_one() {
  local b="$1" name status=0
  name="$(basename "$b")"
  "$b" --benchmark_min_time=0.01 >"$bench_out/$name.out" 2>&1 || status=$?
  if grep -q 'ERROR OCCURRED' "$bench_out/$name.out" && [ "$status" -eq 0 ]; then status=1; fi
  { echo "== $b"; cat "$bench_out/$name.out"; }
  return "$status"
}
if ! run_at_most "$JOBS" bench_one "${benches[@]}"; then
  echo "test.sh: failed: ${RUN_FAILED[*]}" >&2
  exit 1
fi
stage_end

# The shipped programs' compile and link, checked for their hardening.
stage_begin "hardening: check"
bash scripts/check_hardening.sh "$RELEASE_BUILD"
stage_end
