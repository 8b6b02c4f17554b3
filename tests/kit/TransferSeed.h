// An unsettled order transfer as the cart leaves it when it begins one
// (TransferMarker::begin): the record, and the marker with the payment and
// the order files beside it; or with a record that the marker does not name.
// And the settings with the transfer record as a new start of the program
// finds them.
#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

class SettingsGuard;

namespace kvtest {

// Seeds the transfer id through TransferMarker::begin: the record with the
// order document (empty: a record without one, as an older program left
// it), the moment placed (seconds since the epoch, 0: not known) and the
// order files, then the marker. With recordOf another order id the record
// is then rewritten as that order's, settled: what an earlier order left,
// which speaks for nothing, so the marker's order has lost its record.
// False when something was not written.
bool seedTransfer(const QString& id, const QVariantMap& document = {}, const QMap<QString, QString>& files = {},
                  qint64 placedAt = 0, const QString& recordOf = QString());

// What the program's start does before anything reads the settings, as a
// new run of it: the guard of the run before goes, a new one restores what
// it finds lost, and what a settled transfer left goes. The new guard.
SettingsGuard* startSettingsAnew();

} // namespace kvtest
