#!/usr/bin/env bash
# kv_test_part.sh <Qt Test program> <part> [<name>=<regex>]...
#
# Runs one part of a Qt Test program that ctest runs as several tests side
# by side (kv_add_test's PARTS, tests/CMakeLists.txt). The program lists
# its test functions and data rows (-datatags); each one, written
# "function:row" (or "function" for a function without rows), belongs to
# the first part whose extended regular expression matches it, and to the
# part "rest" when none does. So the parts together run every row exactly
# once, rows added later included, and none twice.
#
# A named part that no longer matches anything fails: its rows were renamed
# and would run in "rest" unnoticed.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <Qt Test program> <part> [<name>=<regex>]..." >&2
  exit 2
fi
program=$1
part=$2
shift 2
names=()
patterns=()
for spec in "$@"; do
  names+=("${spec%%=*}")
  patterns+=("${spec#*=}")
done

# Lines "<class> <function>" or "<class> <function> <row>".
if ! listing=$("$program" -datatags); then
  echo "$program -datatags failed" >&2
  exit 1
fi
mapfile -t lines <<<"$listing"

# The part of an entry, into $owner.
find_owner() {
  local i
  owner=rest
  for i in "${!patterns[@]}"; do
    if [[ $1 =~ ${patterns[i]} ]]; then
      owner=${names[i]}
      return
    fi
  done
}

declare -A rows_of   # rows of each function
declare -A mine_of   # rows of each function in this part
functions=()         # in the program's order
selected=()          # "function:row" (or "function") entries of this part
for line in "${lines[@]}"; do
  [ -n "$line" ] || continue
  rest=${line#* }
  function=${rest%% *}
  row=""
  [ "$rest" = "$function" ] || row=${rest#* }
  if [ "$row" = "__global__" ] || [[ $row == "__global__ "* ]]; then
    echo "$program: global data rows (initTestCase_data) cannot be split into parts" >&2
    exit 1
  fi
  entry=$function
  [ -z "$row" ] || entry="$function:$row"
  if [ -z "${rows_of[$function]+set}" ]; then
    functions+=("$function")
    rows_of[$function]=0
    mine_of[$function]=0
  fi
  rows_of[$function]=$((rows_of[$function] + 1))
  find_owner "$entry"
  if [ "$owner" = "$part" ]; then
    mine_of[$function]=$((mine_of[$function] + 1))
    selected+=("$entry")
  fi
done

if [ ${#selected[@]} -eq 0 ]; then
  # (Without arguments the program would run everything.)
  if [ "$part" = rest ]; then
    echo "Part \"rest\": the other parts hold every function and row." >&2
    exit 0
  fi
  echo "The part \"$part\" of $program holds no test function or row." >&2
  exit 1
fi

# A function whose rows all belong here is named alone, the others row by
# row ("function:row": Qt Test takes the row's name after the first colon).
arguments=()
for function in "${functions[@]}"; do
  if [ "${mine_of[$function]}" -eq 0 ]; then
    continue
  elif [ "${mine_of[$function]}" -eq "${rows_of[$function]}" ]; then
    arguments+=("$function")
  else
    for entry in "${selected[@]}"; do
      [[ $entry != "$function:"* ]] || arguments+=("$entry")
    done
  fi
done
echo "Part \"$part\": ${#selected[@]} of ${#lines[@]} functions and rows" >&2
exec "$program" "${arguments[@]}"
