#!/usr/bin/env bash
# Configures the Release tree that scripts/run.sh and scripts/test.sh share
# and builds the targets given (all when none is given).
#
#   scripts/release_build.sh BUILD [TARGET...]
#
# The tree holds the five programs and the benchmark programs, no tests, no
# sanitizer. Every option the build depends on is named here, so whichever
# command runs second finds the tree as the first left it: it compiles
# only what the first did not (the objects of tavrix and tavrix_dbtool are
# shared), and a value left in the cache by another configure of the folder
# never changes what is built or checked.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD [TARGET...]" >&2
  exit 2
fi
BUILD="$1"
shift

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_GUI=ON -DKEL_BUILD_TESTS=OFF \
      -DKEL_BUILD_BENCH=ON -DKEL_SANITIZE=OFF -DKEL_FUZZ=OFF -DKEL_WERROR=OFF
targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake --build "$BUILD" --parallel "$(nproc)" "${targets[@]}"
