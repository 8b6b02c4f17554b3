// The photo book tells the program which working copies it uses: the
// pictures of its pages and its cover, for as long as the page exists. A
// settle of an earlier order removes none of them (the record lives on the
// application object, where the cart's own copy of the library reads it).

#include "KvKit.h"

#include "BookTestSupport.h"
#include "WorkingCopies.h"

#include <QDir>
#include <QSet>

using namespace booktest;

class TestPhotoBookWorkingCopies : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    PreisInterface* preis = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis = standInPrices();
        QVERIFY2(preis, "the price plugin stand-in does not load");
    }

    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void pagesAndCover_inUseWhileThePageLives()
    {
        QCOMPARE(workingcopies::inUse(), QSet<QString>());
        auto page = makePage(preis);
        const QString id = QStringLiteral("1700000000321");
        const QList<OrderItem> pages = pageLines(preis, fixtures, QStringLiteral("w"), 2);
        QVariantList orders;
        for (const OrderItem& line : pages)
            orders << line.toVariant();
        QVERIFY(QDir().mkpath(dataPath(QStringLiteral("Orders"))));
        QVERIFY(writeJson(dataPath(QStringLiteral("Orders/") + id + QStringLiteral(".dat")),
                          {{QStringLiteral("orders"), orders}, {QStringLiteral("OrderTitel"), QStringLiteral("Urlaub")}}));
        QVariantMap book = squareBook();
        book.insert(QStringLiteral("MAINOPTION"), QVariantMap{{QStringLiteral("FB_FILENAME"), QStringLiteral("cover_1.jpg")}});
        page->reinitialize(nullptr, preis, QStringLiteral("BUCH"), id, QStringLiteral("FOTOBUCH"), nullptr, QString(), book);
        QCOMPARE(page->getItemCount(), 2);

        const QSet<QString> expected{pages.at(0).Hash + QStringLiteral(".jpg"), pages.at(1).Hash + QStringLiteral(".jpg"),
                                     QStringLiteral("cover_1.jpg")};
        QCOMPARE(workingcopies::inUse(), expected);
        // The book is not the order sent: it stays on its page.
        QCOMPARE(workingcopies::inUse({id + QStringLiteral(".dat")}), expected);

        page->CancelThumbThread();
        page.reset();
        QCOMPARE(workingcopies::inUse(), QSet<QString>());
    }
};

KV_TEST_MAIN(TestPhotoBookWorkingCopies)
#include "tst_photobook_workingcopies.moc"
