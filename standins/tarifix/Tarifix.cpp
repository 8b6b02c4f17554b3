/*
 * Reads the catalogue once in the constructor and answers article and group queries from memory.
 * parseCatalogue fills the articles and groups; the constructor then notes each article's position
 * by number and the positions of those with a promotion end. m_articles stays as read, and the
 * price charged now is worked out apart from it: GetArtikel does so per call, GetArtikelListe
 * keeps a finished list until the set of running promotions changes. The mutex guards only that
 * kept list and its flags.
 */
#include "Tarifix.h"
#include "SettingsAccess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>
#include <QtGlobal>

#include <type_traits>
#include <utility>

#include "Promotion.h"

namespace {

// Some builds of the article record carry the number of an additional
// article (charged once per cart entry); fill it only where it exists.
template <typename T, typename = void>
struct HasZusatzartikel : std::false_type
{
};
// Chosen when the expression on the member compiles; otherwise void_t drops this version and the
// false one above stays.
template <typename T>
struct HasZusatzartikel<T, std::void_t<decltype(std::declval<T&>().Zusatzartikel)>>
    : std::true_type
{
};

template <typename T>
void setZusatzartikel([[maybe_unused]] T& article, [[maybe_unused]] const QString& number)
{
    // The untaken branch is discarded without being compiled for T, which works only inside a
    // template; a plain if would not compile for a record without the member.
    if constexpr (HasZusatzartikel<T>::value)
        article.Zusatzartikel = number;
}

QStringList toStringList(const QJsonValue& value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    // Other values are passed over: ["a", 3, "b"] gives a and b, and a value that is no array
    // gives an empty list.
    for (const QJsonValue& v : array)
        if (v.isString())
            list << v.toString();
    return list;
}

// Missing, blank or malformed text all give an invalid date, which the constructor takes as no
// promotion end.
QDateTime toDateTime(const QJsonValue& value)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODate);
}

// No key is required: a missing one or one of the wrong type becomes 0, an empty text or list, or
// an invalid date. The whole-number fields also turn a fraction such as 2.5 into 0.
ArtikelStruct toArticle(const QJsonObject& o)
{
    ArtikelStruct a;
    a.Zusatz1 = o.value(QStringLiteral("Zusatz1")).toInt();
    a.ArtNr = o.value(QStringLiteral("ArtNr")).toString();
    a.Preis = o.value(QStringLiteral("Preis")).toDouble();
    a.PreisNetto = o.value(QStringLiteral("PreisNetto")).toDouble();
    a.Bezeichnung = o.value(QStringLiteral("Bezeichnung")).toString();
    a.Kurzbezeichnung = o.value(QStringLiteral("Kurzbezeichnung")).toString();
    a.Breite = o.value(QStringLiteral("Breite")).toInt();
    a.Hoehe = o.value(QStringLiteral("Hoehe")).toInt();
    a.Aufloesung = o.value(QStringLiteral("Aufloesung")).toInt();
    a.Oberflaechen = toStringList(o.value(QStringLiteral("Oberflaechen")));
    a.Flags = toStringList(o.value(QStringLiteral("Flags")));
    a.BeschnittBreite = o.value(QStringLiteral("BeschnittBreite")).toDouble();
    a.BeschnittLaenge = o.value(QStringLiteral("BeschnittLaenge")).toDouble();
    a.Warengruppe = o.value(QStringLiteral("Warengruppe")).toString();
    a.Zusatz2 = o.value(QStringLiteral("Zusatz2")).toInt();
    a.WGNummer = o.value(QStringLiteral("WGNummer")).toString();
    a.WGName = o.value(QStringLiteral("WGName")).toString();
    setZusatzartikel(a, o.value(QStringLiteral("Zusatzartikel")).toString());
    a.ZuschlagArtNr = o.value(QStringLiteral("ZuschlagArtNr")).toString();
    a.AktionVon = toDateTime(o.value(QStringLiteral("AktionVon")));
    a.AktionBis = toDateTime(o.value(QStringLiteral("AktionBis")));
    a.AktionPreis = o.value(QStringLiteral("AktionPreis")).toDouble();
    a.AktionPreisNetto = o.value(QStringLiteral("AktionPreisNetto")).toDouble();
    a.ZusatzWert1 = o.value(QStringLiteral("ZusatzWert1")).toDouble();
    a.ZusatzWert2 = o.value(QStringLiteral("ZusatzWert2")).toDouble();
    a.MwSt = o.value(QStringLiteral("MwSt")).toDouble();
    a.ZusatzWert3 = o.value(QStringLiteral("ZusatzWert3")).toDouble();
    const QJsonArray steps = o.value(QStringLiteral("Staffelpreise")).toArray();
    for (const QJsonValue& v : steps) {
        const QJsonObject s = v.toObject();
        Staffelpreis step;
        step.ab = s.value(QStringLiteral("ab")).toInt();
        step.preis = s.value(QStringLiteral("preis")).toDouble();
        step.preisNetto = s.value(QStringLiteral("preisNetto")).toDouble();
        a.Staffelpreise << step;
    }
    return a;
}

} // namespace

Tarifix::Tarifix(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("tarifix"));
    QFile file(QStringLiteral(":/tarifix/catalogue.json"));
    QString error;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else if (!parseCatalogue(file.readAll(), &m_articles, &m_groups, &error))
        m_articles.clear();
    if (!error.isEmpty())
        qWarning("tarifix: catalogue not readable: %s", qUtf8Printable(error));
    // Both lookups store positions in m_articles, so the list must not be reordered or changed in
    // length afterwards. After a failed read it is empty and the loop does nothing.
    for (int i = 0; i < m_articles.size(); ++i) {
        m_index.insert(m_articles.at(i).ArtNr, i);
        if (m_articles.at(i).AktionBis.isValid())
            m_promoted.append(i);
    }
}

bool Tarifix::parseCatalogue(const QByteArray& json, QList<ArtikelStruct>* articles,
                             QHash<QString, QString>* groups, QString* error)
{
    articles->clear();
    groups->clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                         ? parseError.errorString()
                         : QStringLiteral("no JSON object");
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonValue list = root.value(QStringLiteral("Artikel"));
    if (!list.isArray()) {
        if (error)
            *error = QStringLiteral("no article list");
        return false;
    }
    // Groups are optional, unlike the article list: without them the hash is simply empty.
    const QJsonObject groupObject = root.value(QStringLiteral("Warengruppen")).toObject();
    for (auto it = groupObject.begin(); it != groupObject.end(); ++it)
        groups->insert(it.key(), it.value().toString());

    QSet<QString> seen;
    const QJsonArray array = list.toArray();
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            continue;
        const ArtikelStruct a = toArticle(v.toObject());
        // The first article of a number wins, so each number has one position in m_index.
        if (a.ArtNr.isEmpty() || seen.contains(a.ArtNr))
            continue;
        seen.insert(a.ArtNr);
        articles->append(a);
    }
    return true;
}

QList<ArtikelStruct> Tarifix::GetArtikelListe()
{
    // One reading of the clock serves both the test and the prices, so they cannot disagree at the
    // edge of a promotion.
    const QDateTime now = PriceClock::now();
    QList<bool> running;
    running.reserve(m_promoted.size());
    // The flags go side by side with m_promoted: with positions 2 and 7 there, true and false mean
    // that only the article at position 2 is priced anew.
    for (int i : qAsConst(m_promoted))
        running.append(promotionRunning(m_articles.at(i), now));
    // The list is made anew only when a promotion began or ended, so that
    // the callers' copies share one list.
    QMutexLocker lock(&m_chargedMutex);
    // m_chargedMade is needed for the first call: without promotions both flag lists are empty and
    // equal, and the unfilled m_charged would be handed out.
    if (!m_chargedMade || running != m_chargedRunning) {
        // Starting from the catalogue each time gives articles whose promotion has ended their
        // normal record back.
        m_charged = m_articles;
        for (int k = 0; k < m_promoted.size(); ++k) {
            if (running.at(k))
                m_charged[m_promoted.at(k)] = chargedAt(m_articles.at(m_promoted.at(k)), now);
        }
        m_chargedRunning = running;
        m_chargedMade = true;
    }
    return m_charged;
}

ArtikelStruct Tarifix::GetArtikel(QString artNr)
{
    const auto it = m_index.constFind(artNr);
    // An unknown number gives a default record, not an error.
    if (it == m_index.constEnd())
        return ArtikelStruct();
    return chargedAt(m_articles.at(it.value()));
}

QString Tarifix::GetWarengruppe(QString wgNummer)
{
    return m_groups.value(wgNummer);
}

void Tarifix::SetUserdata(QString user, QString password, QString token)
{
    // A real price server would switch to the customer's price group here;
    // the sample catalogue has one price group, so the call is only kept.
    m_lastUserdata = QStringList{user, password, token};
    ++m_userdataCalls;
}

bool Tarifix::GetNetto()
{
    // Read at each call, so a changed setting counts from the next call on; without the key the
    // answer is false.
    kvsettings::Settings settings;
    return settings.value(QStringLiteral("Userdata/netto"), false).toBool();
}
