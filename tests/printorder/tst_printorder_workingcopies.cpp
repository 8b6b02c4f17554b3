// A working copy in "Images" stays while something names it and goes once
// nothing does: a line removed from the print page takes its copy along
// unless another line, an order file in the cart or another editor still
// names the picture (or an order file cannot be read, so that nobody knows);
// a page cleared or closed leaves only what the cart's orders name; an
// intake stopped midway leaves no copy of a picture it did not place. What
// a removal costs does not grow with the lines on the page or in the cart.

#include "KvTest.h"
#include "Fixtures.h"
#include "HolderStandIn.h"
#include "ModalAnswerer.h"

#include "JsonSerializer.h"
#include "OrderItemModel.h"
#include "OrderWidget.h"
#include "PageTables.h"
#include "PictureIntake.h"
#include "PrintTestSupport.h"
#include "WorkingCopies.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>

#include <atomic>
#include <memory>

namespace {

QDir dataFolder(const QString& name)
{
    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    data.mkpath(name);
    return QDir(data.filePath(name));
}

QString copyOf(const OrderItem& line)
{
    return line.Hash + QStringLiteral(".jpg");
}

QStringList copiesThere()
{
    QStringList names = dataFolder(QStringLiteral("Images")).entryList(QDir::Files);
    names.sort();
    return names;
}

// An order in the cart as an editor hands it over: its lines in a file in
// "Orders".
bool writeOrderFile(const QString& id, const QList<OrderItem>& lines)
{
    QVariantList orders;
    for (const OrderItem& line : lines)
        orders << line.toVariant();
    return JsonSerializer().saveVariant(QVariantMap{{"orders", orders}, {"OrderTitel", "Im Warenkorb"}},
                                        dataFolder(QStringLiteral("Orders")).filePath(id + QStringLiteral(".dat")),
                                        QString());
}

} // namespace

class TestPrintWorkingCopies : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    FakePreis preis;
    int pictureCount = 0;

    std::unique_ptr<OrderWidget> makePage()
    {
        auto page = std::make_unique<OrderWidget>();
        page->initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
        return page;
    }

    // A line of a picture of its own.
    OrderItem newLine()
    {
        const QString path = fixtures.jpeg(QStringLiteral("bild_%1.jpg").arg(++pictureCount), QSize(120, 90));
        return makeLine(preis.articles, preis.articles.at(0), path);
    }

    // Places lines on the page; false when not all of them got there.
    static bool place(OrderWidget* page, const QList<OrderItem>& lines)
    {
        const int before = page->getItemCount();
        page->SlotGetOrderItem(lines);
        return page->getItemCount() == before + lines.size();
    }

    // The releases so far have been looked at: a name no picture has is
    // let go after them and is looked at with them or after them.
    static bool releasesLookedAt()
    {
        const qint64 before = workingcopies::cost().namesLooked;
        workingcopies::release({QStringLiteral("kein_bild.jpg")});
        return QTest::qWaitFor([&] { return workingcopies::cost().namesLooked > before; }, 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152) << makeArticle("1002", "Abzug 13x18", 127, 178)
                       << makeArticle("1003", "Abzug 20x30", 203, 305);
    }

    void cleanup()
    {
        PictureIntake::setPreparationWatch(nullptr);
        // A hand-over leaves its wait cursor to the cart.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* folder : {"Images", "Orders"})
            dataFolder(QString::fromLatin1(folder)).removeRecursively();
    }

    void removedLine_copyGoesUnlessNamed_data()
    {
        QTest::addColumn<QString>("alsoNamedBy");
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing else") << QString() << false;
        QTest::newRow("another line of the page") << QStringLiteral("line") << true;
        QTest::newRow("an order in the cart") << QStringLiteral("order") << true;
        QTest::newRow("another editor") << QStringLiteral("editor") << true;
        QTest::newRow("an order file that cannot be read") << QStringLiteral("unreadable") << true;
    }

    void removedLine_copyGoesUnlessNamed()
    {
        QFETCH(QString, alsoNamedBy);
        QFETCH(bool, kept);
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        auto page = makePage();
        const OrderItem removed = newLine();
        const OrderItem staying = newLine();
        QList<OrderItem> lines{removed, staying};
        if (alsoNamedBy == QLatin1String("line"))
            lines << removed;
        QVERIFY(place(page.get(), lines));
        std::unique_ptr<kvtest::HolderStandIn> editor;
        if (alsoNamedBy == QLatin1String("order"))
            QVERIFY(writeOrderFile(QStringLiteral("1700000000001"), {removed}));
        else if (alsoNamedBy == QLatin1String("editor"))
            editor = std::make_unique<kvtest::HolderStandIn>(QStringList{copyOf(removed)});
        else if (alsoNamedBy == QLatin1String("unreadable")) {
            QFile cut(dataFolder(QStringLiteral("Orders")).filePath(QStringLiteral("1700000000002.dat")));
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write("{\"orders\": [{\"Hash\": \"");
        }
        QVERIFY(copiesThere().contains(copyOf(removed)));

        const QList<OrderItemModel*> tables = models(page.get());
        QCOMPARE(tables.size(), 1);
        page->DeleteButtonSlot(0, tables.first());
        QCOMPARE(page->getItemCount(), lines.size() - 1);
        QVERIFY(releasesLookedAt());
        QCOMPARE(copiesThere().contains(copyOf(removed)), kept);
        QVERIFY(copiesThere().contains(copyOf(staying)));
    }

    void pageClearedOrClosed_onlyTheCartsCopiesStay_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("cleared") << false;
        QTest::newRow("closed") << true;
    }

    // Three pictures on the page, one of them in an order of the cart too.
    void pageClearedOrClosed_onlyTheCartsCopiesStay()
    {
        QFETCH(bool, closed);
        auto page = makePage();
        const QList<OrderItem> lines{newLine(), newLine(), newLine()};
        QVERIFY(place(page.get(), lines));
        QVERIFY(writeOrderFile(QStringLiteral("1700000000003"), {lines.at(2)}));
        QStringList all{copyOf(lines.at(0)), copyOf(lines.at(1)), copyOf(lines.at(2))};
        all.sort();
        QCOMPARE(copiesThere(), all);

        if (closed)
            page.reset();
        else
            page->DeleteAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE_WITH_TIMEOUT(copiesThere(), QStringList{copyOf(lines.at(2))}, 10000);
    }

    // Three tabs, one picture size each; the middle tab's trash: the copies
    // of its own pictures go in the run, the copy of a picture it shares
    // with another tab stays, and so do the other tabs' copies and lines.
    void oneTabClosedAmongSeveral_itsCopiesGoInTheRun()
    {
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        auto page = makePage();
        const auto sized = [this](OrderItem line, int article) {
            line.Artikel = preis.articles.at(article);
            return line;
        };
        const OrderItem first = newLine();
        const OrderItem shared = newLine();
        const OrderItem own = sized(newLine(), 1);
        const OrderItem ownToo = sized(newLine(), 1);
        const OrderItem third = sized(newLine(), 2);
        QVERIFY(place(page.get(), {first, shared, own, sized(shared, 1), ownToo, third}));
        const QList<OrderItemModel*> tables = models(page.get());
        QCOMPARE(tables.size(), 3);
        QCOMPARE(tables.at(1)->rowCount(), 3);
        QCOMPARE(copiesThere().size(), 5);

        auto* tabs = page->findChild<RichTextTabWidget*>(QStringLiteral("tabWidget"));
        QVERIFY(tabs);
        QWidget* caption = tabs->tabBar()->tabButton(1, QTabBar::LeftSide);
        auto* trash = caption ? caption->findChild<QPushButton*>(QStringLiteral("TabButton")) : nullptr;
        QVERIFY(trash);
        QTest::mouseClick(trash, Qt::LeftButton);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Artikel löschen ?"));

        QStringList staying{copyOf(first), copyOf(shared), copyOf(third)};
        staying.sort();
        QTRY_COMPARE_WITH_TIMEOUT(copiesThere(), staying, 10000);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(page->getItemCount(), 3);
        QVERIFY(releasesLookedAt());
        QCOMPARE(copiesThere(), staying);
        page->CancelThumbThread();
    }

    // The intake stopped after its first picture: the pictures prepared
    // ahead of it (their copies made) but never placed leave no copy.
    void stoppedIntake_onlyThePlacedCopiesStay()
    {
        std::atomic_int prepared{0};
        PictureIntake::setPreparationWatch([&prepared] { ++prepared; });
        auto page = makePage();
        QList<OrderItem> lines;
        for (int i = 0; i < 8; ++i)
            lines << newLine();
        bool stopped = false;
        connect(page.get(), &OrderWidget::SetTapText, this, [&] {
            if (stopped)
                return;
            stopped = true;
            // At least two pictures are prepared ahead of the first.
            QVERIFY(QTest::qWaitFor([&] { return prepared.load() >= 3; }, 20000));
            page->CancelThumbThread();
        });
        page->SlotGetOrderItem(lines);
        QVERIFY(stopped);
        QVERIFY(page->getItemCount() < lines.size());
        QStringList placed;
        for (OrderItemModel* model : models(page.get()))
            placed << model->workingCopies();
        placed.sort();
        QVERIFY(!placed.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(copiesThere(), placed, 10000);
    }

    // An order reopened from the cart, one line removed, handed over
    // again: while the old order file named the picture its copy stayed;
    // the file written anew names it no more, and the copy goes.
    void handedOverAgain_theRemovedLinesCopyGoes()
    {
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        const QString id = QStringLiteral("1700000000005");
        const QList<OrderItem> lines{newLine(), newLine()};
        QVERIFY(writeOrderFile(id, lines));
        auto page = makePage();
        page->reinitialize(nullptr, &preis, QStringLiteral("BILD"), id, QString(), nullptr);
        QCOMPARE(page->getItemCount(), 2);
        const QList<OrderItemModel*> tables = models(page.get());
        QCOMPARE(tables.size(), 1);
        page->DeleteButtonSlot(0, tables.first());
        QVERIFY(releasesLookedAt());
        QVERIFY(copiesThere().contains(copyOf(lines.at(0))));

        page->WarenkorbButton_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!copiesThere().contains(copyOf(lines.at(0))), 10000);
        QVERIFY(copiesThere().contains(copyOf(lines.at(1))));
        page->CancelThumbThread();
    }

    void removalCost_doesNotGrowWithTheLines_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("10 lines") << 10;
        QTest::newRow("500 lines") << 500;
    }

    // The page and an order in the cart hold count lines each; two of the
    // page's pictures are its alone. The second removal (the cart's order
    // read at the first) looks at its one picture and reads no order file.
    void removalCost_doesNotGrowWithTheLines()
    {
        QFETCH(int, count);
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        auto page = makePage();
        const OrderItem first = newLine();
        const OrderItem second = newLine();
        QList<OrderItem> lines{first, second};
        QList<OrderItem> shared;
        for (int i = 0; i < 12; ++i)
            shared << newLine();
        for (int i = 0; i < count; ++i)
            lines << shared.at(i % shared.size());
        QVERIFY(place(page.get(), lines));
        QList<OrderItem> cart;
        for (int i = 0; i < count; ++i) {
            OrderItem line = shared.at(0);
            line.Hash = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
            cart << line;
        }
        QVERIFY(writeOrderFile(QStringLiteral("1700000000004"), cart));
        OrderItemModel* table = models(page.get()).value(0);
        QVERIFY(table);

        page->DeleteButtonSlot(0, table);
        QTRY_VERIFY_WITH_TIMEOUT(!copiesThere().contains(copyOf(first)), 10000);
        const workingcopies::Cost before = workingcopies::cost();
        page->DeleteButtonSlot(0, table);
        QTRY_VERIFY_WITH_TIMEOUT(!copiesThere().contains(copyOf(second)), 10000);
        const workingcopies::Cost after = workingcopies::cost();
        QCOMPARE(after.namesLooked - before.namesLooked, 1);
        QCOMPARE(after.orderFilesRead - before.orderFilesRead, 0);
        QCOMPARE(page->getItemCount(), count);
        QCOMPARE(copiesThere().size(), qMin(count, int(shared.size())));
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPrintWorkingCopies)
#include "tst_printorder_workingcopies.moc"
