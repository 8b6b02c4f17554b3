// The hand-over of a photo book to the cart: the order file with its pages,
// "FBMAP" and "EBMap", the settings and the cart signal, cancelling, a failed
// write, and the reopen of a handed-over book.
#include "KvTest.h"
#include "ModalAnswerer.h"
#include "SettingsAccess.h"

#include "BookTestSupport.h"
#include "EADialog.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <functional>

using namespace booktest;

namespace {

// Runs act on the parents'-album dialog once the hand-over shows it; gives
// up after five seconds so that a missing dialog fails instead of hanging.
class AlbumDialogHand : public QObject
{
public:
    // Must be constructed before the hand-over is triggered: the dialog blocks that call, so only
    // a timer already running can reach it from the dialog's own event loop.
    explicit AlbumDialogHand(std::function<void(EADialog*)> act) : act(std::move(act))
    {
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start(10);
    }
    // Stays false when no dialog turned up, so a test checks it right after the hand-over, before
    // it looks at files or signals.
    bool seen = false;

private:
    void poll()
    {
        // Counts timer ticks, not time: 500 polls at 10 ms make the five seconds, and tick 501
        // stops the timer with seen still false.
        if (++ticks > 500) {
            timer.stop();
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<EADialog*>(widget);
            // A dialog that exists but is not shown yet is passed over; the next tick looks again.
            if (dialog && dialog->isVisible()) {
                // Stopped before act runs, because act may let events through and a further tick
                // would then handle the same dialog twice.
                timer.stop();
                seen = true;
                act(dialog);
                return;
            }
        }
    }
    std::function<void(EADialog*)> act;
    QTimer timer;
    int ticks = 0;
};

// Has the signature of act, so a test that leaves the quantities alone can pass it to
// AlbumDialogHand directly.
void pressWeiter(EADialog* dialog)
{
    dialog->findChild<QPushButton*>(QStringLiteral("pbWeiter"))->click();
}

// The quantity editor sits in column 3 as a widget that contains the spin box. Returns null when
// the row does not exist or has no editor, which is why callers test the result before using it.
QSpinBox* spinBoxAt(EADialog* dialog, int row)
{
    QWidget* editor = dialog->table()->indexWidget(dialog->table()->model()->index(row, 3));
    return editor ? editor->findChild<QSpinBox*>(QStringLiteral("SpinBox")) : nullptr;
}

// The id has to be noted before the hand-over, since a successful one gives the page a new id
// while the file keeps the old one.
QString orderFile(const QString& id)
{
    return dataPath(QStringLiteral("Orders/") + id + QStringLiteral(".dat"));
}

// Reads the "orders" list of a written file, for comparison with booktest::pathsOf() of the pages
// taken in. A line without "FilePath" yields an empty string instead of being left out, so the
// comparison also notices it.
QStringList pathsOf(const QVariantList& orders)
{
    QStringList paths;
    for (const QVariant& line : orders)
        paths << line.toMap().value("FilePath").toString();
    return paths;
}

} // namespace

// The tests share one pattern: build a page, note its id, arm an AlbumDialogHand, trigger the
// hand-over, check that the dialog was seen, and then compare the file under the noted id, the
// signal and the page's state. The pictures and the price object are shared by all tests; order
// files and templates are not.
class TestPhotoBookHandover : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    PreisInterface* preis = nullptr;
    int batch = 0;

    // The batch number is raised first, so the first call names its pictures with "h1_" and the
    // next with "h2_". Calls therefore never share a picture name in the common fixture folder.
    QList<OrderItem> lines(int count, const QString& artNr = QStringLiteral("FBS2121"))
    {
        return pageLines(preis, fixtures, QStringLiteral("h%1_").arg(++batch), count, artNr);
    }

    // The album of the 21x21 book, with every standard page paired.
    void writeAlbumTemplate()
    {
        // init() removes "Products", so each test that expects an album row has to write this
        // itself before the hand-over.
        QVERIFY(QDir().mkpath(dataPath("Products/Settings")));
        QVERIFY(writeJson(dataPath("Products/Settings/BB15-2121.json"),
                          {{"ARTIKELNUMMER", "BB15-2121"},
                           {"DEFAULTARTIKEL", "EAS2121"},
                           {"PAIRING", QVariantMap{{"FBS2121", "EAS2121"}, {"FBS2121P", "EAS2121P"}}}}));
    }

    // Override cursors form a stack and one restore takes off just one, hence the loop. A
    // successful hand-over leaves its wait cursor in place, which would otherwise spoil the checks
    // for a missing cursor in later tests.
    static void clearCursors()
    {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis = standInPrices();
        QVERIFY2(preis, "the price plugin stand-in does not load");
    }

    // Starting without order files lets the tests compare exact file counts. The setting gets a
    // known value so that a test can tell whether the hand-over touched it.
    void init()
    {
        QDir(dataPath("Orders")).removeRecursively();
        QDir(dataPath("Products")).removeRecursively();
        kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1700000000999"));
    }

    void cleanup()
    {
        clearCursors();
        // Objects marked with deleteLater() are deleted here, so that no widget of this test is
        // found among the top-level widgets in the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void weiter_writesOrderFileAndOpensCart()
    {
        writeAlbumTemplate();
        auto page = makePage(preis);
        const QList<OrderItem> pages = lines(3);
        page->SlotGetOrderItem(pages);
        QPushButton* button = cartButton(page.get());
        QVERIFY(button && button->isEnabled());
        QSignalSpy cart(page.get(), &BuchWidget::OpenCartSignal);
        // Remains -1 if the signal never arrives, which differs from 0, a signal sent without any
        // wait cursor.
        int cursorsAtSignal = -1;
        // Runs inside the emit, so it sees the cursors exactly as the cart would. The stack can
        // only be counted by emptying it: with one wait cursor the count becomes 1, and one is
        // then pushed back so the page goes on unchanged.
        connect(page.get(), &BuchWidget::OpenCartSignal, this, [&] {
            cursorsAtSignal = 0;
            for (QCursor* c = QApplication::overrideCursor(); c; c = QApplication::overrideCursor()) {
                QCOMPARE(c->shape(), Qt::WaitCursor);
                ++cursorsAtSignal;
                QApplication::restoreOverrideCursor();
            }
            for (int i = 0; i < cursorsAtSignal; ++i)
                QApplication::setOverrideCursor(Qt::WaitCursor);
        });
        const QString before = page->currentAID();

        AlbumDialogHand hand([](EADialog* dialog) {
            QSpinBox* box = spinBoxAt(dialog, 0);
            if (box)
                box->setValue(3);
            pressWeiter(dialog);
        });
        // Returns only after the dialog has closed, so everything below sees the finished
        // hand-over.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(hand.seen);

        const QVariantMap written = readJson(orderFile(before));
        QVERIFY2(!written.isEmpty(), qPrintable(orderFile(before)));
        QCOMPARE(pathsOf(written.value("orders").toList()), booktest::pathsOf(pages));
        // Only the selected item of the sub-option is written, not its list of choices.
        QCOMPARE(written.value("FBMAP").toMap(),
                 (QVariantMap{{"ARTIKELNUMMER", "FB2121"},
                              {"SUBGROUP", "FOTOBUCH"},
                              {"SUBOPTION", QVariantMap{{"ITEM_SELECTED", "FBP170"}}}}));
        // The key is the album's article number from the template, the value the quantity set in
        // the dialog.
        QCOMPARE(written.value("EBMap").toMap(), (QVariantMap{{"BB15-2121", 3}}));
        QVERIFY(written.value("OrderTitel").toString().startsWith(QStringLiteral(" Fotobuch ")));

        // The marker of an unsettled transfer stays for the cart.
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1700000000999"));
        QCOMPARE(cart.count(), 1);
        // The signal carries the id the file was written under, although the page has a new one by
        // the time the call returns.
        QCOMPARE(cart.first(), (QList<QVariant>{false, before, QStringLiteral("BUCH")}));
        QCOMPARE(cursorsAtSignal, 1);
        QVERIFY(page->currentAID() != before);
        QVERIFY(!button->isEnabled());
        // The dialog is gone once exec has returned.
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<EADialog*>(widget));

        // Again, with the same pages: a second file under the new id.
        clearCursors();
        const QString second = page->currentAID();
        // Leaves the quantity alone, so the 3 expected in the second file shows that the page kept
        // it from the first hand-over.
        AlbumDialogHand again(pressWeiter);
        // The button is disabled after the first hand-over and would ignore a click, so the slot
        // is called directly.
        page->WarenkorbButton_clicked();
        QVERIFY(again.seen);
        QCOMPARE(cart.count(), 2);
        QCOMPARE(cart.last().at(1).toString(), second);
        const QVariantMap secondFile = readJson(orderFile(second));
        QCOMPARE(secondFile.value("orders"), written.value("orders"));
        QCOMPARE(secondFile.value("EBMap").toMap(), (QVariantMap{{"BB15-2121", 3}}));
        QCOMPARE(QDir(dataPath("Orders")).entryList(QDir::Files).size(), 2);
        // Tests that have taken in pictures call this before the page goes out of scope.
        page->CancelThumbThread();
    }

    void emptyBook_stillReachesCart()
    {
        auto page = makePage(preis);
        QSignalSpy cart(page.get(), &BuchWidget::OpenCartSignal);
        const QString before = page->currentAID();
        AlbumDialogHand hand(pressWeiter);
        page->WarenkorbButton_clicked();
        QVERIFY(hand.seen);
        QCOMPARE(cart.count(), 1);
        const QVariantMap written = readJson(orderFile(before));
        // Checked on its own, because a missing key would also read as an empty list. The same
        // goes for "EBMap" below.
        QVERIFY(written.contains("orders"));
        QCOMPARE(written.value("orders").toList().size(), 0);
        QVERIFY(written.contains("EBMap"));
        QCOMPARE(written.value("EBMap").toMap(), QVariantMap());
    }

    void bookMap_data()
    {
        QTest::addColumn<QVariantMap>("articleMap");
        QTest::addColumn<QVariantMap>("expected");
        // Missing entries are written as JSON null.
        const QVariant null = QVariant::fromValue(nullptr);
        // The selection, FBP250, differs from the default, FBP170, so a row using this map fails
        // if the default is written instead.
        const QVariantMap options{{"ITEMS", QVariantList{"FBP170", "FBP250"}},
                                  {"TEXT", "Papier"},
                                  {"DEFAULT", "FBP170"},
                                  {"ITEM_SELECTED", "FBP250"}};
        // "INCPAGES" is dropped, and without a sub-option in the article map no such key is
        // written, not even as null.
        QTest::newRow("no options")
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"}, {"SUBGROUP", "FOTOBUCH"}, {"INCPAGES", 16}}
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"}, {"SUBGROUP", "FOTOBUCH"}};
        QTest::newRow("missing number and sub-group")
            << QVariantMap{{"INCPAGES", 16}}
            << QVariantMap{{"ARTIKELNUMMER", null}, {"SUBGROUP", null}};
        QTest::newRow("sub-option only its selection")
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"}, {"SUBGROUP", "FOTOBUCH"}, {"SUBOPTION", options}}
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"},
                           {"SUBGROUP", "FOTOBUCH"},
                           {"SUBOPTION", QVariantMap{{"ITEM_SELECTED", "FBP250"}}}};
        // "ITEMS" is dropped, while the selection and both cover entries are kept.
        QTest::newRow("cover picture in main option")
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"},
                           {"SUBGROUP", "FOTOBUCH"},
                           {"MAINOPTION", QVariantMap{{"ITEMS", QVariantList{"FBE2121H"}},
                                                      {"ITEM_SELECTED", "FBE2121H"},
                                                      {"FB_FILENAME", "abc.jpg"},
                                                      {"FB_ORIGINAL", "/home/k/cover.jpg"}}}}
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"},
                           {"SUBGROUP", "FOTOBUCH"},
                           {"MAINOPTION", QVariantMap{{"ITEM_SELECTED", "FBE2121H"},
                                                      {"FB_FILENAME", "abc.jpg"},
                                                      {"FB_ORIGINAL", "/home/k/cover.jpg"}}}};
        // Once there is a main option, both cover keys are written even if the article map lacks
        // them.
        QTest::newRow("main option without cover picture")
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"},
                           {"SUBGROUP", "FOTOBUCH"},
                           {"MAINOPTION", QVariantMap{{"ITEM_SELECTED", "FBE2121S"}}}}
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"},
                           {"SUBGROUP", "FOTOBUCH"},
                           {"MAINOPTION", QVariantMap{{"ITEM_SELECTED", "FBE2121S"},
                                                      {"FB_FILENAME", null},
                                                      {"FB_ORIGINAL", null}}}};
    }

    void bookMap()
    {
        QFETCH(QVariantMap, articleMap);
        QFETCH(QVariantMap, expected);
        auto page = makePage(preis, nullptr, articleMap);
        // A loaded order file: its other keys travel on unchanged.
        const QString loaded = dataPath("Orders/1700000000111.dat");
        // The old "FBMAP" has a key that no expected map contains, so the comparison fails if the
        // new map is merged into it instead of replacing it.
        QVERIFY(writeJson(loaded, {{"Kommentar", "bitte matt"}, {"FBMAP", QVariantMap{{"ALT", 1}}}}));
        page->LoadFromFile(loaded);
        // Read after loading, so that it is the id the hand-over really writes under.
        const QString before = page->currentAID();
        AlbumDialogHand hand(pressWeiter);
        page->WarenkorbButton_clicked();
        QVERIFY(hand.seen);
        const QVariantMap written = readJson(orderFile(before));
        QCOMPARE(written.value("FBMAP").toMap(), expected);
        QCOMPARE(written.value("Kommentar").toString(), QStringLiteral("bitte matt"));
    }

    void cancel_changesNothing_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Abbrechen") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close button") << 2;
    }

    void cancel_changesNothing()
    {
        QFETCH(int, way);
        auto page = makePage(preis);
        page->SlotGetOrderItem(lines(2));
        QPushButton* button = cartButton(page.get());
        QVERIFY(button && button->isEnabled());
        QSignalSpy cart(page.get(), &BuchWidget::OpenCartSignal);
        const QString before = page->currentAID();
        AlbumDialogHand hand([way](EADialog* dialog) {
            if (way == 0)
                dialog->findChild<QPushButton*>(QStringLiteral("pbBack"))->click();
            else if (way == 1)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        });
        page->WarenkorbButton_clicked();
        QVERIFY(hand.seen);
        QCOMPARE(cart.count(), 0);
        // A folder that does not exist also lists no files, so this holds whether or not "Orders"
        // was created.
        QCOMPARE(QDir(dataPath("Orders")).entryList(QDir::Files).size(), 0);
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1700000000999"));
        QCOMPARE(page->currentAID(), before);
        QVERIFY(button->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(page->currentOrderMap().value("orders").toList().size(), 2);
        QCOMPARE(page->currentOrderMap().value("FBMAP").toMap().value("ARTIKELNUMMER").toString(),
                 QStringLiteral("FB2121"));
        // The quantities of a cancelled dialog must not get into the order held in memory, or a
        // later hand-over could write them.
        QVERIFY(!page->currentOrderMap().contains("EBMap"));
        page->CancelThumbThread();
    }

    void failedWrite_isNoSuccess()
    {
        auto page = makePage(preis);
        page->SlotGetOrderItem(lines(2));
        QPushButton* button = cartButton(page.get());
        QVERIFY(button && button->isEnabled());
        const QString before = page->currentAID();
        // A folder where the order file belongs: the file cannot take its place.
        QVERIFY(QDir().mkpath(orderFile(before)));
        QSignalSpy cart(page.get(), &BuchWidget::OpenCartSignal);
        // Has to be in place before the hand-over, because the error message blocks until it is
        // answered.
        kvtest::ModalAnswerer answerer;
        answerer.answerAll(QStringLiteral("OK"));
        AlbumDialogHand hand(pressWeiter);
        page->WarenkorbButton_clicked();
        QVERIFY(hand.seen);
        QVERIFY(answerer.count() >= 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Fehler"));
        QCOMPARE(answerer.last().text, QStringLiteral("Die Bestellung konnte nicht gespeichert werden."));
        QCOMPARE(cart.count(), 0);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1700000000999"));
        // With the id, the pages' button and the setting unchanged, the customer can try the same
        // hand-over again.
        QCOMPARE(page->currentAID(), before);
        QVERIFY(button->isEnabled());
        page->CancelThumbThread();
    }

    void reopen_bringsBookBackAndRewritesSameFile()
    {
        writeAlbumTemplate();
        auto page = makePage(preis);
        const QList<OrderItem> pages = lines(3);
        page->SlotGetOrderItem(pages);
        // Noted before the hand-over, since the reopen must ask for exactly this order.
        const QString id = page->currentAID();
        AlbumDialogHand hand([](EADialog* dialog) {
            if (QSpinBox* box = spinBoxAt(dialog, 0))
                box->setValue(4);
            pressWeiter(dialog);
        });
        page->WarenkorbButton_clicked();
        QVERIFY(hand.seen);
        QVERIFY(QFile::exists(orderFile(id)));
        clearCursors();

        // The cart sends the book back: the main window clears the page and
        // sets it up again with the order's id.
        page->DeleteAll();
        page->reinitialize(nullptr, preis, QStringLiteral("BUCH"), id, QStringLiteral("FOTOBUCH"), nullptr,
                           QStringLiteral("FBS2121,FBS2121P"), squareBook());
        QCOMPARE(page->currentAID(), id);
        // All three pages have the same article number and come back in a single table, in their
        // old order.
        QCOMPARE(models(page.get()).size(), 1);
        QCOMPARE(booktest::pathsOf(models(page.get()).first()), booktest::pathsOf(pages));

        // Stays -1 if the dialog has no album row, so that case is not mistaken for a quantity of
        // 0.
        int shown = -1;
        // Reads the quantity before confirming and sets nothing: the 4 can only come from what the
        // first hand-over stored.
        AlbumDialogHand reopened([&shown](EADialog* dialog) {
            if (QSpinBox* box = spinBoxAt(dialog, 0))
                shown = box->value();
            pressWeiter(dialog);
        });
        page->WarenkorbButton_clicked();
        QVERIFY(reopened.seen);
        QCOMPARE(shown, 4);
        // Comparing the whole list shows both that the file kept its name and that no second one
        // appeared under a new id.
        QCOMPARE(QDir(dataPath("Orders")).entryList(QDir::Files), QStringList{id + QStringLiteral(".dat")});
        const QVariantMap rewritten = readJson(orderFile(id));
        QCOMPARE(pathsOf(rewritten.value("orders").toList()), booktest::pathsOf(pages));
        QCOMPARE(rewritten.value("EBMap").toMap(), (QVariantMap{{"BB15-2121", 4}}));
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPhotoBookHandover)
#include "tst_photobook_handover.moc"
