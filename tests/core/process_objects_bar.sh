#!/usr/bin/env bash
# The process-wide objects are reached in one typed place
# (shared/process/ProcessObjects): no source of the product reads a raw
# address back from a property (a reinterpret_cast or quintptr round trip),
# and the working copies' record reaches the editors through their C++
# interface (WorkingCopyHolder), never by a method's name in a string.
# Usage: process_objects_bar.sh <source folder>. Before it looks at the
# product, it checks that it finds each kind of line planted in a sample.
set -u

# Extended regular expressions of the lines refused.
patterns=(
  'value<quintptr>'
  'fromValue(<quintptr>)?\( *(quintptr|reinterpret_cast)'
  'reinterpret_cast<[^>]*>\(.*property\('
  '(setProperty|property)\(.*reinterpret_cast'
  '(invokeMethod|indexOfMethod|indexOfSlot|indexOfSignal)\(.*workingCopies'
  '"workingCopies'
  '(SIGNAL|SLOT)\( *workingCopies'
)
# The one typed place.
allowed='shared/process/ProcessObjects.cpp'

# Prints the refused lines under the folders named, as file:line:text.
scan() {
  local root=$1
  shift
  local pattern
  for pattern in "${patterns[@]}"; do
    (cd "$root" && grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' -e "$pattern" "$@" 2>/dev/null) \
      | grep -vF "$allowed:"
  done | sort -u
}

source_dir=${1:?source folder}

# The check itself: one planted line of each kind is found.
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/shared/core" "$sample/plugins/x" "$sample/shared/process"
cat >"$sample/shared/core/Planted.cpp" <<'CPP'
    const quintptr address = app ? app->property(kStoreProperty).value<quintptr>() : 0;
    app->setProperty(kStoreProperty, QVariant::fromValue(quintptr(store)));
    keeper->setProperty(kStateProperty, QVariant::fromValue(reinterpret_cast<quintptr>(state)));
    return reinterpret_cast<Store*>(app->property(kStoreProperty).toULongLong());
    app->setProperty("x", qulonglong(reinterpret_cast<quintptr>(store)));
CPP
cat >"$sample/plugins/x/Planted.h" <<'CPP'
    QMetaObject::invokeMethod(holder, "workingCopiesInUse", Qt::DirectConnection);
    const int index = holder->metaObject()->indexOfMethod("workingCopiesUsedOf(QStringList)");
    QMetaObject::invokeMethod(holder,
                              "workingCopiesInUse");
    connect(a, SIGNAL(changed()), b, SLOT(workingCopiesChanged()));
CPP
cat >"$sample/shared/process/ProcessObjects.cpp" <<'CPP'
    return reinterpret_cast<ProcessObjects*>(app->property(kObjectsProperty).value<quintptr>());
CPP
found=$(scan "$sample" shared plugins)
expected=(
  'shared/core/Planted.cpp:1:' 'shared/core/Planted.cpp:2:' 'shared/core/Planted.cpp:3:'
  'shared/core/Planted.cpp:4:' 'shared/core/Planted.cpp:5:'
  'plugins/x/Planted.h:1:' 'plugins/x/Planted.h:2:' 'plugins/x/Planted.h:4:' 'plugins/x/Planted.h:5:'
)
failed=0
for line in "${expected[@]}"; do
  if ! grep -qF "$line" <<<"$found"; then
    echo "The check misses the planted line $line"
    failed=1
  fi
done
if grep -q 'shared/process/ProcessObjects.cpp' <<<"$found"; then
  echo "The check refuses the one typed place:"
  echo "$found"
  failed=1
fi
[ "$failed" = 0 ] || exit 2

found=$(scan "$source_dir" shared app plugins standins)
if [ -n "$found" ]; then
  echo "Process-wide objects are to be reached through ProcessObjects, the working copies' holders"
  echo "through WorkingCopyHolder; these lines do otherwise:"
  echo "$found"
  exit 1
fi
echo "No raw address read back from a property, no working-copy method named in a string."
