#!/usr/bin/env bash
# Runs each engine and console test program whole (all of its tests in one
# process), once, in a random order: every test must leave the process as it
# found it. KEL_WHOLE_JOBS programs (default nproc) run at a time, each
# program's output printed whole when it ends. Prints the seed of the order
# so a failure can be replayed with
#   BUILD_DIR/tests/<name>_tests --gtest_shuffle --gtest_random_seed=<seed>
# Usage: scripts/run_tests_whole.sh BUILD_DIR [SEED]
# Exits non-zero when a program fails or is missing.
set -uo pipefail

# The programs run whole, started in this order (the longest first).
PROGRAMS=(
  tavrix_tests
  rinex_tests
  filters_tests
  models_tests
  corrections_tests
  navdecode_tests
  settings_tests
  sdk_tests
  driver_tests
  qbn_tests
  runtime_tests
)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SEED]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="$(cd "$1" && pwd)" || exit 2
JOBS="${KEL_WHOLE_JOBS:-$(nproc)}"
# gtest takes seeds 1..99999.
SEED="${2:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}"
echo "run_tests_whole.sh: seed $SEED"

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
source scripts/run_at_most.sh

# tracer_crashed FILE: the program's output in FILE ends in LeakSanitizer's
# own crash at the exit (its tracer, which stops every thread for the leak
# check, died of a signal: a fault of the sanitizer's runtime, seen on busy
# machines), with no test failed: the leak check did not run at all.
tracer_crashed() {
  grep -q '^Tracer caught signal' "$1" && grep -q 'LeakSanitizer has encountered a fatal error' "$1" &&
    ! grep -q '^\[  FAILED  \]' "$1"
}

# run_one PROGRAM: runs it whole, then prints its output. A run whose leak
# check crashed (tracer_crashed) is made once more, with the same order, and
# its result stands.
run_one() {
  local p="$1" exe="$BUILD/tests/$1" status=0
  if [ ! -x "$exe" ]; then
    echo "== $p: missing ($exe)"
    return 127
  fi
  {
    echo "== $p --gtest_shuffle --gtest_random_seed=$SEED"
    KEL_SOURCE_DIR="$ROOT" "$exe" --gtest_shuffle --gtest_random_seed="$SEED" --gtest_brief=1 2>&1 || status=$?
  } >"$OUT/$p.out"
  if [ "$status" -ne 0 ] && tracer_crashed "$OUT/$p.out"; then
    status=0
    {
      echo "run_tests_whole.sh: $p: LeakSanitizer's tracer crashed at the exit, no leak check made; once more"
      KEL_SOURCE_DIR="$ROOT" "$exe" --gtest_shuffle --gtest_random_seed="$SEED" --gtest_brief=1 2>&1 || status=$?
    } >>"$OUT/$p.out"
  fi
  cat "$OUT/$p.out"
  return "$status"
}

if ! run_at_most "$JOBS" run_one "${PROGRAMS[@]}"; then
  echo "run_tests_whole.sh: failed with seed $SEED: ${RUN_FAILED[*]}" >&2
  exit 1
fi
echo "run_tests_whole.sh: every program passed whole with seed $SEED"
