#!/usr/bin/env bash
# Starts the built program many times, several at once on few cores, each
# start in a home of its own (a first start: the start content is unpacked),
# and closes its window a random 50-300 ms after it showed, as its close
# button does (a hand preloaded into the program, tests/wiring/ProgramHand.cpp,
# built with the tests). Counts the starts that did not end cleanly: a
# signal (an abort, "pure virtual method called"), a sanitizer's report, an
# exit code but 0, or no end within 5 minutes. The failed starts' output,
# home and core dump stay in $TMPDIR/start-quit-*.
#
#   scripts/start-quit.sh [-n RUNS] [-j AT_ONCE] [-c CPUS] [-b BUILD_DIR] [-w MIN-MAX] [-l]
#
# RUNS (default 500) starts, AT_ONCE (default 8) at a time, pinned to CPUS
# (default 0; taskset's list), of BUILD_DIR/bin/KalvoraV5 (default
# build-asan, the sanitizer build of scripts/test.sh; it must have been
# built with the tests). With -l the copy of the program built for the test
# lab (tests-bin/KalvoraV5_lab) runs instead, against the demo lab started
# here: its content refresh (menu, pages, pictures, release) is under way
# while the window closes (with -w 50-3000, say). -w sets the window's time
# in ms (default 50-300).
# Exit code 1 when any start failed.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=500
AT_ONCE=8
CPUS=0
BUILD=$ROOT/build-asan
LAB=
SHOWN=50-300
while getopts "n:j:c:b:w:l" option; do
  case $option in
    n) RUNS=$OPTARG ;;
    j) AT_ONCE=$OPTARG ;;
    c) CPUS=$OPTARG ;;
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    w) SHOWN=$OPTARG ;;
    l) LAB=1 ;;
    *) exit 2 ;;
  esac
done
PROGRAM=$BUILD/bin/KalvoraV5
SHOWN_MIN=${SHOWN%-*}
SHOWN_MAX=${SHOWN#*-}
HAND=$BUILD/tests-bin/libkv_program_hand.so
[ -z "$LAB" ] || PROGRAM=$BUILD/tests-bin/KalvoraV5_lab
for file in "$PROGRAM" "$HAND"; do
  [ -e "$file" ] || { echo "$file is missing (build with the tests first)" >&2; exit 2; }
done
OUT=$(mktemp -d "${TMPDIR:-/tmp}/start-quit-XXXXXX")
export QT_QPA_PLATFORM=offscreen LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}:verify_asan_link_order=0:disable_coredump=0
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ulimit -c unlimited

if [ -n "$LAB" ]; then
  # The lab's copy beside the program's plugins and start content, as the
  # program lies in its own folder.
  mkdir -p "$OUT/program/bin"
  cp "$PROGRAM" "$OUT/program/bin/"
  ln -s "$BUILD/bin/plugins" "$OUT/program/bin/plugins"
  ln -s "$BUILD/bin/translations" "$OUT/program/bin/translations"
  ln -s "$BUILD/Resources" "$OUT/program/Resources"
  PROGRAM=$OUT/program/bin/$(basename "$PROGRAM")
  # The port and folder the lab's copy of the program was built for (see
  # tests/app/CMakeLists.txt).
  hash=$(printf '%s' "$BUILD" | md5sum | cut -c1-4)
  port=$((20000 + 0x$hash % 20000))
  "$BUILD/bin/kvlab" --port "$port" --port2 "$((port + 1))" --dir "$BUILD/tests-bin/app-lab" \
    --scenario "$ROOT/testlab/demo/orderapi-scenario.json" >"$OUT/lab.log" 2>&1 &
  LAB_PID=$!
  trap 'kill $LAB_PID 2>/dev/null' EXIT
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ -s "$BUILD/tests-bin/app-lab/ca.pem" ] && break
    sleep 0.2
  done
fi

one() {
  local run=$1 home="$OUT/home.$1" code
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  (
    cd "$home" || exit 99
    HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime LD_PRELOAD=$HAND KV_HAND_NOTES=$home/notes \
    KV_HAND_CLOSE_MS=$((SHOWN_MIN + RANDOM % (SHOWN_MAX - SHOWN_MIN + 1))) \
      timeout -s ABRT 300 taskset -c "$CPUS" "$PROGRAM" >"$home/output" 2>&1
  )
  code=$?
  if [ $code -eq 0 ] && grep -qx close "$home/notes" 2>/dev/null \
     && ! grep -q "runtime error\|Sanitizer\|pure virtual\|terminate called" "$home/output"; then
    rm -rf "$home"
  else
    echo "start $run: exit code $code ($(tr '\n' ' ' <"$home/notes" 2>/dev/null)); kept in $home"
  fi
}

# (The lab, when it runs, is one of this shell's jobs too.)
limit=$AT_ONCE
[ -z "$LAB" ] || limit=$((AT_ONCE + 1))
starts=()
for run in $(seq "$RUNS"); do
  while [ "$(jobs -rp | wc -l)" -ge "$limit" ]; do
    wait -n
  done
  one "$run" &
  starts+=($!)
done
wait "${starts[@]}"
failed=$(find "$OUT" -maxdepth 1 -name 'home.*' | wc -l)
echo "$failed of $RUNS starts did not end cleanly (kept in $OUT)"
[ "$failed" -eq 0 ]
