// The price plugin stand-in: loading by file name and interface id, the
// sample catalogue's invariants and the operations of PreisInterface.
#include "BuildPaths.h"
#include "KvTest.h"
#include "SettingsAccess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

#include "PreisInterface.h"
#include "SamplePrices.h"
#include "UnitPrice.h"
#include "ZipInterface.h"

namespace {

// Compares two records field by field. Doubles are compared exactly, because both records should
// hold the same values and not values computed twice. A field added to ArtikelStruct must be added
// here, or a difference in it goes unnoticed.
bool sameArticle(const ArtikelStruct& a, const ArtikelStruct& b)
{
    // Equal sizes are checked first, so that the index into b's steps below stays in range.
    if (a.Staffelpreise.size() != b.Staffelpreise.size())
        return false;
    for (int i = 0; i < a.Staffelpreise.size(); ++i) {
        const Staffelpreis& x = a.Staffelpreise.at(i);
        const Staffelpreis& y = b.Staffelpreise.at(i);
        if (x.ab != y.ab || x.preis != y.preis || x.preisNetto != y.preisNetto)
            return false;
    }
    return a.Zusatz1 == b.Zusatz1 && a.ArtNr == b.ArtNr && a.Preis == b.Preis
        && a.PreisNetto == b.PreisNetto && a.Bezeichnung == b.Bezeichnung
        && a.Kurzbezeichnung == b.Kurzbezeichnung && a.Breite == b.Breite && a.Hoehe == b.Hoehe
        && a.Aufloesung == b.Aufloesung && a.Oberflaechen == b.Oberflaechen && a.Flags == b.Flags
        && a.BeschnittBreite == b.BeschnittBreite && a.BeschnittLaenge == b.BeschnittLaenge
        && a.Warengruppe == b.Warengruppe && a.Zusatz2 == b.Zusatz2 && a.WGNummer == b.WGNummer
        && a.WGName == b.WGName && a.ZuschlagArtNr == b.ZuschlagArtNr && a.AktionVon == b.AktionVon
        && a.AktionBis == b.AktionBis && a.AktionPreis == b.AktionPreis
        && a.AktionPreisNetto == b.AktionPreisNetto && a.ZusatzWert1 == b.ZusatzWert1
        && a.ZusatzWert2 == b.ZusatzWert2 && a.MwSt == b.MwSt && a.ZusatzWert3 == b.ZusatzWert3;
}

// True if net is gross without the tax, rounded to a cent: half a cent of rounding is allowed, and
// 1e-9 for floating point. For 0.29 at 19 % the exact net is 0.2437, which is 0.0037 from 0.24 and
// passes; 0.25 would be 0.0063 off and fail.
bool netMatches(double gross, double net, double vat)
{
    return std::fabs(gross / (1.0 + vat / 100.0) - net) <= 0.005 + 1e-9;
}

// The article rows of the catalogue file as written.
QJsonArray catalogueRows()
{
    // Read from the source tree and not through the plugin, so the tests can hold the plugin's
    // answers against the file. An unreadable or malformed file gives an empty array, which the
    // callers' own checks then fail on.
    QFile file(kvbuild::sourceDir() + QStringLiteral("/standins/tarifix/catalogue.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("Artikel")).toArray();
}

} // namespace

// initTestCase loads the plugin and keeps one copy of the article list. Some tests walk that copy
// and check rules for the whole catalogue; others call the interface again and compare the answers
// with the copy or with fixed values.
class TestTarifix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsByNameAndInterfaceId();
    void everyProductLineIsServed_data();
    void everyProductLineIsServed();
    void articleNumbersAreUniqueAndSafe();
    void groupNamesAgreeWithGetWarengruppe();
    void shippingArticles();
    void quantityStepsAscendAndNetPricesMatchVat();
    void vatRatesAndPromotions();
    void pricesAsCharged_data();
    void pricesAsCharged();
    void optionCodesAndOrientations();
    void referencedArticlesExist();
    void getArtikel_data();
    void getArtikel();
    void getWarengruppe_data();
    void getWarengruppe();
    void setUserdataIsRecorded();
    void nettoFollowsTheUserSetting();

private:
    QPluginLoader m_loader;
    // Kept beside the interface pointer because the recorded user data is read through QObject
    // properties, which PreisInterface does not offer.
    QObject* m_root = nullptr;
    PreisInterface* m_preis = nullptr;
    // Taken once, under the machine's own clock, so an article with a running promotion has its
    // promotion price here. Tests that move the clock must not compare prices with it.
    QList<ArtikelStruct> m_list;
};

void TestTarifix::initTestCase()
{
    m_loader.setFileName(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    m_root = m_loader.instance();
    QVERIFY2(m_root, qPrintable(m_loader.errorString()));
    m_preis = qobject_cast<PreisInterface*>(m_root);
    QVERIFY(m_preis);
    m_list = m_preis->GetArtikelListe();
    // Many tests loop over the list and would pass without checking anything if it were empty.
    QVERIFY(m_list.size() > 20);
}

void TestTarifix::loadsByNameAndInterfaceId()
{
    QCOMPARE(m_loader.metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.haldrup.brisoma.kalvora.PreisInterface"));
    QVERIFY(m_root->qt_metacast("org.haldrup.brisoma.kalvora.PreisInterface"));
    QVERIFY(!m_root->qt_metacast("org.haldrup.brisoma.kalvora.ZipInterface"));
    QVERIFY(!qobject_cast<ZipInterface*>(m_root));
    // One root object per plugin file, kept for the run.
    QPluginLoader second(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    // A second loader for the same file shares the loaded library, so it must return the very same
    // object and not a copy with a state of its own.
    QCOMPARE(second.instance(), m_root);
}

void TestTarifix::everyProductLineIsServed_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("printable"); // has articles with a print size
    QTest::newRow("BILD") << "BILD" << true;
    QTest::newRow("SET") << "SET" << true;
    QTest::newRow("WALL") << "WALL" << true;
    QTest::newRow("GIFT") << "GIFT" << true;
    QTest::newRow("BUCH") << "BUCH" << true;
    // The one line whose articles must all be without a print size.
    QTest::newRow("VERSAND") << "VERSAND" << false;
}

void TestTarifix::everyProductLineIsServed()
{
    QFETCH(QString, line);
    QFETCH(bool, printable);
    int sized = 0;
    int total = 0;
    for (const ArtikelStruct& a : m_list) {
        if (a.Warengruppe != line)
            continue;
        ++total;
        QVERIFY2(!a.Bezeichnung.isEmpty() && !a.Kurzbezeichnung.isEmpty(), qPrintable(a.ArtNr));
        QVERIFY2(a.Preis >= 0.0 && a.PreisNetto >= 0.0, qPrintable(a.ArtNr));
        QVERIFY2(!a.WGNummer.isEmpty() && !a.WGName.isEmpty(), qPrintable(a.ArtNr));
        // Entered if either side is set, while the check inside asks for both; an article with a
        // width but no height is thus reported and not skipped.
        if (a.Breite > 0 || a.Hoehe > 0) {
            ++sized;
            // Sized articles can be printed: both sides, a resolution and a surface.
            QVERIFY2(a.Breite > 0 && a.Hoehe > 0, qPrintable(a.ArtNr));
            QVERIFY2(a.Aufloesung >= 100, qPrintable(a.ArtNr));
            QVERIFY2(!a.Oberflaechen.isEmpty(), qPrintable(a.ArtNr));
        }
    }
    // Without this a line that has vanished from the catalogue would pass, as no article would
    // have been checked.
    QVERIFY(total > 0);
    // Works in both directions: a printable line needs at least one sized article, and VERSAND
    // must have none.
    QCOMPARE(sized > 0, printable);
}

void TestTarifix::articleNumbersAreUniqueAndSafe()
{
    // Allows numbers such as "BB15-3020" and rejects an empty one, blanks, umlauts and both kinds
    // of slash, so that a number can serve as a file name.
    const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    QSet<QString> seen;
    for (const ArtikelStruct& a : m_list) {
        QVERIFY2(safe.match(a.ArtNr).hasMatch(), qPrintable(a.ArtNr));
        // Both consist of allowed characters but name folders when used in a path, so the pattern
        // alone does not keep them out.
        QVERIFY2(a.ArtNr != QLatin1String(".") && a.ArtNr != QLatin1String(".."), qPrintable(a.ArtNr));
        QVERIFY2(!seen.contains(a.ArtNr), qPrintable(a.ArtNr));
        seen.insert(a.ArtNr);
    }
}

void TestTarifix::groupNamesAgreeWithGetWarengruppe()
{
    // Remembers the product line each group name was first seen with. For a new name the lookup
    // falls back to the article's own line and passes; a later article with the same group name
    // and another line fails.
    QHash<QString, QString> lineOfGroup;
    for (const ArtikelStruct& a : m_list) {
        QCOMPARE(m_preis->GetWarengruppe(a.WGNummer), a.WGName);
        // A group name belongs to one product line, so a tab of the price
        // list never mixes lines.
        const QString known = lineOfGroup.value(a.WGName, a.Warengruppe);
        QVERIFY2(known == a.Warengruppe, qPrintable(a.ArtNr + " in " + a.WGName));
        lineOfGroup.insert(a.WGName, a.Warengruppe);
    }
    // The late group exists among the prints, and every line that uses the
    // article dialogs has a sized article in each of its groups (no empty tab).
    QVERIFY(std::any_of(m_list.cbegin(), m_list.cend(), [](const ArtikelStruct& a) {
        return a.WGNummer == QLatin1String("0300") && a.Warengruppe == QLatin1String("BILD");
    }));
    for (const ArtikelStruct& a : m_list) {
        if (a.Warengruppe == QLatin1String("VERSAND") || a.Warengruppe == QLatin1String("BUCH"))
            continue;
        // Name and line must both match, and the article may find itself. The test is about groups
        // made up entirely of articles without a size.
        const bool groupHasSized = std::any_of(m_list.cbegin(), m_list.cend(), [&](const ArtikelStruct& b) {
            return b.WGName == a.WGName && b.Warengruppe == a.Warengruppe && (b.Breite > 0 || b.Hoehe > 0);
        });
        QVERIFY2(groupHasSized, qPrintable(a.WGName));
    }
}

void TestTarifix::shippingArticles()
{
    // The flags below are gathered over the whole list: each rule must hold for every article, and
    // each kind must turn up at least once.
    int offered = 0;
    bool saturday = false, letter = false, parcel = false, pack = false;
    for (const ArtikelStruct& a : m_list) {
        const bool inGroup = a.WGNummer == QLatin1String("0100");
        // Compares two truths, so it fails both for a VERSAND article outside group 0100 and for a
        // foreign article inside it.
        QCOMPARE(inGroup, a.Warengruppe == QLatin1String("VERSAND"));
        if (a.Flags.contains(QLatin1String("V"))) {
            QVERIFY2(inGroup, qPrintable(a.ArtNr));
            QVERIFY2(a.Breite == 0 && a.Hoehe == 0, qPrintable(a.ArtNr));
            QVERIFY2(a.Preis > 0.0, qPrintable(a.ArtNr));
            ++offered;
            saturday |= a.Flags.contains(QLatin1String("SAT"));
            parcel |= a.Flags.contains(QLatin1String("NOPOST"));
            // Among the articles with "V", "NOPOST" decides: those that have it set parcel, those
            // without it set letter. The catalogue must contain both.
            letter |= !a.Flags.contains(QLatin1String("NOPOST"));
        }
        if (a.Flags.contains(QLatin1String("PACK"))) {
            pack = true;
            // "PACK" and "V" exclude each other, whereas "SAT" below is allowed only together with
            // "V".
            QVERIFY2(!a.Flags.contains(QLatin1String("V")), qPrintable(a.ArtNr));
        }
        if (a.Flags.contains(QLatin1String("SAT")))
            QVERIFY2(a.Flags.contains(QLatin1String("V")), qPrintable(a.ArtNr));
    }
    QVERIFY(offered >= 3);
    QVERIFY(saturday);
    QVERIFY(parcel);
    QVERIFY(letter);
    QVERIFY(pack);
    QCOMPARE(m_preis->GetWarengruppe(QStringLiteral("0100")), QStringLiteral("Versand"));
}

void TestTarifix::quantityStepsAscendAndNetPricesMatchVat()
{
    int multiStep = 0;
    for (const ArtikelStruct& a : m_list) {
        QVERIFY2(netMatches(a.Preis, a.PreisNetto, a.MwSt), qPrintable(a.ArtNr));
        // A valid end date marks an article as having a promotion; without one the promotion
        // prices mean nothing and are not checked.
        if (a.AktionBis.isValid())
            QVERIFY2(netMatches(a.AktionPreis, a.AktionPreisNetto, a.MwSt), qPrintable(a.ArtNr));
        // Starting from 0 makes the first step begin at one piece or more, and each further step
        // must begin at a larger quantity than the last.
        int lastAb = 0;
        // Starting from the article's own price means that no step may cost more than a single
        // piece. Equal prices are allowed, which a first step from one piece needs.
        double lastPrice = a.Preis;
        for (const Staffelpreis& s : a.Staffelpreise) {
            QVERIFY2(s.ab > lastAb, qPrintable(a.ArtNr));
            QVERIFY2(s.preis > 0.0 && s.preis <= lastPrice, qPrintable(a.ArtNr));
            QVERIFY2(netMatches(s.preis, s.preisNetto, a.MwSt), qPrintable(a.ArtNr));
            lastAb = s.ab;
            lastPrice = s.preis;
        }
        // A first step from one piece costs what the article costs.
        if (!a.Staffelpreise.isEmpty() && a.Staffelpreise.first().ab == 1)
            QCOMPARE(a.Staffelpreise.first().preis, a.Preis);
        if (a.Staffelpreise.size() >= 2)
            ++multiStep;
    }
    // Articles with fewer than two steps never compare one step with another, so some with several
    // must exist for the order to be tested at all.
    QVERIFY(multiStep >= 3);
}

void TestTarifix::vatRatesAndPromotions()
{
    // Looking up doubles in a set needs exact equality, which works here because 19 and 0 have
    // exact binary forms.
    QSet<double> rates;
    bool running = false, ended = false;
    const QDateTime now = QDateTime::currentDateTime();
    // The regular prices as the file has them (a running promotion's
    // article is handed out at its promotion price).
    QHash<QString, double> regular;
    for (const QJsonValue& row : catalogueRows())
        regular.insert(row[QStringLiteral("ArtNr")].toString(), row[QStringLiteral("Preis")].toDouble());
    for (const ArtikelStruct& a : m_list) {
        rates.insert(a.MwSt);
        if (a.AktionBis.isValid()) {
            QVERIFY2(a.AktionVon.isValid() && a.AktionVon < a.AktionBis, qPrintable(a.ArtNr));
            // With a.Preis this would fail while a promotion runs: 13x18 is then handed out at
            // 0.19, which is not below its promotion price of 0.19, but the file has 0.29. A
            // number missing from the file gives 0.0 and fails as well.
            QVERIFY2(a.AktionPreis > 0.0 && a.AktionPreis < regular.value(a.ArtNr), qPrintable(a.ArtNr));
            running |= a.AktionBis > now;
            ended |= a.AktionBis < now;
        } else {
            // A start date without an end date is not allowed, since the end date alone tells
            // whether there is a promotion.
            QVERIFY2(!a.AktionVon.isValid(), qPrintable(a.ArtNr));
        }
    }
    QVERIFY(rates.contains(19.0));
    QVERIFY(rates.contains(0.0));
    QVERIFY(running);
    QVERIFY(ended);
}

void TestTarifix::pricesAsCharged_data()
{
    QTest::addColumn<QDateTime>("at"); // invalid: the local clock
    QTest::addColumn<QString>("number");
    QTest::addColumn<double>("preis");
    QTest::addColumn<double>("preisNetto");
    QTest::addColumn<int>("steps");

    // Left invalid on purpose: rows with this value use the machine's clock. The running 13x18 row
    // thus expects a machine date between 2024 and 2099.
    const QDateTime today;
    // Builds a local time, noon unless stated otherwise, for rows where only the day matters.
    const auto at = [](int y, int m, int d, int h = 12, int min = 0, int sec = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min, sec));
    };
    // 13x18: 0,29 € (net 0,24) with a step from 50 pieces; 0,19 € (0,16)
    // from 2024-01-01 00:00:00 to 2099-12-31 23:59:59.
    QTest::newRow("13x18, promotion running") << today << "A1318" << 0.19 << 0.16 << 0;
    // The four rows from here try both edges of the period. The start and the last second belong
    // to the promotion; one second outside either edge the regular price and its steps are back.
    QTest::newRow("13x18, a second before the start") << at(2023, 12, 31, 23, 59, 59) << "A1318" << 0.29 << 0.24 << 2;
    QTest::newRow("13x18, at the start") << at(2024, 1, 1, 0, 0, 0) << "A1318" << 0.19 << 0.16 << 0;
    QTest::newRow("13x18, at the last second") << at(2099, 12, 31, 23, 59, 59) << "A1318" << 0.19 << 0.16 << 0;
    QTest::newRow("13x18, after the end") << at(2100, 1, 1, 0, 0, 0) << "A1318" << 0.29 << 0.24 << 2;
    // 20x30: 1,99 € (1,67) with a step from 10; 1,49 € (1,25) in June 2020.
    QTest::newRow("20x30, promotion ended") << today << "A2030" << 1.99 << 1.67 << 2;
    // While a promotion runs no steps are handed out, hence 0 here and 2 in the neighbouring rows.
    // The net price follows the lower price: 1.49 / 1.19 = 1.252, rounded to 1.25.
    QTest::newRow("20x30, promotion running then") << at(2020, 6, 15) << "A2030" << 1.49 << 1.25 << 0;
    QTest::newRow("20x30, not yet started then") << at(2020, 5, 31, 23, 59, 59) << "A2030" << 1.99 << 1.67 << 2;
    QTest::newRow("20x30, a second after the end") << at(2020, 7, 1, 0, 0, 0) << "A2030" << 1.99 << 1.67 << 2;
    QTest::newRow("magic mug, promotion running") << today << "T02" << 14.90 << 12.52 << 0;
    QTest::newRow("without promotion") << at(2020, 6, 15) << "A1015" << 0.15 << 0.13 << 3;
}

void TestTarifix::pricesAsCharged()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, number);
    QFETCH(double, preis);
    QFETCH(double, preisNetto);
    QFETCH(int, steps);
    // Needs a name, as an unnamed object would be gone at the end of this line. It stays until the
    // function returns, early returns of failed checks included, and has to come before the first
    // price is asked for.
    const kvtest::PriceClockAt clock(at);

    const ArtikelStruct a = m_preis->GetArtikel(number);
    QCOMPARE(a.ArtNr, number);
    QCOMPARE(a.Preis, preis);
    QCOMPARE(a.PreisNetto, preisNetto);
    QCOMPARE(a.Staffelpreise.size(), steps);
    // What the cart charges per piece: the price handed out; without steps
    // (a running promotion) for any quantity.
    for (int menge : {1, 100}) {
        // With steps, 100 pieces may cost a step's price and not the article's, so only a single
        // piece is compared. Without steps both quantities must give the same price.
        if (menge > 1 && steps > 0)
            continue;
        QCOMPARE(unitPrice(a, menge, false), preis);
        QCOMPARE(unitPrice(a, menge, true), preisNetto);
    }
    // The list hands out the same record; the promotion itself is kept.
    const QList<ArtikelStruct> list = m_preis->GetArtikelListe();
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const ArtikelStruct& b) { return b.ArtNr == number; });
    QVERIFY(it != list.cend());
    QVERIFY(sameArticle(a, *it));
    // The copy from initTestCase was made under another clock, so only the four promotion fields
    // are compared with it. They must not change with the time, whereas the price may.
    const auto stored = std::find_if(m_list.cbegin(), m_list.cend(),
                                     [&](const ArtikelStruct& b) { return b.ArtNr == number; });
    QCOMPARE(a.AktionVon, stored->AktionVon);
    QCOMPARE(a.AktionBis, stored->AktionBis);
    QCOMPARE(a.AktionPreis, stored->AktionPreis);
    QCOMPARE(a.AktionPreisNetto, stored->AktionPreisNetto);
}

void TestTarifix::optionCodesAndOrientations()
{
    QSet<QString> codes;
    bool withoutFrame = false;
    QHash<QString, QPair<bool, bool>> orientations; // line -> (landscape, portrait)
    for (const ArtikelStruct& a : m_list) {
        for (const QString& flag : a.Flags) {
            bool number = false;
            // The conversion only serves to tell numeric flags from words: "4" is collected, "SAT"
            // is not.
            flag.toInt(&number);
            if (number)
                codes.insert(flag);
        }
        if (a.Breite > 0 && a.Hoehe > 0) {
            // Set by any sized article that lacks code "4", so the catalogue must offer prints
            // both with and without it.
            withoutFrame |= !a.Flags.contains(QLatin1String("4"));
            // A line seen for the first time starts as (false, false). Landscape and portrait
            // articles each set their half, and a square one sets neither.
            auto& o = orientations[a.Warengruppe];
            o.first |= a.Breite > a.Hoehe;
            o.second |= a.Breite < a.Hoehe;
        }
    }
    for (const char* code : {"1", "2", "4", "5"})
        QVERIFY2(codes.contains(QLatin1String(code)), code);
    QVERIFY(withoutFrame);
    QVERIFY(orientations.value(QStringLiteral("WALL")) == qMakePair(true, true));
    QVERIFY(orientations.value(QStringLiteral("BUCH")) == qMakePair(true, true));
}

void TestTarifix::referencedArticlesExist()
{
    // The catalogue file names further articles: surcharges, additional
    // articles; the photo-book albums are found by "BB15" in their number.
    const QJsonArray rows = catalogueRows();
    // Every row of the file must be handed out exactly as often as it is written, and an
    // unreadable file with its 0 rows fails here instead of passing the loop below.
    QCOMPARE(rows.size(), m_list.size());
    int references = 0;
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        for (const char* key : {"ZuschlagArtNr", "Zusatzartikel"}) {
            // An absent key gives an empty text, so rows without a reference are simply skipped.
            const QString nr = o.value(QLatin1String(key)).toString();
            if (nr.isEmpty())
                continue;
            ++references;
            // GetArtikel answers an unknown number with an empty record, so an empty ArtNr reveals
            // a reference to an article that does not exist.
            QVERIFY2(!m_preis->GetArtikel(nr).ArtNr.isEmpty(), qPrintable(nr));
        }
    }
    QVERIFY(references > 0);
    QVERIFY(std::any_of(m_list.cbegin(), m_list.cend(), [](const ArtikelStruct& a) {
        return a.Warengruppe == QLatin1String("BUCH") && a.ArtNr.contains(QLatin1String("bb15"), Qt::CaseInsensitive);
    }));
}

void TestTarifix::getArtikel_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("known");
    QTest::newRow("print") << "A1015" << true;
    QTest::newRow("promotion") << "A1318" << true;
    QTest::newRow("shipping") << "V04" << true;
    QTest::newRow("album") << "BB15-3020" << true;
    // Taken from m_list, which works because QtTest calls this function after initTestCase. The
    // last article catches a search that stops one too early.
    QTest::newRow("last in list") << m_list.constLast().ArtNr << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("unknown") << "XYZ" << false;
    // This row and the next settle that numbers are compared exactly: letter case counts and
    // blanks are not trimmed.
    QTest::newRow("other case") << "a1015" << false;
    QTest::newRow("blank before") << " A1015" << false;
    QTest::newRow("group number") << "0100" << false;
}

void TestTarifix::getArtikel()
{
    QFETCH(QString, number);
    QFETCH(bool, known);
    const ArtikelStruct a = m_preis->GetArtikel(number);
    if (known) {
        QCOMPARE(a.ArtNr, number);
        const auto it = std::find_if(m_list.cbegin(), m_list.cend(),
                                     [&](const ArtikelStruct& b) { return b.ArtNr == number; });
        QVERIFY(it != m_list.cend());
        QVERIFY(sameArticle(a, *it));
    } else {
        // An unknown number must give a record in its default state, with no values left over from
        // an earlier call or a similar article.
        QVERIFY(a.ArtNr.isEmpty());
        QVERIFY(a.Bezeichnung.isEmpty());
        QCOMPARE(a.Preis, 0.0);
        QCOMPARE(a.PreisNetto, 0.0);
        QCOMPARE(a.MwSt, 0.0);
        QCOMPARE(a.Aufloesung, 0);
        QVERIFY(a.Flags.isEmpty());
        QVERIFY(!a.AktionBis.isValid());
        QVERIFY(a.Staffelpreise.isEmpty());
    }
}

void TestTarifix::getWarengruppe_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("shipping") << "0100" << "Versand";
    QTest::newRow("late group") << "0300" << "Sonderformate";
    QTest::newRow("photo books") << "0700" << "Fotobücher";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("unknown") << "9999" << "";
    // Group numbers are texts: "100" must not find "0100", as it would if they were compared as
    // integers.
    QTest::newRow("without zero") << "100" << "";
    QTest::newRow("article number") << "A1015" << "";
}

void TestTarifix::getWarengruppe()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QCOMPARE(m_preis->GetWarengruppe(number), name);
}

void TestTarifix::setUserdataIsRecorded()
{
    // The count is compared with its value before the calls, so earlier calls in the same process
    // do not matter.
    const int before = m_root->property("userdataCalls").toInt();
    m_preis->SetUserdata(QStringLiteral("dXNlcg=="), QStringLiteral("cGFzcw=="), QStringLiteral("token-1"));
    QCOMPARE(m_root->property("userdataCalls").toInt(), before + 1);
    QCOMPARE(m_root->property("lastUserdata").toStringList(),
             QStringList({"dXNlcg==", "cGFzcw==", "token-1"}));
    // Logout hands three empty texts.
    m_preis->SetUserdata(QString(), QString(), QString());
    QCOMPARE(m_root->property("userdataCalls").toInt(), before + 2);
    // Null and empty texts compare equal in Qt, so it makes no difference which of the two the
    // plugin keeps.
    QCOMPARE(m_root->property("lastUserdata").toStringList(), QStringList({"", "", ""}));
    // The article list is the same whoever is logged in.
    QCOMPARE(m_preis->GetArtikelListe().size(), m_list.size());
}

void TestTarifix::nettoFollowsTheUserSetting()
{
    kvsettings::Settings settings;
    // Starts without any stored value, which must count as false whatever an earlier run has left.
    settings.remove(QStringLiteral("Userdata/netto"));
    QCOMPARE(m_preis->GetNetto(), false);
    settings.setValue(QStringLiteral("Userdata/netto"), true);
    // The value is written out before the plugin is asked. The plugin stays loaded throughout, so
    // GetNetto has to read the setting on each call; a value remembered from the first call would
    // fail here.
    settings.sync();
    QCOMPARE(m_preis->GetNetto(), true);
    settings.setValue(QStringLiteral("Userdata/netto"), false);
    settings.sync();
    // Switching back shows that a stored false counts as well, and not just a missing value.
    QCOMPARE(m_preis->GetNetto(), false);
}

KV_TEST_MAIN(TestTarifix)
#include "tst_tarifix.moc"
