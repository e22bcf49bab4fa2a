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

# run_one PROGRAM: runs it whole, then prints its output.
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
  cat "$OUT/$p.out"
  return "$status"
}

if ! run_at_most "$JOBS" run_one "${PROGRAMS[@]}"; then
  echo "run_tests_whole.sh: failed with seed $SEED: ${RUN_FAILED[*]}" >&2
  exit 1
fi
echo "run_tests_whole.sh: every program passed whole with seed $SEED"
