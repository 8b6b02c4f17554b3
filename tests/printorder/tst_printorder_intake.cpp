// The print page takes pictures in through its intake: each picture's
// thumbnail and working copy are prepared once, on the picture pool, and
// the page places the row with what was prepared. The GUI thread prepares
// none itself, whatever the pictures (new or with their thumbnails made,
// more than the pool works on ahead, for several tables, or refused).

#include "KvTest.h"
#include "Fixtures.h"
#include "ModalAnswerer.h"

#include "OrderItemModel.h"
#include "OrderWidget.h"
#include "PageTables.h"
#include "PictureIntake.h"
#include "PrintTestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

class TestPrintIntake : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    FakePreis preis;
    QMap<QString, QVariant> debugMap;

    std::unique_ptr<OrderWidget> makePage()
    {
        auto page = std::make_unique<OrderWidget>();
        page->initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), &debugMap);
        return page;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152);
        preis.articles << makeArticle("1002", "Abzug 13x18", 127, 178, "0200", "Fotoabzüge", 0.49);
    }

    void cleanup() { PictureIntake::setPreparationWatch(nullptr); }

    void picturesPreparedOnceOffTheGuiThread_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("articles");  // the pictures go to this many tables, in turn
        QTest::addColumn<bool>("again");     // their thumbnails and copies made by an intake before
        QTest::addColumn<int>("damaged");    // this many of them are no picture at all
        QTest::newRow("one picture") << 1 << 1 << false << 0;
        QTest::newRow("more pictures than are prepared ahead") << 12 << 1 << false << 0;
        QTest::newRow("pictures for two tables") << 6 << 2 << false << 0;
        QTest::newRow("pictures taken in before") << 6 << 1 << true << 0;
        QTest::newRow("a picture refused among them") << 5 << 1 << false << 1;
    }

    void picturesPreparedOnceOffTheGuiThread()
    {
        QFETCH(int, count);
        QFETCH(int, articles);
        QFETCH(bool, again);
        QFETCH(int, damaged);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        QList<OrderItem> lines;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1_%2.jpg").arg(tag).arg(i);
            QString path;
            if (i < damaged) {
                path = fixtures.pictureOfKind(QStringLiteral("truncated"), name);
            } else {
                path = fixtures.jpeg(name, QSize(640 + i, 480));
            }
            QVERIFY(!path.isEmpty());
            lines << makeLine(preis.articles, preis.articles.at(i % articles), path);
        }
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        if (again) {
            auto before = makePage();
            before->SlotGetOrderItem(lines);
            before->CancelThumbThread();
        }

        std::atomic_int onGui{0};
        std::atomic_int onPool{0};
        QThread* gui = QThread::currentThread();
        PictureIntake::setPreparationWatch([&] {
            if (QThread::currentThread() == gui)
                ++onGui;
            else
                ++onPool;
        });
        auto page = makePage();
        page->SlotGetOrderItem(lines);
        PictureIntake::setPreparationWatch(nullptr);

        QCOMPARE(onGui.load(), 0);
        QCOMPARE(onPool.load(), count);
        QCOMPARE(page->getItemCount(), count - damaged);
        QCOMPARE(models(page.get()).size(), articles);
        QCOMPARE(answerer.count(), damaged > 0 ? (again ? 2 : 1) : 0);
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPrintIntake)
#include "tst_printorder_intake.moc"
