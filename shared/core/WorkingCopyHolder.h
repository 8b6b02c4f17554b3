// What an editor answers the record of the working copies (WorkingCopies.h)
// about the pictures it shows: the print page, the photo book, the gift
// design and the cover picture dialog implement it beside QObject, declare
// it with Q_INTERFACES(WorkingCopyHolder) and register themselves with
// workingcopies::addHolder(). The record finds it with qobject_cast by the
// id below, which holds across the copies of the library that the
// deliverables each carry.
//
// The order of the virtual functions is the layout of the table of virtual
// functions that every deliverable is built against and must never change;
// new operations go at the end.
#pragma once

#include <QSet>
#include <QStringList>
#include <QtPlugin>

class WorkingCopyHolder
{
public:
    virtual ~WorkingCopyHolder() = default;

    // The file names in "Images" that the editor shows or is about to
    // show. ordersDone: the order files (by name in "Orders") that were
    // just sent and are done with; of an order of the editor's own among
    // them only the lines added since the cart had it are still used (the
    // print page keeps them as its next order).
    virtual QStringList workingCopiesInUse(const QStringList& ordersDone) const = 0;

    // Of names, those the editor uses now. An editor of many pictures
    // answers it without a walk over all of them; by default the answer
    // is taken from workingCopiesInUse().
    virtual QStringList workingCopiesUsedOf(const QStringList& names) const
    {
        const QStringList all = workingCopiesInUse(QStringList());
        const QSet<QString> held(all.cbegin(), all.cend());
        QStringList used;
        for (const QString& name : names) {
            if (held.contains(name))
                used.append(name);
        }
        return used;
    }
};

#define WorkingCopyHolder_iid "org.haldrup.brisoma.kalvora.WorkingCopyHolder"
Q_DECLARE_INTERFACE(WorkingCopyHolder, WorkingCopyHolder_iid)
