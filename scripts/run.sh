#!/usr/bin/env bash
# Installs the dependencies, builds the console program and the station
# database tool (Release, in the tree that scripts/test.sh checks for
# hardening: scripts/release_build.sh) and runs the station finder offline
# on the bundled demo data (scripts/demo.sh). The outputs land in
# BUILD/demo-output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD="${KEL_RELEASE_BUILD_DIR:-build-release}"
OUT="$BUILD/demo-output"
bash scripts/release_build.sh "$BUILD" tavrix tavrix_dbtool

bash scripts/demo.sh "$BUILD" "$OUT"

echo
echo "Demo output:"
for f in ceda.qbn ceda.qbn.log stations.csv stations.csv.log trace.log; do
  echo "  $OUT/$f"
done
