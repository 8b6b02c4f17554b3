/*
 * Answers the voucher action from an in-memory map keyed by code. A record is completed with
 * defaults once, when it is added, so requests and voucher() hand out the stored map as it is. The
 * object and the installed handler share the map, and a voucher added later is therefore found by
 * the next request.
 */
#include "OrderApiVouchers.h"

#include "OrderApiLab.h"

#include <QJsonArray>
#include <QMap>

struct OrderApiVouchers::Records
{
    QMap<QString, QVariantMap> byCode;
};

namespace {

// The record is laid over the defaults, so its own values win and keys without a default, such as
// "code", are kept.
QVariantMap withDefaults(const QVariantMap& record)
{
    QVariantMap voucher{{QStringLiteral("valid"), true},      {QStringLiteral("desc"), QString()},
                        {QStringLiteral("ablauf"), 0},        {QStringLiteral("restwert"), 0.0},
                        {QStringLiteral("typ"), QStringLiteral("euro")},
                        {QStringLiteral("artnr"), QString()}, {QStringLiteral("mindestbw"), 0.0},
                        {QStringLiteral("vkfrei"), false},    {QStringLiteral("teilbar"), true},
                        {QStringLiteral("status"), 1}};
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        voucher.insert(it.key(), it.value());
    // Checked after the merge: a record with only "restwert" 25.0 gets "value" 25.0, one with
    // neither gets 0.0.
    if (!voucher.contains(QStringLiteral("value")))
        voucher.insert(QStringLiteral("value"), voucher.value(QStringLiteral("restwert")));
    return voucher;
}

} // namespace

OrderApiVouchers::OrderApiVouchers(OrderApiLab& api)
    : d(std::make_shared<Records>())
{
    // Captured by value and not through this, which may be gone when a request comes.
    const std::shared_ptr<Records> records = d;
    api.setActionHandler(QStringLiteral("kv5gutschein"), [records](OrderApiLab&, const OrderApiLab::Call& call) {
        const QString code = call.body.value(QStringLiteral("data")).toMap().value(QStringLiteral("code")).toString();
        if (!records->byCode.contains(code))
            return QVariantMap();
        return QVariantMap{{QStringLiteral("gutschein"), records->byCode.value(code)}};
    });
}

void OrderApiVouchers::addVoucher(const QVariantMap& record)
{
    const QVariantMap voucher = withDefaults(record);
    d->byCode.insert(voucher.value(QStringLiteral("code")).toString(), voucher);
}

QVariantMap OrderApiVouchers::voucher(const QString& code) const
{
    return d->byCode.value(code);
}

bool OrderApiVouchers::loadScenario(const QJsonObject& scenario, QString* error)
{
    // A missing list reads as empty and succeeds; at a bad entry the vouchers before it stay
    // added.
    for (const QJsonValue& v : scenario.value(QLatin1String("vouchers")).toArray()) {
        const QVariantMap record = v.toObject().toVariantMap();
        if (record.value(QStringLiteral("code")).toString().isEmpty()) {
            if (error)
                *error = QStringLiteral("voucher without \"code\"");
            return false;
        }
        addVoucher(record);
    }
    return true;
}
