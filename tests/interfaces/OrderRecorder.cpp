/*
 * Turns each call into one line of text, such as "GetSelection(a.jpg, b.png)", and appends it to
 * the list that a test reads through the calls property. Pointer arguments are first reduced to a
 * name, a fixed word or a list of keys, so that entries compare as plain strings. Beyond the list
 * only the item count is kept: GetSelection raises it and DeleteAll resets it. Queries are
 * recorded too, so getItemCount and getObject each add an entry.
 */
#include "OrderRecorder.h"

#include <QMimeData>
#include <QUrl>

namespace {

QString describeWidget(const QWidget* w)
{
    if (!w)
        return QStringLiteral("null");
    return w->objectName().isEmpty() ? QStringLiteral("unnamed") : w->objectName();
}

QString describePreis(const PreisInterface* p)
{
    return p ? QStringLiteral("preis") : QStringLiteral("null");
}

// The debug map by its keys, so that the test sees which map arrived.
QString describeMap(const QMap<QString, QVariant>* map)
{
    if (!map)
        return QStringLiteral("null");
    // QMap hands out its keys in sorted order, so the text does not depend on the order of
    // insertion. An empty map gives "{}", which stays distinct from "null".
    return QLatin1Char('{') + map->keys().join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

OrderRecorder::OrderRecorder(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OrderRecorder"));
}

void OrderRecorder::record(const QString& name, const QStringList& args)
{
    // Empty arguments keep their place between the commas, and a call without arguments ends in
    // "()".
    m_calls.append(name + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

void OrderRecorder::initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                               QString subGroup, QMap<QString, QVariant>* debugMap)
{
    record(QStringLiteral("initialize"),
           {describeWidget(parent), describePreis(preis), warengruppe, subGroup,
            describeMap(debugMap)});
}

void OrderRecorder::reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                                 QString aid, QString subGroup, QMap<QString, QVariant>* debugMap)
{
    record(QStringLiteral("reinitialize"),
           {describeWidget(parent), describePreis(preis), warengruppe, aid, subGroup,
            describeMap(debugMap)});
}

void OrderRecorder::CancelThumbThread()
{
    record(QStringLiteral("CancelThumbThread"));
}

QWidget* OrderRecorder::GetWidget()
{
    record(QStringLiteral("GetWidget"));
    return this;
}

QObject* OrderRecorder::getObject()
{
    record(QStringLiteral("getObject"));
    return this;
}

void OrderRecorder::DeleteAll()
{
    record(QStringLiteral("DeleteAll"));
    m_itemCount = 0;
}

int OrderRecorder::getItemCount()
{
    record(QStringLiteral("getItemCount"));
    return m_itemCount;
}

void OrderRecorder::SetSubGroup(QString subGroup)
{
    record(QStringLiteral("SetSubGroup"), {subGroup});
}

void OrderRecorder::GetSelection(QMimeData* mimeData)
{
    // A null selection leaves the item count as it was.
    if (!mimeData) {
        record(QStringLiteral("GetSelection"), {QStringLiteral("null")});
        return;
    }
    QStringList names;
    for (const QUrl& url : mimeData->urls())
        names.append(url.fileName());
    // The count adds up over calls: two pictures and then one give 3.
    m_itemCount += names.size();
    record(QStringLiteral("GetSelection"), names);
}

void OrderRecorder::SafeToFile(QString filename)
{
    record(QStringLiteral("SafeToFile"), {filename});
}

void OrderRecorder::LoadFromFile(QString filename)
{
    record(QStringLiteral("LoadFromFile"), {filename});
}

void OrderRecorder::OrdersSent(QStringList orderFiles)
{
    record(QStringLiteral("OrdersSent"), orderFiles);
}
