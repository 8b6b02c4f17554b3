// Which working copies in "Images" are still wanted, for the whole program,
// and the removal of those nothing wants any more. The editors (print page,
// photo book, gift design, cover picture) and the cart run in one process
// but in separate deliverables, each with its own copy of this library; the
// record is kept among the process's objects (ProcessObjects.h), so every
// copy finds the same one.
//
// A working copy is wanted while something names it: an order file in
// "Orders" (the cart's orders, the order being transferred among them: its
// files stay there until its finish has removed its copies) or an open
// editor. An editor implements WorkingCopyHolder (WorkingCopyHolder.h) and
// registers itself once as a holder; it is asked whenever copies are
// removed and leaves the record when it is destroyed. Whoever removes
// working copies asks first and leaves every name in use.
// GUI thread only.
#pragma once

#include "WorkingCopyHolder.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <type_traits>

namespace workingcopies {

// Registers the holder object (again: no change); one that does not declare
// WorkingCopyHolder with Q_INTERFACES is refused and said in the log.
void addHolderObject(QObject* holder);
// Registers an editor that is a QObject and a WorkingCopyHolder.
template <typename Holder>
void addHolder(Holder* holder)
{
    static_assert(std::is_base_of_v<QObject, Holder> && std::is_base_of_v<WorkingCopyHolder, Holder>,
                  "a holder of working copies is a QObject that implements WorkingCopyHolder");
    addHolderObject(holder);
}
// The file names every registered holder uses now, ordersDone sent.
QSet<QString> inUse(const QStringList& ordersDone = QStringList());

// The file names in "Images" an order document names: the working copy of
// each of its lines (the line's hash and ".jpg") and a photo book's cover.
QSet<QString> namedBy(const QVariantMap& order);
// The same for the order file at path; *readable (when given) says whether
// the file could be read as an order document.
QSet<QString> namedByFile(const QString& path, bool* readable = nullptr);

// An editor let go of these working copies (file names in "Images"): a row
// removed, a page cleared or closed, a design saved with other pictures.
// At the next turn of the event loop each of them that nothing names then
// is removed; the releases until then are looked at together. Nothing is
// removed while an order file in "Orders" cannot be read.
void release(const QStringList& names);

// The start's sweep, before any editor opens: removes every file in
// "Images" that no order file in "Orders" and no holder names. Removes
// nothing when an order file cannot be read. Returns how many went.
int sweep();

// What the removals after releases have cost so far in this run: the names
// looked at and the order files read (an order file is read again only
// when it changed).
struct Cost
{
    qint64 namesLooked = 0;
    qint64 orderFilesRead = 0;
};
Cost cost();

} // namespace workingcopies
