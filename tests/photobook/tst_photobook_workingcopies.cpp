// The photo book tells the program which working copies it uses: the
// pictures of its pages and its cover, for as long as the page exists. A
// settle of an earlier order removes none of them (the record lives on the
// application object, where the cart's own copy of the library reads it).
// A page removed or a cover replaced lets go of its copy: it goes unless an
// order in the cart names it.

#include "KvKit.h"
#include "ModalAnswerer.h"

#include "BookTestSupport.h"
#include "WorkingCopies.h"

#include <QDir>
#include <QFile>
#include <QSet>

using namespace booktest;

class TestPhotoBookWorkingCopies : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    PreisInterface* preis = nullptr;

    // The book's order file with these pages, as the page reads it.
    static bool writeBookOrder(const QString& id, const QList<OrderItem>& pages)
    {
        QVariantList orders;
        for (const OrderItem& line : pages)
            orders << line.toVariant();
        return QDir().mkpath(dataPath(QStringLiteral("Orders")))
               && writeJson(dataPath(QStringLiteral("Orders/") + id + QStringLiteral(".dat")),
                            {{QStringLiteral("orders"), orders}, {QStringLiteral("OrderTitel"), QStringLiteral("Urlaub")}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis = standInPrices();
        QVERIFY2(preis, "the price plugin stand-in does not load");
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* folder : {"Images", "Orders"})
            QDir(dataPath(QString::fromLatin1(folder))).removeRecursively();
    }

    void pagesAndCover_inUseWhileThePageLives()
    {
        QCOMPARE(workingcopies::inUse(), QSet<QString>());
        auto page = makePage(preis);
        const QString id = QStringLiteral("1700000000321");
        const QList<OrderItem> pages = pageLines(preis, fixtures, QStringLiteral("w"), 2);
        QVERIFY(writeBookOrder(id, pages));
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

    void pageRemovedOrCoverReplaced_copyGoesUnlessAnOrderNamesIt_data()
    {
        QTest::addColumn<bool>("cover");        // the cover replaced, else the first page removed
        QTest::addColumn<bool>("orderNamesIt"); // an order in the cart names that copy
        QTest::newRow("page removed") << false << false;
        QTest::newRow("page removed, in an order") << false << true;
        QTest::newRow("cover replaced") << true << false;
        QTest::newRow("cover replaced, in an order") << true << true;
    }

    void pageRemovedOrCoverReplaced_copyGoesUnlessAnOrderNamesIt()
    {
        QFETCH(bool, cover);
        QFETCH(bool, orderNamesIt);
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        auto page = makePage(preis);
        const QString id = QStringLiteral("1700000000654");
        const QList<OrderItem> pages = pageLines(preis, fixtures, QStringLiteral("g"), 2);
        const QDir images(dataPath(QStringLiteral("Images")));
        QVERIFY(QDir().mkpath(images.path()));
        QVERIFY(writeBookOrder(id, pages));
        const QString bookFile = dataPath(QStringLiteral("Orders/") + id + QStringLiteral(".dat"));
        for (const char* name : {"cover_1.jpg", "cover_2.jpg"})
            QVERIFY(QFile::copy(pages.at(0).FilePath, images.filePath(QString::fromLatin1(name))));
        QVariantMap book = squareBook();
        book.insert(QStringLiteral("MAINOPTION"), QVariantMap{{QStringLiteral("FB_FILENAME"), QStringLiteral("cover_1.jpg")}});
        page->reinitialize(nullptr, preis, QStringLiteral("BUCH"), id, QStringLiteral("FOTOBUCH"), nullptr, QString(), book);
        QCOMPARE(page->getItemCount(), 2);
        // The book holds its order in memory: its file is gone.
        QVERIFY(QFile::remove(bookFile));

        const QString letGo = cover ? QStringLiteral("cover_1.jpg") : pages.at(0).Hash + QStringLiteral(".jpg");
        if (orderNamesIt) {
            QVariantMap other{{QStringLiteral("orders"), QVariantList{pages.at(0).toVariant()}}};
            if (cover)
                other.insert(QStringLiteral("FBMAP"),
                             QVariantMap{{QStringLiteral("MAINOPTION"), QVariantMap{{QStringLiteral("FB_FILENAME"), letGo}}}});
            QVERIFY(writeJson(dataPath(QStringLiteral("Orders/1700000000655.dat")), other));
        }
        QVERIFY(images.exists(letGo));
        if (cover) {
            book.insert(QStringLiteral("MAINOPTION"), QVariantMap{{QStringLiteral("FB_FILENAME"), QStringLiteral("cover_2.jpg")}});
            page->LoadArtikelinfo(book);
        } else {
            const QList<OrderItemModel*> tables = models(page.get());
            QVERIFY(!tables.isEmpty());
            page->DeleteButtonSlot(0, tables.first());
            QCOMPARE(page->getItemCount(), 1);
        }
        // Looked at once the event loop is back, with a name nobody has.
        const qint64 looked = workingcopies::cost().namesLooked;
        workingcopies::release({QStringLiteral("kein_bild.jpg")});
        QTRY_VERIFY(workingcopies::cost().namesLooked > looked);
        QCOMPARE(images.exists(letGo), orderNamesIt);
        QVERIFY(images.exists(cover ? pages.at(0).Hash + QStringLiteral(".jpg") : QStringLiteral("cover_1.jpg")));
        QVERIFY(images.exists(pages.at(1).Hash + QStringLiteral(".jpg")));
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPhotoBookWorkingCopies)
#include "tst_photobook_workingcopies.moc"
