// The online payments of the lab's order server: "kv5paypalcheck",
// "kv5paypal", "kv5stripe" and "kv5paypalstatus". A payment request records
// a payment under its reference ("ppref") and answers with the address of a
// payment page that the lab serves itself ("/pay/paypal", "/pay/stripe"); the
// page has buttons that approve or cancel the payment, so a person can pay in
// the demo lab. Tests set a reference's status and provider directly.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class OrderApiLab;
class TestLab;

class PaymentLab
{
public:
    struct Payment
    {
        QString ref;
        QString provider;                  // "paypal" or "stripe"
        QString status = QStringLiteral("pending");
        QVariantMap extra;                 // further keys of the status reply
        QVariantMap request;               // "data" of the payment request
    };

    // Adds the actions to api and the payment pages to lab; both stay until
    // this object is destroyed.
    PaymentLab(TestLab& lab, OrderApiLab& api);
    ~PaymentLab();
    PaymentLab(const PaymentLab&) = delete;
    PaymentLab& operator=(const PaymentLab&) = delete;

    // The payments of the demo lab, for the lab's whole life.
    static PaymentLab* install(TestLab& lab, OrderApiLab& api);

    // The status reply for ref: "ppstatus" = status, "ProductName" =
    // provider (kept when empty), and the extra keys. Unknown references are
    // added.
    void setStatus(const QString& ref, const QString& status, const QString& provider = QString(),
                   const QVariantMap& extra = QVariantMap());
    // What the page's buttons do: PayPal "approved" with an authorisation,
    // card "paid" with session and payment intent; "cancelled" for both.
    void approve(const QString& ref);
    void cancel(const QString& ref);

    bool hasPayment(const QString& ref) const;
    Payment payment(const QString& ref) const;
    QStringList references() const; // in the order of the requests

    // The reply of "kv5paypalcheck" for the order id "aid" (else {"pending": false}).
    void setOpenAuthorization(const QString& aid, const QVariantMap& reply);

    struct State;

private:
    TestLab& m_lab;
    int m_handlerId = 0;
    std::shared_ptr<State> d;
};

// Lab module entry used by installLabModules().
void installPaymentLab(TestLab& lab, OrderApiLab& api);
