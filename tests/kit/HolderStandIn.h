// An editor as the record of working copies sees it (WorkingCopyHolder.h),
// as the photo book and the gift design are to it: it shows pictures and
// answers which working copies it uses, for as long as it lives.
#pragma once

#include <QObject>
#include <QStringList>

#include "WorkingCopyHolder.h"

namespace kvtest {

class HolderStandIn : public QObject, public WorkingCopyHolder
{
    Q_OBJECT
    Q_INTERFACES(WorkingCopyHolder)
public:
    // Registers itself as a holder of names.
    explicit HolderStandIn(QStringList names);
    QStringList workingCopiesInUse(const QStringList& ordersDone) const override;

private:
    QStringList held;
};

} // namespace kvtest
