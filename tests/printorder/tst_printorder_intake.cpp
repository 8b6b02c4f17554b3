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
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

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

    // The widgets of a line's new tab are made while its picture is still
    // being prepared (hidden, not yet a tab; its caption already showing
    // the line's article and surface); the line then lands in that
    // tab under its caption, and no tab is left empty and nothing made
    // ahead is left over, whatever the pictures and the tabs before.
    void newTabMadeAheadOfItsLine_data()
    {
        QTest::addColumn<QStringList>("before");   // articles of the lines on the page before
        QTest::addColumn<QStringList>("lines");    // the intake: an article, or "-" for a picture refused
        QTest::addColumn<bool>("ahead");           // a tab's widgets are there before the first picture is prepared
        QTest::addColumn<QStringList>("captions"); // the tabs' first caption lines
        QTest::addColumn<QList<int>>("rows");      // the tabs' rows
        const QString a = QStringLiteral("1001");
        const QString b = QStringLiteral("1002");
        const QString refused = QStringLiteral("-");
        const QString captionA = QStringLiteral("Abzug 10x15 glanz");
        const QString captionB = QStringLiteral("Abzug 13x18 glanz");
        QTest::newRow("first line of the page") << QStringList() << QStringList{a} << true << QStringList{captionA}
                                                << QList<int>{1};
        QTest::newRow("first picture refused") << QStringList() << QStringList{refused, a} << true
                                               << QStringList{captionA} << QList<int>{1};
        QTest::newRow("the only picture refused")
            << QStringList() << QStringList{refused} << true << QStringList() << QList<int>();
        QTest::newRow("a table takes the line") << QStringList{a} << QStringList{a} << false << QStringList{captionA}
                                                << QList<int>{2};
        QTest::newRow("another article") << QStringList{a} << QStringList{b, b} << true
                                         << QStringList{captionA, captionB} << QList<int>{1, 2};
        QTest::newRow("a new tab after the first line") << QStringList{a} << QStringList{a, b, a} << false
                                                        << QStringList{captionA, captionB} << QList<int>{3, 1};
    }

    void newTabMadeAheadOfItsLine()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, lines);
        QFETCH(bool, ahead);
        QFETCH(QStringList, captions);
        QFETCH(QList<int>, rows);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        const auto linesOf = [&](const QStringList& articles, const QString& prefix) {
            QList<OrderItem> result;
            for (int i = 0; i < articles.size(); ++i) {
                const QString name = QStringLiteral("%1_%2_%3.jpg").arg(tag, prefix).arg(i);
                const bool good = articles.at(i) != QLatin1String("-");
                const QString path = good ? fixtures.jpeg(name, QSize(640 + i, 480))
                                          : fixtures.pictureOfKind(QStringLiteral("truncated"), name);
                const ArtikelStruct article = good && articles.at(i) == QLatin1String("1002") ? preis.articles.at(1)
                                                                                              : preis.articles.at(0);
                result << makeLine(preis.articles, article, path);
            }
            return result;
        };
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        auto page = makePage();
        page->show();
        auto* tabs = page->findChild<RichTextTabWidget*>(QStringLiteral("tabWidget"));
        QVERIFY(tabs);
        if (!before.isEmpty())
            page->SlotGetOrderItem(linesOf(before, QStringLiteral("before")));
        const int tabsBefore = tabs->count();
        // Pages of the tab widget and captions of its bar that belong to no
        // tab (yet), all hidden.
        const auto pagesAhead = [&] {
            int count = 0;
            for (QWidget* tabPage : tabs->findChildren<QWidget*>(QStringLiteral("Maincontainer"))) {
                if (tabs->indexOf(tabPage) < 0 && !tabPage->isVisible())
                    ++count;
            }
            return count;
        };
        // The captions made ahead, with the first line they show.
        const auto captionsAheadShowing = [&] {
            QStringList shown;
            for (QPushButton* trash : tabs->tabBar()->findChildren<QPushButton*>(QStringLiteral("TabButton"))) {
                bool onTab = false;
                for (int i = 0; i < tabs->count(); ++i)
                    onTab = onTab || tabs->tabBar()->tabButton(i, QTabBar::LeftSide) == trash->parentWidget();
                if (!onTab && !trash->parentWidget()->isVisible()) {
                    QTextDocument text;
                    text.setHtml(trash->parentWidget()->findChild<QLabel*>(QStringLiteral("Label1"))->text());
                    shown << text.toPlainText();
                }
            }
            return shown;
        };
        const auto captionsAhead = [&] { return int(captionsAheadShowing().size()); };
        // The caption of the intake's first line alone on its tab (a
        // refused picture is of the first article).
        const QString firstCaption = !lines.isEmpty() && lines.first() == QLatin1String("1002")
                                         ? QStringLiteral("Abzug 13x18 glanz")
                                         : QStringLiteral("Abzug 10x15 glanz");

        // The first picture's preparation waits until the window has had
        // the chance to show what it made ahead (or for long enough that it
        // surely made nothing).
        std::atomic_bool seenAhead{false};
        std::atomic_bool firstPrepared{false};
        std::atomic_bool looked{false};
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &look, [&] {
            // Made ahead, and its caption laid out with the first line's.
            if (tabs->count() == tabsBefore && pagesAhead() == 1 && captionsAheadShowing() == QStringList{firstCaption})
                seenAhead = true;
            looked = true;
        });
        look.start(5);
        PictureIntake::setPreparationWatch([&] {
            if (firstPrepared.exchange(true))
                return;
            QElapsedTimer waited;
            waited.start();
            // Without anything made ahead the window is given a few looks.
            const qint64 enough = ahead ? 30000 : 300;
            while (!seenAhead && (waited.elapsed() < enough || !looked))
                QThread::msleep(2);
        });
        page->SlotGetOrderItem(linesOf(lines, QStringLiteral("intake")));
        PictureIntake::setPreparationWatch(nullptr);
        look.stop();

        QCOMPARE(bool(seenAhead), ahead);
        QCOMPARE(pagesAhead(), 0);
        QCOMPARE(captionsAhead(), 0);
        QCOMPARE(tabs->tabBar()->findChildren<QPushButton*>(QStringLiteral("TabButton")).size(), tabs->count());
        QCOMPARE(tabs->findChildren<QWidget*>(QStringLiteral("Maincontainer")).size(), tabs->count());
        const QList<OrderItemModel*> tables = models(page.get());
        QCOMPARE(tables.size(), rows.size());
        QStringList shownCaptions;
        QList<int> shownRows;
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget* caption = tabs->tabBar()->tabButton(i, QTabBar::LeftSide);
            QVERIFY(caption);
            auto* label = caption->findChild<QLabel*>(QStringLiteral("Label1"));
            QVERIFY(label);
            QTextDocument text;
            text.setHtml(label->text());
            shownCaptions << text.toPlainText();
            // The quantity and prices of the tab's rows.
            auto* prices = caption->findChild<QLabel*>(QStringLiteral("Label2"));
            QVERIFY(prices);
            QVERIFY2(prices->text().contains(QStringLiteral(">%1x").arg(tables.at(i)->rowCount())),
                     qPrintable(prices->text()));
            shownRows << tables.at(i)->rowCount();
        }
        QCOMPARE(shownCaptions, captions);
        QCOMPARE(shownRows, rows);
        // The tab of the intake's last line is the one shown, with its rows.
        if (!rows.isEmpty()) {
            QVERIFY(tabs->currentWidget()->isVisible());
            QCOMPARE(tabs->currentWidget()->findChild<OrderItemModel*>()->GetOrderItem().Artikel.ArtNr,
                     lines.constLast());
        }
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPrintIntake)
#include "tst_printorder_intake.moc"
