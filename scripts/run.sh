#!/usr/bin/env bash
# Installs the dependencies, builds Release and runs the main job on the
# bundled demo data.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD="${KEL_RELEASE_BUILD_DIR:-build-release}"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=OFF
cmake --build "$BUILD" --parallel "$(nproc)"

echo "Programs built:"
for p in tavrix tavrix_gui quillet quilletsettingsmanager; do
  if [ -x "$BUILD/$p/$p" ]; then
    echo "  $BUILD/$p/$p"
  else
    echo "  $p: not built yet"
  fi
done
