// The photo-book page's prices while the page stays open across the start
// or the end of a promotion of its book.
#include "KvKit.h"

#include "BookTestSupport.h"
#include "Promotion.h"
#include "SettingsAccess.h"

#include <QLabel>
#include <QLocale>

using namespace booktest;

namespace {

const QDateTime kStart(QDate(2030, 3, 1), QTime(0, 0));
const QDateTime kEnd(QDate(2030, 3, 31), QTime(23, 59, 59));

// The stand-in's catalogue with a promotion on the 21x21 book "FB2121"
// (24,95 €): 19,95 € from kStart to kEnd. Articles are priced as charged at
// the price clock, as the stand-in prices its own promotions.
class PromotedBook : public PreisInterface
{
public:
    explicit PromotedBook(PreisInterface* base)
        : base(base)
    {
    }

    QList<ArtikelStruct> GetArtikelListe() override
    {
        QList<ArtikelStruct> list = base->GetArtikelListe();
        for (ArtikelStruct& article : list)
            article = promoted(article);
        return list;
    }
    ArtikelStruct GetArtikel(QString artNr) override { return promoted(base->GetArtikel(artNr)); }
    QString GetWarengruppe(QString wgNummer) override { return base->GetWarengruppe(wgNummer); }
    void SetUserdata(QString user, QString password, QString token) override
    {
        base->SetUserdata(user, password, token);
    }
    bool GetNetto() override { return base->GetNetto(); }

private:
    ArtikelStruct promoted(ArtikelStruct article) const
    {
        if (article.ArtNr != QLatin1String("FB2121"))
            return article;
        article.AktionVon = kStart;
        article.AktionBis = kEnd;
        article.AktionPreis = 19.95;
        article.AktionPreisNetto = 16.76;
        return chargedAt(article);
    }

    PreisInterface* base;
};

QString text(BuchWidget* page, const char* name)
{
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

} // namespace

class TestPhotoBookPrices : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
    }

    void cleanup()
    {
        kvsettings::Settings().remove(QStringLiteral("Userdata/netto"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Twenty default pages (four beyond the sixteen in the set at 0,80 €)
    // in the promoted book: set price and total follow what the book is
    // charged from then on, whether the moment passes while the page is on
    // screen or while it is away and it is shown again.
    void promotionChange_pricesAsCharged_data()
    {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<bool>("away");
        QTest::addColumn<QString>("setBefore");
        QTest::addColumn<QString>("setAfter");
        QTest::addColumn<QString>("totalAfter");
        const QString plain = QStringLiteral("Setpreis : 24,95 € ( inkl. MwSt. )");
        const QString promotion = QStringLiteral("Setpreis : 19,95 € ( inkl. MwSt. )");
        const QString plainTotal = QStringLiteral("Gesamtpreis ( 20 Seiten ) : 28,15 € ( inkl. MwSt. )");
        const QString promotionTotal = QStringLiteral("Gesamtpreis ( 20 Seiten ) : 23,15 € ( inkl. MwSt. )");
        QTest::newRow("end passes on screen") << kEnd.addMSecs(-300) << kEnd.addSecs(1) << false << promotion
                                              << plain << plainTotal;
        QTest::newRow("start passes on screen") << kStart.addMSecs(-300) << kStart.addSecs(1) << false << plain
                                                << promotion << promotionTotal;
        QTest::newRow("end passed while away") << kEnd.addSecs(-3600) << kEnd.addSecs(3600) << true << promotion
                                               << plain << plainTotal;
        QTest::newRow("start passed while away") << kStart.addSecs(-3600) << kStart.addSecs(3600) << true << plain
                                                 << promotion << promotionTotal;
    }

    void promotionChange_pricesAsCharged()
    {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(bool, away);
        QFETCH(QString, setBefore);
        QFETCH(QString, setAfter);
        QFETCH(QString, totalAfter);
        PreisInterface* sample = standInPrices();
        QVERIFY2(sample, "the price plugin stand-in does not load");
        PromotedBook prices(sample);

        const kvtest::PriceClockAt clock(before);
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"}, {"DEFAULTARTIKEL", "FBS2121"}, {"INCPAGES", 16}};
        auto page = makePage(&prices, nullptr, map);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        const QString picture = fixtures.jpeg(QStringLiteral("page.jpg"), QSize(64, 64));
        QList<OrderItem> pages;
        for (int i = 0; i < 20; ++i)
            pages << pageLine(&prices, QStringLiteral("FBS2121"), picture);
        page->SlotGetOrderItem(pages);
        QCOMPARE(page->currentPageCount(), 20);
        QCOMPARE(text(page.get(), "lbSetpreis"), setBefore);

        if (away)
            page->hide();
        PriceClock::fixAt(after);
        if (away) {
            page->show();
            QCOMPARE(text(page.get(), "lbSetpreis"), setAfter);
        } else {
            QTRY_COMPARE(text(page.get(), "lbSetpreis"), setAfter);
        }
        QCOMPARE(text(page.get(), "lbGesamtpreis"), totalAfter);
        QCOMPARE(text(page.get(), "lbOptionen"),
                 QStringLiteral("Aufpreis durch zusätzliche Seiten oder Optionen : 3,20 €  ( inkl. MwSt. )"));

        // The set price is what the book is charged now.
        const QLocale german(QLocale::German, QLocale::Germany);
        QVERIFY2(setAfter.contains(german.toString(prices.GetArtikel(QStringLiteral("FB2121")).Preis, 'f', 2)),
                 qPrintable(setAfter));
        QCOMPARE(page->currentSetPrice(), prices.GetArtikel(QStringLiteral("FB2121")).Preis);
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPhotoBookPrices)
#include "tst_photobook_prices.moc"
