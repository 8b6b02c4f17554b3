// Which working copies in "Images" the open editors use now, for the whole
// program. The editors (print page, photo book, gift design, cover picture)
// and the cart run in one process but in separate deliverables, each with
// its own copy of this library; the record lives on the application object,
// so every copy finds the same one.
//
// An editor registers itself once as a holder; it answers the invokable
// method "workingCopiesInUse" (a QStringList argument: the order files,
// by name in "Orders", that were just sent and are done with; returning
// QStringList: the file names in "Images" that it shows or is about to
// show, nothing for an order of its own among those sent) whenever asked.
// A holder leaves the record when it is destroyed. Whoever removes working
// copies asks first and leaves every name in use. GUI thread only.
#pragma once

#include <QSet>
#include <QString>

class QObject;

namespace workingcopies {

// Registers holder (again: no change).
void addHolder(QObject* holder);
// The file names every registered holder uses now, ordersDone sent.
QSet<QString> inUse(const QStringList& ordersDone = QStringList());

} // namespace workingcopies
