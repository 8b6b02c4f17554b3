#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# SANITIZE=1 builds with AddressSanitizer and UBSan into build-asan/ and
# runs the tests there; any report of either fails the test.
KV_SANITIZE=OFF
if [ "${SANITIZE:-0}" = 1 ]; then
  BUILD_DIR=${BUILD_DIR:-$ROOT/build-asan}
  KV_SANITIZE=ON
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/deps.sh"
# Tests never reach outside the machine: the servers of the build point at a
# closed loopback port; tests that need a server run the loopback test lab.
# Light optimisation without debug information and unity batches of the
# libraries' sources keep the build short on small machines (KV_UNITY=OFF
# builds every source on its own). Of the benchmarks only those that a test
# runs are built (`cmake --build build --target benchmarks` builds the rest).
BUILD_DIR="$BUILD_DIR" BUILD_TYPE=Release bash "$ROOT/scripts/build.sh" -DKV_BUILD_TESTS=ON \
  -DKV_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DKV_ORDER_HOST=127.0.0.1:1 -DKV_CONTENT_HOST=127.0.0.1:1 \
  -DKV_UPLOAD_PORT=1 -DKV_UPLOAD_PORT_ALT=1 -DKV_SANITIZE=$KV_SANITIZE \
  -DCMAKE_UNITY_BUILD=${KV_UNITY:-ON} -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
# Every test gives the same result whatever locale it is started in; the
# suite runs once, under the German locale of the program's users (which
# scripts/deps.sh generates): a figure read or written in the locale's
# format shows there, while the C locale is what ctest by hand mostly runs
# under. (Running the suite twice would double its minutes.) Without the
# locale the C library would fall back to C silently.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "The locale de_DE.UTF-8 is missing (scripts/deps.sh generates it as root)." >&2
  exit 1
fi
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
unset LANGUAGE
# Most tests spend their time waiting for their servers and timers, not
# computing: in all, the suite waits about twice as long as it computes.
# So three times as many tests as there are cores, and three more, keep the
# cores busy: on 2 cores, with the longest tests started first, 7 at a time
# left the cores idle a quarter of the time and took 276 s, 9 at a time
# took 247 s (and 4 at a time 357 s before). At most 24, so that a large
# machine does not hold more test processes in memory than the suite can use.
cores=$(nproc)
jobs=$(( 3 * cores + 3 ))
# Under the sanitizers the code computes two to three times as long while
# the waits stay, so the suite computes more than it waits: twice as many
# tests as cores keep the cores busy without leaving each test a share of
# them too small for its own pace (on 2 cores 9 at once ran tests past their
# limits at a load of 40). Qt Test's limit of a test function (5 minutes)
# and each test's ctest limit grow to match (the latter in tests/CMakeLists.txt).
if [ "$KV_SANITIZE" = ON ]; then
  jobs=$(( 2 * cores ))
  export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-900000}
fi
if [ "$jobs" -gt 24 ]; then jobs=24; fi
status=0
ctest --output-on-failure -j "${JOBS:-$jobs}" --timeout 600 "$@" || status=$?
# ctest counts a test whose rows were skipped as passed: the skipped rows
# are listed here, each after its test. A full-disk or write-protected case
# that could not run (the kit's text "no mounts of its own", see
# tests/kit/TinyDisk.h) fails the run under CI=true, as the case itself
# does there.
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  skipped=$(awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
                 /^SKIP   : / { sub(/^SKIP   : /, ""); print test ": " $0 }' "$log")
  if [ -n "$skipped" ]; then
    echo "Rows that did not run (skipped):"
    printf '%s\n' "$skipped" | sed 's/^/  /'
    if [ "${CI:-}" = true ] && grep -qF "no mounts of its own" <<<"$skipped"; then
      echo "Under CI=true every full-disk and write-protected case must run (see the README)." >&2
      status=1
    fi
  fi
fi
exit "$status"
