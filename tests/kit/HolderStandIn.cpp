/*
 * Answers each query with the unchanged list from its constructor; the orders passed in have no
 * effect.
 */
#include "HolderStandIn.h"

#include "WorkingCopies.h"

namespace kvtest {

HolderStandIn::HolderStandIn(QStringList names)
    : held(std::move(names))
{
    workingcopies::addHolder(this);
}

QStringList HolderStandIn::workingCopiesInUse(const QStringList& /*ordersDone*/) const
{
    return held;
}

} // namespace kvtest
