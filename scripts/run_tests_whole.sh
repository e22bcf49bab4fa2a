#!/usr/bin/env bash
# Runs each engine and console test program whole (all of its tests in one
# process), once, in a random order: every test must leave the process as it
# found it. Prints the seed of the order so a failure can be replayed with
#   build/tests/<name>_tests --gtest_shuffle --gtest_random_seed=<seed>
# Usage: scripts/run_tests_whole.sh BUILD_DIR [SEED]
# Exits non-zero when a program fails or is missing.
set -uo pipefail

# The programs run whole, in this order.
PROGRAMS=(
  runtime_tests
  settings_tests
  qbn_tests
  navdecode_tests
  sdk_tests
  rinex_tests
  models_tests
  corrections_tests
  filters_tests
  driver_tests
  tavrix_tests
)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SEED]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="$(cd "$1" && pwd)" || exit 2
# gtest takes seeds 1..99999.
SEED="${2:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}"
echo "run_tests_whole.sh: seed $SEED"

failed=()
for p in "${PROGRAMS[@]}"; do
  exe="$BUILD/tests/$p"
  if [ ! -x "$exe" ]; then
    echo "== $p: missing ($exe)" >&2
    failed+=("$p")
    continue
  fi
  echo "== $p --gtest_shuffle --gtest_random_seed=$SEED"
  if ! KEL_SOURCE_DIR="$ROOT" "$exe" --gtest_shuffle --gtest_random_seed="$SEED" --gtest_brief=1; then
    failed+=("$p")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "run_tests_whole.sh: failed with seed $SEED: ${failed[*]}" >&2
  exit 1
fi
echo "run_tests_whole.sh: every program passed whole with seed $SEED"
