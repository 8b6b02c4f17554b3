#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/deps.sh"
bash "$ROOT/scripts/build.sh" -DKV_BUILD_TESTS=ON
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600 "$@"
