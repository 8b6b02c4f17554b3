/*
 * Plays the payment provider for the lab: the start actions record a payment and return a page
 * address, the page or a test approves or cancels it, and the status action reports the result.
 * They meet in one shared State, looked up by the payment reference. The installed handlers hold
 * it weakly, so after the PaymentLab is destroyed the order API's actions answer with an error.
 * The TestLab must outlive the object, unless install() ties the two together.
 */
#include "PaymentLab.h"

#include "OrderApiLab.h"
#include "TestLab.h"

#include <QHash>
#include <QObject>
#include <QUrlQuery>
#include <QUuid>

struct PaymentLab::State
{
    QHash<QString, Payment> payments;
    QStringList order;
    QHash<QString, QVariantMap> openAuthorizations; // by "aid"

    // Returns the entry for ref, made with status "pending" on first use; order gets each
    // reference once. The result points into the hash, so finish with it before the next
    // insertion.
    Payment& add(const QString& ref)
    {
        if (!payments.contains(ref)) {
            order.append(ref);
            payments[ref].ref = ref;
        }
        return payments[ref];
    }
};

namespace {

// Id128 prints 32 hex digits without braces; the first 16 are kept, so "pi_" gives an id of 19
// characters.
QString shortId(const QString& prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(16).toUpper();
}

// Puts title and body into the page as markup; values from a request must be escaped by the
// caller.
QByteArray page(const QString& title, const QString& body)
{
    return (QStringLiteral("<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>") + title
            + QStringLiteral("</title><style>body{font-family:sans-serif;margin:3em;}button{font-size:1.2em;"
                             "margin:0.5em;padding:0.4em 1.2em;}</style></head><body><h1>")
            + title + QStringLiteral("</h1>") + body + QStringLiteral("</body></html>"))
        .toUtf8();
}

// The reference travels as a hidden field because a GET form replaces the query of its action
// address. One arg() call fills all three places in a single pass, so a "%1" inside ref stays as
// it is.
QString button(const QString& path, const QString& ref, const QString& text)
{
    return QStringLiteral("<form action=\"%1\" method=\"get\" style=\"display:inline\">"
                          "<input type=\"hidden\" name=\"ref\" value=\"%2\"><button type=\"submit\">%3</button></form>")
        .arg(path, ref.toHtmlEscaped(), text);
}

// What the page's buttons do to a payment.
void approvePayment(PaymentLab::Payment& payment)
{
    // Only "stripe" takes this branch; an empty or other provider is approved in the PayPal form
    // below.
    if (payment.provider == QLatin1String("stripe")) {
        payment.status = QStringLiteral("paid");
        payment.extra = {{QStringLiteral("session"), shortId(QStringLiteral("cs_"))},
                         {QStringLiteral("paymentintent"), shortId(QStringLiteral("pi_"))}};
        return;
    }
    // Built from the inside out: the id ends up at
    // paypal.transactions[0].related_resources[0].authorization.id in the status reply.
    const QVariantMap authorization{{QStringLiteral("id"), shortId(QStringLiteral("AUTH-"))},
                                    {QStringLiteral("links"), QVariantList()}};
    const QVariantMap related{{QStringLiteral("authorization"), authorization}};
    const QVariantMap transaction{{QStringLiteral("related_resources"), QVariantList{related}}};
    payment.status = QStringLiteral("approved");
    payment.extra = {{QStringLiteral("paymentID"), shortId(QStringLiteral("PAYID-"))},
                     {QStringLiteral("payerID"), shortId(QStringLiteral("PAYER-"))},
                     {QStringLiteral("ectoken"), shortId(QStringLiteral("EC-"))},
                     {QStringLiteral("paypal"), QVariantMap{{QStringLiteral("state"), QStringLiteral("approved")},
                                                            {QStringLiteral("transactions"), QVariantList{transaction}}}}};
}

// The answer of the order API's payment actions once the payment lab is
// gone, made where it is given: the handlers capture no map of their own
// (copies of one map in each of them, each freed with its handler, are more
// than GCC can follow: at -O2 it warned of a use after free).
QVariantMap paymentsGone()
{
    return {{QStringLiteral("errorcode"), 3}, {QStringLiteral("errortext"), QStringLiteral("Zahlungen nicht verfügbar")}};
}

void cancelPayment(PaymentLab::Payment& payment)
{
    payment.status = QStringLiteral("cancelled");
    // Ids from an earlier approval must not show up in the status reply of a cancelled payment.
    payment.extra.clear();
}

} // namespace

PaymentLab::PaymentLab(TestLab& lab, OrderApiLab& api)
    : m_lab(lab)
    , d(std::make_shared<State>())
{
    std::weak_ptr<State> weak = d;

    api.setActionHandler(QStringLiteral("kv5paypalcheck"), [weak](OrderApiLab&, const OrderApiLab::Call& call) {
        const auto state = weak.lock();
        if (!state)
            return paymentsGone();
        const QString aid = call.body.value(QStringLiteral("data")).toMap().value(QStringLiteral("aid")).toString();
        return state->openAuthorizations.value(aid, QVariantMap{{QStringLiteral("pending"), false}});
    });
    // Makes the handler for one provider; the two differ only in the provider name and the form of
    // the reply. Each return gives a QVariantMap, because the lambda's deduced return type must be
    // the same throughout.
    const auto start = [weak, &lab](const QString& provider) {
        return [weak, &lab, provider](OrderApiLab& server, const OrderApiLab::Call& call) {
            const auto state = weak.lock();
            if (!state)
                return paymentsGone();
            const QVariantMap data = call.body.value(QStringLiteral("data")).toMap();
            const QString ref = data.value(QStringLiteral("ppref")).toString();
            if (ref.isEmpty())
                return QVariantMap{{QStringLiteral("errorcode"), 8}, {QStringLiteral("errortext"), QStringLiteral("ppref fehlt")}};
            Payment& payment = state->add(ref);
            payment.provider = provider;
            payment.status = QStringLiteral("pending");
            payment.request = data;
            // The reference is encoded for the query, so "A&B" becomes "A%26B". One arg() call
            // fills both places; a second, chained call would take the "%26" for a place marker.
            const QString address =
                lab.url(QStringLiteral("/pay/%1?ref=%2")
                            .arg(provider, QString::fromUtf8(QUrl::toPercentEncoding(ref))));
            if (provider == QLatin1String("stripe"))
                return QVariantMap{{QStringLiteral("stripe_url"), address}};
            return QVariantMap{{QStringLiteral("token"), server.issueToken(call.email)},
                               {QStringLiteral("links"), QVariantMap{{QStringLiteral("approval_url"), address}}}};
        };
    };
    api.setActionHandler(QStringLiteral("kv5paypal"), start(QStringLiteral("paypal")));
    api.setActionHandler(QStringLiteral("kv5stripe"), start(QStringLiteral("stripe")));
    api.setActionHandler(QStringLiteral("kv5paypalstatus"), [weak](OrderApiLab&, const OrderApiLab::Call& call) {
        const auto state = weak.lock();
        if (!state)
            return paymentsGone();
        const QString ref = call.body.value(QStringLiteral("data")).toMap().value(QStringLiteral("ppref")).toString();
        // An unknown reference gets an empty "ppstatus" and is not added.
        if (!state->payments.contains(ref))
            return QVariantMap{{QStringLiteral("ppstatus"), QString()}};
        const Payment& payment = state->payments.value(ref);
        // The extra keys go in first, so status and provider win over equal keys among them.
        QVariantMap reply = payment.extra;
        reply.insert(QStringLiteral("ppstatus"), payment.status);
        reply.insert(QStringLiteral("ProductName"), payment.provider);
        return reply;
    });

    // The payment pages with their two buttons.
    m_handlerId = lab.addHandler([weak](const LabRequest& request, LabReply& reply) {
        const auto state = weak.lock();
        // False hands the request on to the next handler.
        if (!state || !request.path.startsWith(QLatin1String("/pay/")))
            return false;
        const QString ref = request.query.queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded);
        // Asked before operator[], which would add an entry for an unknown reference.
        if (!state->payments.contains(ref)) {
            reply = LabReply::bytes(page(QStringLiteral("Unbekannte Zahlung"),
                                         QStringLiteral("<p>Diese Zahlung ist nicht bekannt.</p>")),
                                    "text/html; charset=utf-8", 404);
            return true;
        }
        // A reference and not a copy, so that the buttons change the stored payment.
        Payment& payment = state->payments[ref];
        const bool stripe = payment.provider == QLatin1String("stripe");
        const QString title = stripe ? QStringLiteral("Kartenzahlung (Testlabor)") : QStringLiteral("PayPal (Testlabor)");
        // These two paths change the payment; another path under "/pay/" only shows it with its
        // buttons.
        if (request.path == QLatin1String("/pay/approve") || request.path == QLatin1String("/pay/cancel")) {
            const bool approve = request.path == QLatin1String("/pay/approve");
            if (approve)
                approvePayment(payment);
            else
                cancelPayment(payment);
            reply = LabReply::bytes(page(title, approve ? QStringLiteral("<p>Die Zahlung ist freigegeben.</p>")
                                                        : QStringLiteral("<p>Die Zahlung wurde abgebrochen.</p>")),
                                    "text/html; charset=utf-8");
            return true;
        }
        // Both values come from the request and go into markup, hence the escaping.
        const QString summe = payment.request.value(QStringLiteral("summe")).toString().toHtmlEscaped();
        const QString aid = payment.request.value(QStringLiteral("aid")).toString().toHtmlEscaped();
        reply = LabReply::bytes(
            page(title, QStringLiteral("<p>Auftrag %1, Betrag %2 EUR.</p><p>Bitte wählen Sie:</p>").arg(aid, summe)
                            + button(QStringLiteral("/pay/approve"), ref, QStringLiteral("Bezahlen"))
                            + button(QStringLiteral("/pay/cancel"), ref, QStringLiteral("Abbrechen"))
                            + QStringLiteral("<p>Danach kehren Sie zum Programm zurück.</p>")),
            "text/html; charset=utf-8");
        return true;
    });
}

// Only the page handler is removed; the order API's actions stay installed and from now on find
// the state gone.
PaymentLab::~PaymentLab()
{
    if (m_handlerId)
        m_lab.removeHandler(m_handlerId);
}

PaymentLab* PaymentLab::install(TestLab& lab, OrderApiLab& api)
{
    auto* payments = new PaymentLab(lab, api);
    // The signal comes from the QObject destructor, when the TestLab part is already gone; the
    // zeroed id keeps our destructor from calling removeHandler on it.
    QObject::connect(&lab, &QObject::destroyed, [payments]() {
        payments->m_handlerId = 0;
        delete payments;
    });
    return payments;
}

// Replaces status and extra as a whole and leaves the request alone; an added reference without a
// provider keeps an empty one.
void PaymentLab::setStatus(const QString& ref, const QString& status, const QString& provider, const QVariantMap& extra)
{
    Payment& payment = d->add(ref);
    payment.status = status;
    if (!provider.isEmpty())
        payment.provider = provider;
    payment.extra = extra;
}

void PaymentLab::approve(const QString& ref)
{
    approvePayment(d->add(ref));
}

void PaymentLab::cancel(const QString& ref)
{
    cancelPayment(d->add(ref));
}

bool PaymentLab::hasPayment(const QString& ref) const
{
    return d->payments.contains(ref);
}

// An unknown reference gives a default Payment, whose status is also "pending"; hasPayment tells
// the two apart.
PaymentLab::Payment PaymentLab::payment(const QString& ref) const
{
    return d->payments.value(ref);
}

QStringList PaymentLab::references() const
{
    return d->order;
}

void PaymentLab::setOpenAuthorization(const QString& aid, const QVariantMap& reply)
{
    d->openAuthorizations.insert(aid, reply);
}

void installPaymentLab(TestLab& lab, OrderApiLab& api)
{
    PaymentLab::install(lab, api);
}
