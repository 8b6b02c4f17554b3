// An editor as the record of working copies sees it (WorkingCopies.h), as
// the photo book and the gift design are to it: it shows pictures and
// answers which working copies it uses, for as long as it lives.
#pragma once

#include <QObject>
#include <QStringList>

namespace kvtest {

class HolderStandIn : public QObject
{
    Q_OBJECT
public:
    // Registers itself as a holder of names.
    explicit HolderStandIn(QStringList names);
    Q_INVOKABLE QStringList workingCopiesInUse(const QStringList& ordersDone) const;

private:
    QStringList held;
};

} // namespace kvtest
