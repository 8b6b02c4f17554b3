// The call log that every recording plugin keeps: one entry per call of an
// interface operation, the operation's name first, then its arguments.
// Tests read it through the root object's property "calls" and empty it with
// the invokable clearCalls().
#pragma once

#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class CallLog
{
public:
    void add(const QString& name, const QVariantList& args = {})
    {
        QVariantList entry{name};
        entry.append(args);
        entries.append(QVariant(entry));
    }
    QVariantList all() const { return entries; }
    void clear() { entries.clear(); }

    // What a receiver of picture selections can read during the call: the
    // formats and the bytes of the item data.
    static QVariant describe(const QMimeData* mime)
    {
        if (!mime)
            return QVariant();
        QVariantMap map;
        map.insert(QStringLiteral("formats"), mime->formats());
        map.insert(QStringLiteral("items"), mime->data(QStringLiteral("application/x-kvitemdata")));
        return map;
    }

private:
    QVariantList entries;
};
