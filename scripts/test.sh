#!/usr/bin/env bash
# Installs the dependencies, checks the layers of the tree, the engine's
# vocabulary (no re-typed constant) and the formatting of every source, then
# makes one build of everything (product and tests) with warnings as
# errors and with AddressSanitizer + UndefinedBehaviorSanitizer, and runs in
# it: every test (each in its own process; the scripts' tests beside the
# others), each engine and console test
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
#
# Each stage is a function below, run as a process of its own
# (scripts/stage_times.sh), which stops at its first failing command; the
# first stage that fails, in the foreground or beside it, ends the run at
# once with every process of every stage, and the table says which. No
# stage is stopped for its time: a stage whose processes make no progress
# for KEL_STAGE_HANG_SECONDS (600: less than 1 s of CPU time used or waited
# for in all, no process started or ended, its output unchanged) fails the
# run as hung, and one beside the others that uses 3 times that in CPU time
# without a line of output fails it as spinning. A stage that writes its
# output to files of its own names them after its function. Ctrl+C, once or
# more, ends every stage; the table is also written to
# BUILD/stage-times.txt.
#
#   bash scripts/test.sh                    every stage
#   bash scripts/test.sh --stage FUNCTION   one stage alone, as the run runs it
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run_at_most.sh

JOBS="$(nproc)"
BUILD="${KEL_BUILD_DIR:-build-ci}"
RELEASE_BUILD="${KEL_RELEASE_BUILD_DIR:-build-release}"
# scripts/fuzz.sh's build folder, where its smoke run writes its targets' logs.
FUZZ_BUILD="${KEL_FUZZ_BUILD_DIR:-build-fuzz}"
export UBSAN_OPTIONS=print_stacktrace=1

install_dependencies() {
  bash scripts/install-deps.sh
}

check_tree() {
  python3 scripts/check_layers.py
  python3 scripts/check_vocabulary.py
  bash scripts/check_format.sh
}

# The fuzz targets (clang, build-fuzz/).
fuzz_build() {
  bash scripts/fuzz.sh --build
}

# The Release tree of the five programs, whose hardening the last stage
# checks, with the benchmark programs (no tests): the tree scripts/run.sh
# builds tavrix and tavrix_dbtool in, configured alike.
release_build() {
  local benches=()
  for b in bench/*_bench.cpp; do benches+=("$(basename "$b" .cpp)"); done
  bash scripts/release_build.sh "$RELEASE_BUILD" \
       tavrix tavrix_dbtool tavrix_gui quillet quilletsettingsmanager "${benches[@]}"
}

sanitized_build() {
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKEL_TEST_CODE_OPTIONS="-O0;-fno-sanitize=alignment,null" \
        -DKEL_TEST_LINK_OPTIONS="-no-pie" -DKEL_SANITIZE=ON -DKEL_WERROR=ON -DKEL_BUILD_TESTS=ON \
        -DKEL_BUILD_GUI=ON -DKEL_BUILD_BENCH=OFF -DKEL_FUZZ=OFF
  cmake --build "$BUILD" --parallel "$JOBS"
}

# The engine and console tests, each in its own process. Leaks are checked
# in the whole-program runs below, where every one of these tests runs again
# with leak detection (the programs it starts too): an allocation a test
# leaks is still unreachable when its program ends, and the report names
# where it was made. A fifth of this stage's time was the leak check at the
# end of each of its two thousand processes.
engine_tests() {
  ASAN_OPTIONS=detect_leaks=0 \
    ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --parallel "$JOBS" --timeout 900 \
          -LE '^(gui.*|scripts)$'
}

# The tests of the scripts (label scripts): they mostly wait for the
# processes they start (the stage runner's, some seconds each), so they run
# beside the engine tests instead of holding their ctest slots.
script_tests() {
  ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --parallel "$JOBS" --timeout 900 -L '^scripts$'
}

# The GUI tests offscreen. Leaks are not checked there: the toolkit and the
# font and display libraries keep allocations to the end of the process.
gui_tests_offscreen() {
  ASAN_OPTIONS=detect_leaks=0 \
    ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --parallel "$JOBS" --timeout 900 -L '^gui$'
}

# Each engine and console test program once more, whole and in a random
# order (the seed is printed): no test may depend on another's leftovers.
whole_programs() {
  ASAN_OPTIONS=detect_leaks=1 bash scripts/run_tests_whole.sh "$BUILD"
}

# GUI tests that need a real X server (label "gui-x11"), all under one Xvfb.
gui_tests_x11() {
  ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$BUILD" --no-tests=error --output-on-failure --parallel "$JOBS" --timeout 900 -L gui-x11
}

# Every fuzz target KEL_FUZZ_SECONDS, nproc at a time.
fuzz_smoke() {
  bash scripts/fuzz.sh --smoke "${KEL_FUZZ_SECONDS:-15}"
}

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
gui_tests_framed() {
  local framed_log="$BUILD/framed-logs" openbox_run icewm_run status=0
  rm -rf "$framed_log"
  mkdir -p "$framed_log"
  framed_run openbox 110 1024x768 '^gui-framed$' >"$framed_log/openbox.log" 2>&1 &
  openbox_run=$!
  framed_run icewm 130 1024x768 '^gui-framed$' >"$framed_log/icewm.log" 2>&1 &
  icewm_run=$!
  wait "$openbox_run" || status=1
  wait "$icewm_run" || status=1
  cat "$framed_log/openbox.log" "$framed_log/icewm.log"
  if [ "$status" -ne 0 ]; then
    echo "test.sh: the gui-framed tests failed" >&2
    return 1
  fi
}
gui_tests_framed_wide() {
  framed_run openbox 110 1366x768 '^gui-framed-wide$'
}

# Benchmark smoke run: every program once, briefly, so none stops building or
# running unnoticed, nproc programs at a time. A program's standard output is
# its report alone, in JSON, which must parse; its standard error is kept
# apart. Both are files of their own under BUILD/bench-smoke. One python3
# reads every report once all programs have ended (scripts/check_bench_report.py
# prints one line per benchmark under the program's name): an interpreter's
# start costs more than most programs' brief run. Timings are not checked (the
# machine is shared); a benchmark that reports an error fails the run.
benchmarks() {
  local benches=() bench_out="$BUILD/bench-smoke" b err
  while IFS= read -r -d '' b; do benches+=("$b"); done \
    < <(find "$RELEASE_BUILD/bench" -maxdepth 1 -type f -name '*_bench' -perm -u+x -print0 | sort -z)
  if [ ${#benches[@]} -eq 0 ]; then
    echo "test.sh: no benchmark programs found in $RELEASE_BUILD/bench" >&2
    return 1
  fi
  rm -rf "$bench_out"
  mkdir -p "$bench_out"
  bench_one() {
    local name
    name="$(basename "$1")"
    "$1" --benchmark_min_time=0.01 --benchmark_format=json >"$bench_out/$name.json" 2>"$bench_out/$name.err"
  }
  if ! run_at_most "$JOBS" bench_one "${benches[@]}"; then
    for b in "${RUN_FAILED[@]}"; do
      echo "-- standard error of $b"
      tail -n 40 "$bench_out/$(basename "$b").err"
    done
    echo "test.sh: failed: ${RUN_FAILED[*]}" >&2
    return 1
  fi
  python3 scripts/check_bench_report.py --each "$bench_out"/*.json
  for err in "$bench_out"/*.err; do
    if [ -s "$err" ]; then
      echo "-- standard error of $RELEASE_BUILD/bench/$(basename "$err" .err)"
      cat "$err"
    fi
  done
}

# The shipped programs' compile and link, checked for their hardening.
hardening_check() {
  bash scripts/check_hardening.sh "$RELEASE_BUILD"
}

if [ "${1:-}" = --stage ]; then
  if [ $# -ne 2 ] || ! declare -F "$2" >/dev/null; then
    echo "usage: $0 [--stage FUNCTION]" >&2
    exit 2
  fi
  # At the top level, so set -e stops the stage at its first failing command.
  "$2"
  exit 0
elif [ $# -ne 0 ]; then
  echo "usage: $0 [--stage FUNCTION]" >&2
  exit 2
fi

mkdir -p "$BUILD"
STAGE_SCRIPT=scripts/test.sh
STAGE_TABLE_FILE="$BUILD/stage-times.txt"
source scripts/stage_times.sh

# The time of each stage in a passing run on two busy cores in the comments.
# A stage's output files besides its log or the terminal follow its
# function: the framed runs' logs, the fuzz targets' logs and reports, the
# benchmark programs' reports. (The whole-program runs write each program's
# output to their temporary folder, which counts for every stage.)
stage_run "dependencies" install_dependencies                                                      # 4 s
stage_run "layers, vocabulary, formatting" check_tree                                              # 13 s

# Two builds that share nothing with the sanitized one run beside the stages
# from here on at the lowest CPU priority, so they take only the time the
# others leave idle (single-threaded steps, links, tests that wait): the fuzz
# targets and the Release build. Their time is that of the stages up to
# their wait and then some, on what those leave idle.
stage_background "fuzz build" "$BUILD/fuzz-build.log" 19 fuzz_build                                # 2157 s
stage_background "hardening: Release build of the programs" "$BUILD/release-build.log" 19 \
                 release_build                                                                     # 2358 s

stage_run "sanitized build" sanitized_build                                                        # 1037 s
# The scripts' tests beside the engine tests, at the same priority in a
# scheduler group of their own: they take the little CPU they need at once.
stage_background "scripts' tests" "$BUILD/script-tests.log" 0 script_tests                         # 42 s
stage_run "engine and console tests" engine_tests                                                  # 566 s
stage_wait "scripts' tests"
stage_run "GUI tests offscreen" gui_tests_offscreen                                                # 122 s
# The whole-program runs go beside the GUI tests on Xvfb, which spend most of
# their time waiting for the X server, at a lower priority than theirs.
stage_background "test programs whole, shuffled" "$BUILD/whole-programs.log" 10 whole_programs     # 314 s
stage_run "GUI tests on Xvfb (gui-x11)" gui_tests_x11                                              # 97 s

# The framed stages start once the whole-program runs and the two builds
# have ended: their programs are sanitized, their window managers answer in
# their own time, and under that load a program's first window came late.
# Beside them runs only the fuzz smoke run, at the lowest CPU priority, on
# the CPU time the framed tests leave idle while they wait for the X server
# and the managers.
stage_wait "test programs whole, shuffled"
stage_wait "fuzz build"
stage_wait "hardening: Release build of the programs"
stage_background "fuzz smoke run" "$BUILD/fuzz-smoke.log" 19 fuzz_smoke \
                 "$FUZZ_BUILD/fuzz-smoke-status" "$FUZZ_BUILD/fuzz-*_fuzz.log"                     # 221 s
stage_run "GUI tests framed (openbox beside icewm)" gui_tests_framed "$BUILD/framed-logs"          # 168 s
stage_run "GUI tests framed wide" gui_tests_framed_wide                                            # 7 s
stage_wait "fuzz smoke run"

stage_run "benchmarks, briefly" benchmarks "$BUILD/bench-smoke"                                    # 30 s
stage_run "hardening: check" hardening_check                                                       # 10 s
