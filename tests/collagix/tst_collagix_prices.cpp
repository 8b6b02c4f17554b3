// The gift editor's price while the editor stays open across the start or
// the end of its product's promotion.
#include "KvKit.h"

#include "CollagixTestSupport.h"
#include "SettingsAccess.h"

#include "PreisInterface.h"
#include "Promotion.h"

#include <QLabel>
#include <QLocale>

using namespace collagixtest;

class TestCollagixPrices : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        kvsettings::Settings().clear();
    }

    // The sample magic mug "T02" costs 14,90 € from 2024-01-01 until
    // 2099-12-31 23:59:59, else 16,90 €; each further printed side adds
    // "T01S" at 2,00 €. The editor shows what the cart charges from then on,
    // whether the moment passes while it is on screen or while it is away
    // and it is shown again.
    void promotionChange_priceAsCharged_data()
    {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<bool>("away");
        QTest::addColumn<int>("sides");
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<QString>("shownAfter");
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        const QDateTime end(QDate(2099, 12, 31), QTime(23, 59, 59));
        QTest::newRow("end passes on screen") << end.addMSecs(-300) << end.addSecs(1) << false << 1
                                              << "Preis: 14,90 €" << "Preis: 16,90 €";
        QTest::newRow("end passes on screen, two sides") << end.addMSecs(-300) << end.addSecs(1) << false << 2
                                                         << "Preis: 16,90 €" << "Preis: 18,90 €";
        QTest::newRow("start passes on screen") << start.addMSecs(-300) << start.addSecs(1) << false << 2
                                                << "Preis: 18,90 €" << "Preis: 16,90 €";
        QTest::newRow("end passed while away") << end.addSecs(-3600) << end.addSecs(3600) << true << 2
                                               << "Preis: 16,90 €" << "Preis: 18,90 €";
        QTest::newRow("start passed while away") << start.addSecs(-3600) << start.addSecs(3600) << true << 1
                                                 << "Preis: 16,90 €" << "Preis: 14,90 €";
    }

    void promotionChange_priceAsCharged()
    {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(bool, away);
        QFETCH(int, sides);
        QFETCH(QString, shownBefore);
        QFETCH(QString, shownAfter);
        PreisInterface* sample = kvtest::samplePreis();
        QVERIFY2(sample, "sample price plugin not built");

        const kvtest::PriceClockAt clock(before);
        GraphicWidget widget;
        widget.resize(800, 600);
        QVariantMap artikel = giftArtikel();
        artikel.insert(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("T02"));
        widget.initialize(nullptr, sample, QStringLiteral("GIFT"), artikel);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.AdditionalSideSlot(sides);
        auto* label = widget.findChild<QLabel*>(QStringLiteral("lbPreis"));
        QVERIFY(label);
        QCOMPARE(label->text(), shownBefore);

        if (away)
            widget.hide();
        PriceClock::fixAt(after);
        if (away) {
            widget.show();
            QCOMPARE(label->text(), shownAfter);
        } else {
            QTRY_COMPARE(label->text(), shownAfter);
        }

        // That is what the cart charges for the gift now.
        const QLocale german(QLocale::German, QLocale::Germany);
        const double charged = sample->GetArtikel(QStringLiteral("T02")).Preis
            + (sides - 1) * sample->GetArtikel(QStringLiteral("T01S")).Preis;
        QCOMPARE(shownAfter, QStringLiteral("Preis: ") + german.toString(charged, 'f', 2) + QStringLiteral(" €"));
    }
};

KV_TEST_MAIN(TestCollagixPrices)
#include "tst_collagix_prices.moc"
