/*
 * Takes a customer's order through two requests: the first stores the document and opens the order
 * for uploads, the second compares the files it names with those the upload lab holds and confirms
 * it. Both keep their state in the order list of the OrderApiLab, found by the login's e-mail and
 * the order id. While an order is confirmed, neither request changes it. The upload lab is
 * optional, and an order can be created without it.
 */
#include "OrderSubmissionLab.h"

#include "OrderApiLab.h"
#include "UploadLab.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace {

QVariantMap refusal(const QString& errors)
{
    return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("errors"), errors}};
}

// Walks maps and lists depth first and appends to names; seen drops repeats while names keeps the
// order. A QMap iterates by key, so within one map the names follow the sorted keys, within a list
// the element order.
void collectNames(const QVariant& value, QStringList& names, QSet<QString>& seen)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // The value is taken as text and not searched further; an empty name is skipped, so it
            // cannot later count as a missing file.
            if (it.key() == QLatin1String("intFileName")) {
                const QString name = it.value().toString();
                if (!name.isEmpty() && !seen.contains(name)) {
                    seen.insert(name);
                    names.append(name);
                }
            } else {
                collectNames(it.value(), names, seen);
            }
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList())
            collectNames(element, names, seen);
    }
}

// Uploads of the customer go to this order from now on.
void openForUploads(OrderApiLab& api, const QString& email, const QString& aid)
{
    if (UploadLab* uploads = UploadLab::forOrderApi(&api))
        uploads->setOpenOrder(email, aid);
}

QVariantMap newOrder(OrderApiLab& api, const OrderApiLab::Call& call)
{
    const QString aid = call.body.value(QStringLiteral("Unique")).toString();
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(aid).hasMatch())
        return refusal(QStringLiteral("Auftragsnummer fehlt"));
    const QVariant data = call.body.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return refusal(QStringLiteral("Auftragsdaten fehlen"));
    const QVariantMap document = data.toMap();

    // Looked up under the login's e-mail, so the same id of another customer is a different order.
    const QVariantMap existing = orderlab::order(api, call.email, aid);
    if (!existing.isEmpty()) {
        // A confirmed order is refused before anything is written, so its document stays the one
        // its files were checked against.
        if (existing.value(QStringLiteral("status")).toInt() != orderlab::kStatusOpen)
            return refusal(QStringLiteral("Auftrag bereits abgeschlossen"));
        // The same order sent again (after a new login) replaces its document.
        api.updateOrder(call.email, aid,
                        {{QStringLiteral("dokument"), document},
                         {QStringLiteral("created"), existing.value(QStringLiteral("created")).toInt() + 1},
                         {QStringLiteral("lastchange"), QDateTime::currentSecsSinceEpoch()}});
        openForUploads(api, call.email, aid);
        return QVariantMap{{QStringLiteral("success"), true}};
    }
    api.addOrder(call.email, {{QStringLiteral("AID"), aid},
                              {QStringLiteral("status"), orderlab::kStatusOpen},
                              {QStringLiteral("zahlweise"), document.value(QStringLiteral("paymenttyp")).toString()},
                              {QStringLiteral("datum"), call.body.value(QStringLiteral("Date")).toLongLong()},
                              {QStringLiteral("lastchange"), QDateTime::currentSecsSinceEpoch()},
                              {QStringLiteral("preis"), document.value(QStringLiteral("summe")).toDouble()},
                              {QStringLiteral("bilder"), orderlab::namedFiles(document).size()},
                              {QStringLiteral("testmode"), call.body.value(QStringLiteral("testmode")).toBool()},
                              {QStringLiteral("dokument"), document},
                              {QStringLiteral("created"), 1},
                              {QStringLiteral("confirmed"), 0}});
    openForUploads(api, call.email, aid);
    return QVariantMap{{QStringLiteral("success"), true}};
}

// Checks first and writes last: if the document names a.jpg and b.jpg and only a.jpg is stored,
// the reply has "status" false and "missing" with b.jpg, and the order stays open for another try.
QVariantMap finishUpload(OrderApiLab& api, const OrderApiLab::Call& call)
{
    const QString aid = call.body.value(QStringLiteral("Unique")).toString();
    const QVariantMap order = orderlab::order(api, call.email, aid);
    // An unknown or already confirmed order gets no "missing" list, which sets this refusal apart
    // from an incomplete transfer.
    if (order.isEmpty() || order.value(QStringLiteral("status")).toInt() != orderlab::kStatusOpen)
        return QVariantMap{{QStringLiteral("status"), false}};
    UploadLab* uploads = UploadLab::forOrderApi(&api);
    // Without an upload lab nothing counts as stored, so only a document that names no file can be
    // confirmed.
    const QStringList storedList = uploads ? uploads->files(aid) : QStringList();
    const QSet<QString> stored(storedList.cbegin(), storedList.cend());
    QStringList missing;
    for (const QString& name : orderlab::namedFiles(order.value(QStringLiteral("dokument")).toMap())) {
        if (!stored.contains(name))
            missing.append(name);
    }
    if (!missing.isEmpty())
        return QVariantMap{{QStringLiteral("status"), false}, {QStringLiteral("missing"), missing}};
    api.updateOrder(call.email, aid,
                    {{QStringLiteral("status"), orderlab::kStatusConfirmed},
                     {QStringLiteral("confirmed"), order.value(QStringLiteral("confirmed")).toInt() + 1},
                     {QStringLiteral("zahlung"), call.body.value(QStringLiteral("data")).toMap()},
                     {QStringLiteral("lastchange"), QDateTime::currentSecsSinceEpoch()}});
    // The customer may have started another order meanwhile; uploads for that one must stay open.
    if (uploads && uploads->openOrder(call.email) == aid)
        uploads->closeOrder(call.email);
    return QVariantMap{{QStringLiteral("status"), true}};
}

} // namespace

void installOrderSubmission(OrderApiLab& api)
{
    api.setActionHandler(QStringLiteral("kv5auftragneu"), newOrder);
    api.setActionHandler(QStringLiteral("kv5finishUpload"), finishUpload);
}

namespace orderlab {

QStringList namedFiles(const QVariantMap& document)
{
    QStringList names;
    QSet<QString> seen;
    collectNames(document, names, seen);
    return names;
}

QString openOrder(const OrderApiLab& api, const QString& email)
{
    // One local list, because both reverse iterators must belong to the same container.
    const QList<QVariantMap> orders = api.orders(email);
    for (auto it = orders.crbegin(); it != orders.crend(); ++it) {
        // Orders without a document are passed over, since a missing or zero status alone would
        // look open.
        if (it->contains(QStringLiteral("dokument")) && it->value(QStringLiteral("status")).toInt() == kStatusOpen)
            return it->value(QStringLiteral("AID")).toString();
    }
    return QString();
}

QVariantMap order(const OrderApiLab& api, const QString& email, const QString& aid)
{
    for (const QVariantMap& o : api.orders(email)) {
        if (o.value(QStringLiteral("AID")).toString() == aid)
            return o;
    }
    return QVariantMap();
}

} // namespace orderlab
