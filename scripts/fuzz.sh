#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (built with clang 14 in build-fuzz/,
# or KEL_FUZZ_BUILD_DIR).
#
#   bash scripts/fuzz.sh TARGET [SECONDS]   one long run (default 600 s) with a
#                                           random seed; new inputs go to
#                                           BUILD/fuzz-corpus/TARGET, the
#                                           committed fuzz/corpus/TARGET is read
#   bash scripts/fuzz.sh --smoke [SECONDS]  every target for SECONDS (default
#                                           15) with a fixed seed over the
#                                           committed corpus, KEL_FUZZ_JOBS
#                                           (default nproc) at a time (CI)
#   bash scripts/fuzz.sh --build            builds every target, runs none
#   bash scripts/fuzz.sh --list             the target names
#
# TARGET may be given with or without its "_fuzz" ending. A run that finds a
# crash, a leak, a timeout or an out-of-memory input fails, and the input is
# printed in hex with the name of the file that holds it (under
# BUILD/fuzz-artifacts/TARGET/); replay it with BUILD/fuzz/TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${KEL_FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="$(nproc)"
FUZZ_JOBS="${KEL_FUZZ_JOBS:-$JOBS}"

targets() {
  find fuzz -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort
}

# The targets and only what they link. -O1 with line tables only: a report's
# stack trace keeps its files and lines, at a fraction of the compile time of
# -O2 with full debug information.
build() {
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_FUZZ=ON -DKEL_WERROR=ON \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=OFF -DKEL_BUILD_GUI=OFF -DKEL_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD" --parallel "$JOBS" --target kel_fuzz_targets
}

# run TARGET SECONDS SEED(empty: random) OUTPUT_CORPUS
# -timeout is libFuzzer's limit for one input, a guard against a hang only:
# the slowest input of any target takes under a second (libFuzzer's final
# stats, stat::slowest_unit_time_sec), also in a smoke run at the lowest
# priority on two cores in two thirds of one core.
run() {
  local target="$1" seconds="$2" seed="$3" corpus="$4"
  local artifacts="$BUILD/fuzz-artifacts/$target"
  rm -rf "$artifacts"
  mkdir -p "$artifacts" "$corpus"
  local args=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
              -artifact_prefix="$artifacts/")
  if [ -n "$seed" ]; then args+=(-seed="$seed"); fi
  echo "== $target: $seconds s${seed:+, seed $seed}"
  local status=0
  "$BUILD/fuzz/$target" "${args[@]}" "$corpus" "fuzz/corpus/$target" >"$BUILD/fuzz-$target.log" 2>&1 \
    || status=$?
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|#[0-9]+ +DONE)' \
    "$BUILD/fuzz-$target.log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    tail -n 60 "$BUILD/fuzz-$target.log" >&2
    for f in "$artifacts"/*; do
      [ -f "$f" ] || continue
      echo "fuzz.sh: $target failed on $f ($(stat -c %s "$f") bytes):" >&2
      od -A x -t x1z -v "$f" | head -n 256 >&2
    done
    echo "fuzz.sh: $target failed (exit $status); full log $BUILD/fuzz-$target.log" >&2
    return 1
  fi
}

case "${1:-}" in
  --list)
    targets
    ;;
  --build)
    build
    ;;
  --smoke)
    seconds="${2:-15}"
    build
    # Each target on one core: FUZZ_JOBS targets at a time, each with its
    # report printed whole when it ends. A fresh output folder each time: the
    # smoke run starts from the committed corpus alone, so a run reproduces.
    mkdir -p "$BUILD/fuzz-smoke-status"
    rm -f "$BUILD/fuzz-smoke-status/"*
    smoke_one() {
      local t="$1" out="$BUILD/fuzz-smoke-corpus/$1" status=0
      rm -rf "$out"
      run "$t" "$seconds" 1 "$out" >"$BUILD/fuzz-smoke-status/$t.out" 2>&1 || status=$?
      if [ "$status" -eq 0 ]; then cat "$BUILD/fuzz-smoke-status/$t.out"; else cat "$BUILD/fuzz-smoke-status/$t.out" >&2; fi
      return "$status"
    }
    source scripts/run_at_most.sh
    mapfile -t all_targets < <(targets)
    if ! run_at_most "$FUZZ_JOBS" smoke_one "${all_targets[@]}"; then
      for t in "${RUN_FAILED[@]}"; do echo "fuzz.sh: smoke run of $t failed" >&2; done
      exit 1
    fi
    ;;
  "" | -*)
    echo "usage: bash scripts/fuzz.sh TARGET [SECONDS] | --smoke [SECONDS] | --build | --list" >&2
    exit 2
    ;;
  *)
    target="${1%_fuzz}_fuzz"
    if [ ! -f "fuzz/$target.cpp" ]; then
      echo "fuzz.sh: no target $target (see --list)" >&2
      exit 2
    fi
    build
    run "$target" "${2:-600}" "" "$BUILD/fuzz-corpus/$target"
    ;;
esac
