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
set -uo pipefail
RUNS=100
AT_ONCE=8
CPUS=0,1
while getopts "n:j:c:" option; do
  case $option in
    n) RUNS=$OPTARG ;;
    j) AT_ONCE=$OPTARG ;;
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

failed=0
for program in "$@"; do
  started=$SECONDS
  load_before=$(load)
  result=$(seq 1 "$RUNS" | xargs -P "$AT_ONCE" -I{} bash -c 'one "$0" {}' "$program")
  count=$(printf '%s' "$result" | grep -c . || true)
  echo "$(basename "$program"): $count of $RUNS runs failed ($AT_ONCE at once on cores $CPUS," \
    "$((SECONDS - started)) s, load $load_before before, $(load) after)"
  [ -n "$result" ] && printf '%s\n' "$result"
  failed=$((failed + count))
done
echo "output of the failed runs: $OUT"
[ $failed -eq 0 ]
