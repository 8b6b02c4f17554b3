#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build/ in the checkout).
# Extra arguments go to cmake's configure step.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kalvora-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# The cache serves later builds in the same build folder, and a clone in
# another folder too: ccache makes the paths below the checkout relative on
# the command line (no compile command carries the checkout's folder in a
# -D value: see kv_build_values and kv_share_compiler_cache in
# cmake/KalvoraTargets.cmake), rcc stamps the resources with a fixed time
# instead of the files' times of checkout, and where a unity source names
# its files by their absolute paths ccache still finds the entry by the
# preprocessed text; so such a clone finds nearly all its compilations in
# the cache (a clone in another folder: 315 of 319).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export QT_RCC_SOURCE_DATE_OVERRIDE=${QT_RCC_SOURCE_DATE_OVERRIDE:-1}
# Ninja (scripts/deps.sh installs it) runs the many small steps of the
# build with less overhead than make and lists the time of each step in
# .ninja_log. A build folder keeps the generator it was made with; set
# CMAKE_GENERATOR to choose another for a new one.
GENERATOR=()
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] && [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then
  GENERATOR=(-G Ninja)
fi
cmake -S "$ROOT" -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
