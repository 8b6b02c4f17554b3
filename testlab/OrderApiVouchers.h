// The voucher action "kv5gutschein" of the lab's order server. Vouchers are
// records as the server sends them under "gutschein" ("code", "valid",
// "desc", "ablauf", "restwert", "typ" "euro" / "anzahl" / "prozent" /
// "artikel", "artnr", "mindestbw", "vkfrei", "teilbar", "status", "value"),
// provisioned by a test or by the scenario's list "vouchers". A request
// names the code in "data" "code" and must log in like every other action;
// a known code (compared exactly) is answered with its record, an unknown
// one with a reply without "gutschein".
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class OrderApiLab;

class OrderApiVouchers
{
public:
    // Installs the action on api; the records stay with the action as long
    // as api lives, whether or not this object does.
    explicit OrderApiVouchers(OrderApiLab& api);

    // Adds or replaces the voucher of record's "code"; absent keys get the
    // record of a valid, divisible money voucher of 0 euros without minimum
    // value, expiry or articles.
    void addVoucher(const QVariantMap& record);
    // The stored record (with its defaults) of a code; empty when unknown.
    QVariantMap voucher(const QString& code) const;

    // The scenario's "vouchers": a list of voucher records.
    bool loadScenario(const QJsonObject& scenario, QString* error = nullptr);

    struct Records;

private:
    std::shared_ptr<Records> d;
};
