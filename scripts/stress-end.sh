#!/usr/bin/env bash
# Runs test programs many times, several at once on few cores, and counts
# the runs that did not end cleanly: a crash (a signal, an abort of the C
# library's heap checks) or any exit code but 0. A run's output is kept only
# when it failed.
#
#   scripts/stress-end.sh [-n RUNS] [-j AT_ONCE] [-c CPUS] PROGRAM...
#
# RUNS (default 100) runs of each PROGRAM (a path in tests-bin, as ctest
# starts it), AT_ONCE (default 8) at a time, pinned to CPUS (default 0,1;
# taskset's list). The failed runs' output goes to $TMPDIR/stress-end-*.
# Exit code 1 when any run failed.
#
# A test that runs many processes of its own (tst_cryptoend: 60 ends of
# itself, one after the other) is a load of several at once by itself: its
# ctest property PROCESSORS (set in its folder's CMakeLists.txt, and heeded
# by ctest in the suite too) divides the default AT_ONCE for it, so that 8
# of its runs at once on 2 cores do not run it past Qt Test's time limit.
# -j sets AT_ONCE for every program alike.
set -uo pipefail
RUNS=100
AT_ONCE=8
AT_ONCE_SET=
CPUS=0,1
while getopts "n:j:c:" option; do
  case $option in
    n) RUNS=$OPTARG ;;
    j) AT_ONCE=$OPTARG; AT_ONCE_SET=1 ;;
    c) CPUS=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "no program named" >&2; exit 2; }
OUT=$(mktemp -d "${TMPDIR:-/tmp}/stress-end-XXXXXX")
export QT_QPA_PLATFORM=offscreen LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8

one() {
  local program=$1 run=$2 log
  log="$OUT/$(basename "$program").$run.log"
  taskset -c "$CPUS" "$program" >"$log" 2>&1
  local code=$?
  if [ $code -eq 0 ]; then
    rm -f "$log"
  else
    echo "$(basename "$program") run $run: exit code $code"
  fi
}
export -f one
export OUT CPUS

load() { cut -d' ' -f1-3 /proc/loadavg; }

# The PROCESSORS of the ctest tests that start program (1 when none is set
# or the build's tests cannot be listed).
processors_of() {
  local program build
  program=$(readlink -f "$1")
  build=$(dirname "$(dirname "$program")")
  (cd "$build" 2>/dev/null && ctest --show-only=json-v1 2>/dev/null) | python3 -c '
import json, os, sys
program = sys.argv[1]
try:
    tests = json.load(sys.stdin).get("tests", [])
except ValueError:
    tests = []
most = 1
for test in tests:
    if not any(os.path.realpath(part) == program for part in test.get("command") or []):
        continue
    for prop in test.get("properties", []):
        if prop.get("name") == "PROCESSORS":
            most = max(most, int(prop.get("value", 1)))
print(most)' "$program" 2>/dev/null || echo 1
}

failed=0
for program in "$@"; do
  at_once=$AT_ONCE
  if [ -z "$AT_ONCE_SET" ]; then
    processors=$(processors_of "$program")
    at_once=$(( AT_ONCE / ${processors:-1} ))
    [ "$at_once" -ge 1 ] || at_once=1
  fi
  started=$SECONDS
  load_before=$(load)
  result=$(seq 1 "$RUNS" | xargs -P "$at_once" -I{} bash -c 'one "$0" {}' "$program")
  count=$(printf '%s' "$result" | grep -c . || true)
  echo "$(basename "$program"): $count of $RUNS runs failed ($at_once at once on cores $CPUS," \
    "$((SECONDS - started)) s, load $load_before before, $(load) after)"
  [ -n "$result" ] && printf '%s\n' "$result"
  failed=$((failed + count))
done
echo "output of the failed runs: $OUT"
[ $failed -eq 0 ]
