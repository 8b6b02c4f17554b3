// The order history: state texts, price and date texts, the merge of the
// server's order list into "history.db", the archive details, the re-login on
// an expired token and the messages of the history dialog.
//
// For the merge onto a full disk the process enters a user and mount
// namespace of its own before anything else runs, and the test mounts a
// tmpfs of 16 KiB over the history folder; where the system allows no such
// namespace that test is skipped.

#include "AccountTestSupport.h"

#include "HistoryDialog.h"
#include "SettingsAccess.h"
#include "TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <ctime>
#include <memory>

using namespace accounttest;

namespace {

// Computed at every call and creates nothing, so a test can use it to check that the folder is
// absent. init() empties this folder and writeHistory() fills it; the dialog works on the same
// path.
QString historyPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("history"));
}

// Must return void because QVERIFY returns from the function it stands in. A failure here marks
// the test as failed but ends only this helper; the calling test carries on.
void writeJson(const QString& path, const QJsonObject& object)
{
    // QFile::open() makes no folders, and init() has removed the history folder, so without this
    // the first write of a test would fail. The file is closed when the function returns, before a
    // dialog reads it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}

// A file that is missing or does not parse yields an empty object instead of a failure, so the
// error only shows in the caller's comparison, for example of keys().
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// One entry of "history.db" as the program keeps it for a local order. It has no "Status" and no
// "lastchange", so whatever a test later finds under those keys came from the merge or from its
// own insert(). Inserting an existing key such as "Datum" replaces the value.
QJsonObject item(const QString& aid, double preis, bool netto, int menge)
{
    return QJsonObject{{QStringLiteral("AID"), aid},
                       {QStringLiteral("Titel"), QStringLiteral("Fotoabzüge")},
                       {QStringLiteral("Preis"), preis},
                       {QStringLiteral("netto"), netto},
                       {QStringLiteral("GesamtMenge"), menge},
                       {QStringLiteral("Datum"), QStringLiteral("Monday 2 December 2024 10:00:00")}};
}

} // namespace

// QObject has to stay the first base class for moc. QtTest runs the private slots in the order of
// their declaration, with init() and cleanup() around every one and around every row of a _data
// function.
class TestHistoryDialog : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusTexts_data();
    void statusTexts();
    void priceTexts_data();
    void priceTexts();
    void dateText_localEnglish();
    void noHistoryFolder_madeAndServerAsked();
    void notLoggedIn_localHistoryAndHint_data();
    void notLoggedIn_localHistoryAndHint();
    void orderColumns_fitTheirTexts();
    void texts_showWholeAtTheDefaultSize_data();
    void texts_showWholeAtTheDefaultSize();
    void merge_updatesAppendsAndRewrites();
    void merge_fullDisk_historyKeptWholeAndReported();
    void details_lastRowAndMissingArchive();
    void unsafeAid_showsNoDetails();
    void expiredToken_loginThenListAgain();
    void messages_data();
    void messages();

private:
    // Makes a dialog for a logged-in customer; tests of the state before login construct
    // HistoryDialog themselves with empty credentials.
    HistoryDialog* makeDialog(const QString& token = QString());
    void writeHistory(const QJsonArray& items, bool extraKey = false);

    // One lab serves the whole run, while api is made anew on it for each test. Declared before
    // api so that it is destroyed after it.
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    // QPointer turns null when a dialog is deleted elsewhere, so cleanup() cannot delete it a
    // second time.
    QList<QPointer<HistoryDialog>> dialogs;
    kvtest::FixtureDir fixtures;
};

void TestHistoryDialog::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    QVERIFY(price());
    QVERIFY(fixtures.isValid());
}

// Gives each test and each data row an empty start: no stored token from an earlier login, no
// history folder, and a new OrderApiLab whose request list the tests count from zero. Message
// boxes are answered with "OK" so that a modal one cannot block the run; answerer counts them.
void TestHistoryDialog::init()
{
    kvsettings::Settings().clear();
    QDir(historyPath()).removeRecursively();
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(customer());
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->answerAll(QStringLiteral("OK"));
}

// Runs after a failed test too, so dialogs are removed even when a check left the test early. They
// go first, while the answerer and the order server they may still be using exist.
void TestHistoryDialog::cleanup()
{
    for (const QPointer<HistoryDialog>& dialog : std::as_const(dialogs))
        delete dialog.data();
    dialogs.clear();
    answerer.reset();
    api.reset();
}

// By the time this returns the dialog has read the local history and started its request, but the
// answer is handled only once the event loop runs. Tests can therefore check the local rows right
// away and need QTRY_COMPARE or a wait for anything from the server. A test's history file has to
// be written before this call.
HistoryDialog* TestHistoryDialog::makeDialog(const QString& token)
{
    auto* dialog = new HistoryDialog(nullptr, price(), OrderApiCrypto::toRequestForm(kEmail),
                                     OrderApiCrypto::toRequestForm(kPassword), token,
                                     lab.url(QStringLiteral("/kv5/kv5apiV2.php")));
    dialog->show();
    dialogs.append(dialog);
    return dialog;
}

// An empty array still writes a file, with an empty "Items" list, which is a different start from
// having no file. extraKey adds a root key besides "Items", so that the merge test can see what a
// rewrite does with it.
void TestHistoryDialog::writeHistory(const QJsonArray& items, bool extraKey)
{
    QJsonObject root{{QStringLiteral("Items"), items}};
    if (extraKey)
        root.insert(QStringLiteral("Version"), 3);
    writeJson(QDir(historyPath()).filePath(QStringLiteral("history.db")), root);
}

// Several codes share one text, as 1 and 11 or 10 and 13. The last two rows hold that a code
// without a text gives an empty string and not the "kein Status" of 99.
void TestHistoryDialog::statusTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "erfasst";
    QTest::newRow("11") << 11 << "erfasst";
    QTest::newRow("10") << 10 << "bezahlt";
    QTest::newRow("13") << 13 << "bezahlt";
    QTest::newRow("12") << 12 << "Bilddaten nicht komplett";
    QTest::newRow("99") << 99 << "kein Status";
    QTest::newRow("0") << 0 << "defekt";
    QTest::newRow("9") << 9 << "storniert";
    QTest::newRow("14") << 14 << "";
    QTest::newRow("-1") << -1 << "";
}

void TestHistoryDialog::statusTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(HistoryDialog::StatusKlartext(code), text);
}

// German number format: 1234.5 becomes "1.234,50", with a dot for thousands and two decimals. The
// net text has two spaces before the bracket and the gross text one; the comparison is exact, so
// both must stay as they are.
void TestHistoryDialog::priceTexts_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<QString>("text");
    QTest::newRow("gross") << 12.5 << false << QStringLiteral("12,50 € (inkl. MwSt.)");
    QTest::newRow("net thousands") << 1234.5 << true << QStringLiteral("1.234,50 €  (exkl. MwSt.)");
}

void TestHistoryDialog::priceTexts()
{
    QFETCH(double, amount);
    QFETCH(bool, netto);
    QFETCH(QString, text);
    QCOMPARE(HistoryDialog::priceText(amount, netto), text);
}

// The text is in local time, so the zone is fixed for the check: second 0 is midnight UTC, and
// Berlin was one hour ahead on that day, hence 01:00:00. The C library takes over a changed TZ on
// tzset().
void TestHistoryDialog::dateText_localEnglish()
{
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCOMPARE(HistoryDialog::dateText(0), QStringLiteral("Thursday 1 January 1970 01:00:00"));
    // qgetenv() gives an empty array for an unset variable. Setting TZ to an empty value would
    // mean UTC and not the system's zone, so the variable is removed instead.
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

// A customer who logs in on a computer where nothing was ordered yet sees
// the orders that the server knows.
void TestHistoryDialog::noHistoryFolder_madeAndServerAsked()
{
    // Guards the test's premise: with a folder left over, the check below that the dialog made it
    // would prove nothing.
    QVERIFY(!QFileInfo::exists(historyPath()));
    api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1733900000123")},
                           {QStringLiteral("status"), 7},
                           {QStringLiteral("datum"), 1733900000},
                           {QStringLiteral("lastchange"), 1734100000},
                           {QStringLiteral("preis"), 12.5},
                           {QStringLiteral("bilder"), 10}});
    HistoryDialog* dialog = makeDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Auftragshistory"));
    // Checked without waiting, so the folder must exist as soon as the dialog has been made,
    // before an answer of the server.
    QVERIFY(QFileInfo(historyPath()).isDir());
    auto* tree = part<QTreeWidget>(dialog, "treeWidget");
    QTRY_COMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("1733900000123"));
    // Column 1 holds the order number and column 5 the state text; status 7 reads "erledigt".
    QCOMPARE(tree->topLevelItem(0)->text(5), QStringLiteral("erledigt"));
    QCOMPARE(answerer->count(), 0);
    // A logged-in customer is not asked to log in.
    QVERIFY(!part<QLabel>(dialog, "labelAnmelden")->isVisible());
}

// Before logging in the dialog shows what was ordered on this computer and
// says that logging in shows all orders; the server is not asked (it would
// only be sent an empty user). The headers are not cut, also of an empty list.
void TestHistoryDialog::notLoggedIn_localHistoryAndHint_data()
{
    QTest::addColumn<int>("localOrders");
    QTest::newRow("local history") << 2;
    QTest::newRow("nothing ordered here") << 0;
}

// An empty user and password stand for a customer who has not logged in. With 0 local orders no
// file is written at all, so that row also covers a missing "history.db".
void TestHistoryDialog::notLoggedIn_localHistoryAndHint()
{
    QFETCH(int, localOrders);
    QJsonArray items;
    // Gives each order values of its own: i = 0 is order 1733900000120 at 12.50 with 10 pictures,
    // i = 1 is 1733900000121 at 13.50 with 11. The loop further down uses the numbers to check
    // that the rows keep the file's order.
    for (int i = 0; i < localOrders; ++i)
        items.append(item(QStringLiteral("173390000012%1").arg(i), 12.5 + i, false, 10 + i));
    if (localOrders > 0)
        writeHistory(items);
    // Connected before the dialog exists, so that a request sent during construction is recorded
    // as well.
    QSignalSpy received(&lab, &TestLab::requestReceived);
    auto* dialog = new HistoryDialog(nullptr, price(), QString(), QString(), QString(),
                                     lab.url(QStringLiteral("/kv5/kv5apiV2.php")));
    dialog->show();
    // Made without makeDialog(), so it has to be handed to cleanup() here.
    dialogs.append(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    auto* hint = part<QLabel>(dialog, "labelAnmelden");
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("Melden Sie sich an, um alle Ihre Aufträge zu sehen."));
    auto* tree = part<QTreeWidget>(dialog, "treeWidget");
    QCOMPARE(tree->topLevelItemCount(), localOrders);
    for (int i = 0; i < localOrders; ++i)
        QCOMPARE(tree->topLevelItem(i)->text(1), QStringLiteral("173390000012%1").arg(i));
    const QStringList cut = kvtest::cutHeaders(tree);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    // A request would have been sent at construction.
    QVERIFY(!received.wait(1000));
    // Also covers a request that reached the server before the one-second wait began, such as
    // while the window was being exposed.
    QCOMPARE(api->requests().size(), 0);
    QCOMPARE(answerer->count(), 0);
}

// Order numbers, dates and the net price are not cut while the dialog has
// room for them; the list then needs no sideways scrolling.
void TestHistoryDialog::orderColumns_fitTheirTexts()
{
    // This order and the local one have different numbers, so the merge ends with two rows: a
    // local order that the server does not list stays. The large price and the long weekday and
    // month names make the columns wide.
    api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1734000000456")},
                           {QStringLiteral("status"), 7},
                           {QStringLiteral("datum"), 1734000000},
                           {QStringLiteral("lastchange"), 1734050000},
                           {QStringLiteral("preis"), 12345.5},
                           {QStringLiteral("bilder"), 36}});
    QJsonObject local = item(QStringLiteral("1733900000123"), 1234.5, true, 6);
    local.insert(QStringLiteral("Datum"), QStringLiteral("Wednesday 11 December 2024 10:00:00"));
    writeHistory({local});
    HistoryDialog* dialog = makeDialog();
    auto* tree = part<QTreeWidget>(dialog, "treeWidget");
    QTRY_COMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // QTreeView declares sizeHintForColumn() protected while it is public in QAbstractItemView, so
    // it is called through the base class.
    const QAbstractItemView* view = tree;
    for (int c = 0; c < tree->columnCount(); ++c) {
        // A column must fit both its widest cell and its header text, so the larger of the two
        // hints counts.
        const int needed = qMax(view->sizeHintForColumn(c), tree->header()->sectionSizeHint(c));
        QVERIFY2(tree->columnWidth(c) >= needed,
                 qPrintable(QStringLiteral("column %1: %2 < %3").arg(c).arg(tree->columnWidth(c)).arg(needed)));
    }
    // The header's length is the sum of the column widths; if it exceeds the viewport, the tree
    // scrolls sideways even though each column fits its text.
    QVERIFY2(tree->header()->length() <= tree->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(tree->header()->length()).arg(tree->viewport()->width())));
}

// At the size the dialog opens with, every value of both lists shows whole
// without sideways scrolling, also where the texts need more than the
// usual widths (long dates, net prices, long states, every option).
void TestHistoryDialog::texts_showWholeAtTheDefaultSize_data()
{
    // An invalid QSize, as QSize() is, selects the case without a parent window.
    QTest::addColumn<QSize>("window");
    QTest::newRow("without parent, 800 x 600") << QSize();
    QTest::newRow("smallest main window, 900 x 600") << QSize(900, 600);
}

// The customer is not logged in here, so no server list changes the rows while they are measured.
// Only the second order gets an archive: the dialog opens with the last row selected, and its
// archive fills the details list.
void TestHistoryDialog::texts_showWholeAtTheDefaultSize()
{
    QFETCH(QSize, window);
    QJsonObject first = item(QStringLiteral("17338000000017"), 12345.5, true, 120);
    first.insert(QStringLiteral("Datum"), QStringLiteral("Wednesday 11 December 2024 10:00:00"));
    first.insert(QStringLiteral("Status"), QStringLiteral("Bilddaten nicht komplett"));
    QJsonObject second = item(QStringLiteral("1733900000123"), 1234.5, true, 2);
    second.insert(QStringLiteral("Datum"), QStringLiteral("Wednesday 25 September 2024 23:59:59"));
    writeHistory({first, second});
    const QJsonObject line{{QStringLiteral("FilePath"), fixtures.jpeg(QStringLiteral("IMG_20240611_153012_HDR.jpg"))},
                           {QStringLiteral("Artikel"), QStringLiteral("A1015")},
                           {QStringLiteral("CurrentOberflaeche"), QStringLiteral("seidenmatt")},
                           {QStringLiteral("Menge"), 120},
                           {QStringLiteral("Vollbild"), true},
                           {QStringLiteral("DSC"), true},
                           {QStringLiteral("WR"), true}};
    writeJson(QDir(historyPath()).filePath(QStringLiteral("1733900000123.dat")),
              QJsonObject{{QStringLiteral("Orders"),
                           QJsonArray{QJsonObject{{QStringLiteral("OrderTitel"), QStringLiteral("Fotoabzüge Sommer 2024")},
                                                  {QStringLiteral("orders"), QJsonArray{line, line}}}}}});
    // On the stack and declared before the dialog: as parent it deletes the dialog when the test
    // returns, also after a failed check. That is why only the dialog without parent is added to
    // dialogs.
    QMainWindow mainWindow;
    HistoryDialog* dialog = nullptr;
    if (window.isValid()) {
        mainWindow.setObjectName(QStringLiteral("MainWindow"));
        auto* central = new QWidget;
        central->setObjectName(QStringLiteral("centralWidget"));
        mainWindow.setCentralWidget(central);
        mainWindow.resize(window);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        dialog = new HistoryDialog(&mainWindow, price(), QString(), QString(), QString(),
                                   lab.url(QStringLiteral("/kv5/kv5apiV2.php")));
        dialog->show();
    } else {
        dialog = new HistoryDialog(nullptr, price(), QString(), QString(), QString(),
                                   lab.url(QStringLiteral("/kv5/kv5apiV2.php")));
        dialog->show();
        dialogs.append(dialog);
    }
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* tree = part<QTreeWidget>(dialog, "treeWidget");
    auto* details = part<QTreeWidget>(dialog, "treeWidgetDetails");
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(details->topLevelItemCount(), 1);
    // Makes sure the longest options text is really in the list before the widths are judged. It
    // joins three flags: "Vollbild" gives "Unbeschnitten", "DSC" gives "DSC Korrektur" and "WR"
    // gives "weißer Rand".
    QCOMPARE(details->topLevelItem(0)->child(0)->text(5), QStringLiteral("Unbeschnitten, DSC Korrektur, weißer Rand"));
    for (QTreeWidget* list : {tree, details}) {
        const QStringList hidden = kvtest::hiddenTexts(list) + kvtest::cutHeaders(list);
        QVERIFY2(hidden.isEmpty(), qPrintable(list->objectName() + QStringLiteral(": ") + hidden.join(QStringLiteral("; "))));
    }
}

// The server knows two orders. The first matches two local entries with the same number, which
// must both be updated; the second is unknown locally and must be appended.
void TestHistoryDialog::merge_updatesAppendsAndRewrites()
{
    api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1733900000123")},
                           {QStringLiteral("status"), 7},
                           {QStringLiteral("datum"), 1733900000},
                           {QStringLiteral("lastchange"), 1734100000},
                           {QStringLiteral("preis"), 12.5},
                           {QStringLiteral("bilder"), 10}});
    api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1734000000456")},
                           {QStringLiteral("status"), 13},
                           {QStringLiteral("datum"), 1734000000},
                           {QStringLiteral("lastchange"), 1734050000},
                           {QStringLiteral("preis"), 48.9},
                           {QStringLiteral("bilder"), 36}});
    writeHistory({item(QStringLiteral("1733900000123"), 12.5, false, 4), item(QStringLiteral("1733900000123"), 3.0, true, 6)},
                 true);
    HistoryDialog* dialog = makeDialog();
    auto* tree = part<QTreeWidget>(dialog, "treeWidget");
    // Still the local rows alone: no event loop has run since the dialog was made, so the server's
    // answer cannot have been merged yet. The prices are compared in this state.
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(4), QStringLiteral("12,50 € (inkl. MwSt.)"));
    QCOMPARE(tree->topLevelItem(1)->text(4), QStringLiteral("3,00 €  (exkl. MwSt.)"));
    QCOMPARE(tree->topLevelItem(0)->textAlignment(1), int(Qt::AlignHCenter | Qt::AlignVCenter));
    // Two local rows plus the one appended order; the first server order adds no row because its
    // number is already there.
    QTRY_COMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(api->requests(QStringLiteral("kv5auftragsliste")).first().jsonMap().value(QStringLiteral("data")).toMap(),
             (QVariantMap{{QStringLiteral("filter"), QVariantMap()}}));

    QCOMPARE(tree->topLevelItem(0)->text(5), QStringLiteral("erledigt"));
    QTreeWidgetItem* added = tree->topLevelItem(2);
    QCOMPARE(added->text(0), QStringLiteral("3"));
    QCOMPARE(added->text(1), QStringLiteral("1734000000456"));
    QCOMPARE(added->text(3), QStringLiteral("36"));
    QCOMPARE(added->text(4), QStringLiteral("48,90 € (inkl. MwSt.)"));
    QCOMPARE(added->text(5), QStringLiteral("bezahlt"));

    const QJsonObject file = readJson(QDir(historyPath()).filePath(QStringLiteral("history.db")));
    // The rewrite keeps "Items" only: the "Version" key written at the start is gone.
    QCOMPARE(file.keys(), QStringList{QStringLiteral("Items")});
    const QJsonArray items = file.value(QLatin1String("Items")).toArray();
    QCOMPARE(items.size(), 3);
    // Both entries with the shared number carry the server's state and its change time, stored as
    // text and not as seconds, while the local title is kept.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(items.at(i).toObject().value(QLatin1String("Status")).toString(), QStringLiteral("erledigt"));
        QCOMPARE(items.at(i).toObject().value(QLatin1String("lastchange")).toString(), HistoryDialog::dateText(1734100000));
        QCOMPARE(items.at(i).toObject().value(QLatin1String("Titel")).toString(), QStringLiteral("Fotoabzüge"));
    }
    const QJsonObject appended = items.at(2).toObject();
    QCOMPARE(appended.value(QLatin1String("Titel")).toString(), QStringLiteral("Internetbestellung"));
    // The default of true makes a missing "netto" key fail; with a default of false it would pass
    // unnoticed.
    QCOMPARE(appended.value(QLatin1String("netto")).toBool(true), false);
    QCOMPARE(appended.value(QLatin1String("Preis")).toDouble(), 48.9);
    QCOMPARE(appended.value(QLatin1String("GesamtMenge")).toInt(), 36);
    QCOMPARE(appended.value(QLatin1String("Datum")).toString(), HistoryDialog::dateText(1734000000));
}

// The merged list is larger than the disk's free space: "history.db" keeps
// its last state whole (no cut file that a later start could not read), the
// customer is told why the history was not updated, and the list shows the
// server's orders all the same.
void TestHistoryDialog::merge_fullDisk_historyKeptWholeAndReported()
{
    // Has to come before the mount, which needs the process's own namespace; without one the test
    // is skipped here.
    KV_NEED_OWN_MOUNTS();
    // Mounted before writeHistory(), so that the old "history.db" lies on the small disk. Written
    // earlier, it would be covered by the mount.
    kvtest::TinyDataDisk disk(QStringLiteral("history"));
    QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));
    writeHistory({item(QStringLiteral("1733900000123"), 12.5, false, 4)});
    const QString path = QDir(historyPath()).filePath(QStringLiteral("history.db"));
    const QByteArray before = kvtest::fileBytes(path);
    QVERIFY(!before.isEmpty());
    // About 250 bytes each in the file: far more than 16 KiB.
    const int listed = 120;
    // The index is padded to three digits, so i = 7 gives 1734000000007 and every number keeps 13
    // digits. At about 250 bytes each, 120 orders need some 30000 bytes against the 16384 of the
    // disk.
    for (int i = 0; i < listed; ++i)
        api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1734000000%1").arg(i, 3, 10, QLatin1Char('0'))},
                               {QStringLiteral("status"), 7},
                               {QStringLiteral("datum"), 1734000000 + i},
                               {QStringLiteral("lastchange"), 1734050000 + i},
                               {QStringLiteral("preis"), 12.5},
                               {QStringLiteral("bilder"), 10}});
    HistoryDialog* dialog = makeDialog();
    QVERIFY(answerer->waitForCount(1, 20000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    const QString text = answerer->last().text;
    // Three parts are checked on their own, what failed, which file and why, so the wording
    // between them may change.
    QVERIFY2(text.startsWith(QStringLiteral("Die Auftragshistory konnte nicht aktualisiert werden.")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("„history.db“")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Auf dem Datenträger ist nicht genug Platz.")), qPrintable(text));
    QCOMPARE(kvtest::fileBytes(path), before);
    // Hidden and system files are listed too, so that a temporary file left by the failed write
    // would be found.
    QCOMPARE(QDir(historyPath()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"history.db"});
    // The one local order and the 120 of the server: the rows are complete although the file still
    // holds a single entry.
    QCOMPARE(part<QTreeWidget>(dialog, "treeWidget")->topLevelItemCount(), 1 + listed);
}

// The last order has an archive and the first has none. Opening the dialog shows the details of
// the last row; selecting the first must clear them and show the note instead.
void TestHistoryDialog::details_lastRowAndMissingArchive()
{
    const QString picture = fixtures.jpeg(QStringLiteral("bild.jpg"));
    writeHistory({item(QStringLiteral("1733800000001"), 1.0, false, 1), item(QStringLiteral("1733900000123"), 12.5, false, 2)});
    const QJsonObject line{{QStringLiteral("FilePath"), picture},
                           {QStringLiteral("Artikel"), QStringLiteral("A1015")},
                           {QStringLiteral("CurrentOberflaeche"), QStringLiteral("matt")},
                           {QStringLiteral("Menge"), 2},
                           {QStringLiteral("Vollbild"), true},
                           {QStringLiteral("DSC"), true},
                           {QStringLiteral("WR"), true}};
    // The second line differs in three values: its picture does not exist, and "Vollbild" and
    // "DSC" are off. Its options text thus becomes "Beschnitten, weißer Rand", with nothing for
    // the missing correction.
    QJsonObject moved = line;
    moved.insert(QStringLiteral("FilePath"), QStringLiteral("/nirgends/weg.jpg"));
    moved.insert(QStringLiteral("Vollbild"), false);
    moved.insert(QStringLiteral("DSC"), false);
    writeJson(QDir(historyPath()).filePath(QStringLiteral("1733900000123.dat")),
              QJsonObject{{QStringLiteral("Orders"),
                           QJsonArray{QJsonObject{{QStringLiteral("OrderTitel"), QStringLiteral("Fotoabzüge")},
                                                  {QStringLiteral("orders"), QJsonArray{line, moved}}}}}});
    HistoryDialog* dialog = makeDialog();
    auto* tree = part<QTreeWidget>(dialog, "treeWidget");
    auto* details = part<QTreeWidget>(dialog, "treeWidgetDetails");
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().first()->text(1), QStringLiteral("1733900000123"));
    QVERIFY(part<QLabel>(dialog, "labelNotFound")->isHidden());
    QCOMPARE(details->topLevelItemCount(), 1);
    QTreeWidgetItem* order = details->topLevelItem(0);
    QCOMPARE(order->text(0), QStringLiteral("1"));
    QCOMPARE(order->text(1), QStringLiteral("Fotoabzüge"));
    QVERIFY(order->isExpanded());
    QCOMPARE(order->childCount(), 2);
    QCOMPARE(order->child(0)->text(1), QStringLiteral("bild.jpg"));
    // The tool tip holds the canonical path, with symbolic links resolved, so the expected value
    // is resolved as well. A picture that does not exist has no such path, and its tool tip stays
    // empty.
    QCOMPARE(order->child(0)->toolTip(1), QFileInfo(picture).canonicalFilePath());
    QCOMPARE(order->child(0)->text(2), price()->GetArtikel(QStringLiteral("A1015")).Bezeichnung);
    // Without this the comparison above would also pass if the article were unknown and both names
    // were empty.
    QVERIFY(!order->child(0)->text(2).isEmpty());
    QCOMPARE(order->child(0)->text(5), QStringLiteral("Unbeschnitten, DSC Korrektur, weißer Rand"));
    QCOMPARE(order->child(1)->text(1), QStringLiteral("weg.jpg"));
    QVERIFY(order->child(1)->toolTip(1).isEmpty());
    QCOMPARE(order->child(1)->text(5), QStringLiteral("Beschnitten, weißer Rand"));

    tree->topLevelItem(0)->setSelected(true);
    tree->setCurrentItem(tree->topLevelItem(0));
    QVERIFY(!part<QLabel>(dialog, "labelNotFound")->isHidden());
    QCOMPARE(details->topLevelItemCount(), 0);
}

void TestHistoryDialog::unsafeAid_showsNoDetails()
{
    // An archive outside the history folder that a server id could reach.
    writeHistory({item(QStringLiteral("../1733900000123"), 1.0, false, 1)});
    // The order number with ".dat" added, taken from the history folder, leads exactly to this
    // file beside the folder.
    const QString outside = QDir(historyPath()).filePath(QStringLiteral("../1733900000123.dat"));
    writeJson(outside, QJsonObject{{QStringLiteral("Orders"),
                                    QJsonArray{QJsonObject{{QStringLiteral("OrderTitel"), QStringLiteral("x")}}}}});
    // The archive is there and has an order in it, so an empty details list cannot come from a
    // missing file. The row itself is still listed and selected.
    QVERIFY(QFileInfo::exists(outside));
    HistoryDialog* dialog = makeDialog();
    QCOMPARE(part<QTreeWidget>(dialog, "treeWidget")->selectedItems().size(), 1);
    QCOMPARE(part<QTreeWidget>(dialog, "treeWidgetDetails")->topLevelItemCount(), 0);
}

// The expected sequence is a list request with the old token, which the server refuses, one login
// through "kv5getadress", and a second list request with the new token. The customer sees no
// message.
void TestHistoryDialog::expiredToken_loginThenListAgain()
{
    writeHistory({});
    // Issued first and then expired, so the server meets a token it once gave out and not an
    // unknown one.
    const QString token = api->issueToken(kEmail);
    api->expireToken(token);
    makeDialog(token);
    QTRY_COMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 2);
    QCOMPARE(api->requests(QStringLiteral("kv5getadress")).size(), 1);
    const QVariantMap login = api->requests(QStringLiteral("kv5getadress")).first().jsonMap();
    // The login identifies the customer by user and password; the expired token must not travel
    // with it.
    QVERIFY(!login.contains(QStringLiteral("token")));
    QCOMPARE(OrderApiCrypto::fromRequestForm(login.value(QStringLiteral("user")).toString()), kEmail);
    const QString newToken = api->requests(QStringLiteral("kv5auftragsliste")).last().jsonMap().value(QStringLiteral("token")).toString();
    QVERIFY(api->validTokens().contains(newToken));
    // By the time the second list request has arrived, the new token must already be in the
    // settings, in its stored form. The customer number from the login is kept next to it as plain
    // text.
    QCOMPARE(stored(QStringLiteral("Userdata/token")), newToken);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Userdata/knr")).toString(), QStringLiteral("4711"));
    QCOMPARE(answerer->count(), 0);
}

// An empty title means that no message may appear. Code 3 shows a text of the program although the
// server sends one of its own, and code 5 shows the server's text unchanged, angle brackets
// included.
void TestHistoryDialog::messages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 silent") << 1 << "" << "";
    QTest::newRow("4 silent") << 4 << "" << "";
    QTest::newRow("3") << 3 << "Hinweis" << "Sie haben keine Berechtigung für diese Funktion !";
    QTest::newRow("5 server text") << 5 << "Fehler" << "Auftrag <doppelt>";
    QTest::newRow("stall silent") << -100 << "" << "";
}

void TestHistoryDialog::messages()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, text);
    writeHistory({});
    // In this test -100 selects a request that is never answered in time instead of a queued
    // error. The timing must be set before the dialog is made, because the request starts there.
    if (code == -100) {
        // Long enough for the lab to take the request in before the client
        // gives up, also in a slow sanitizer build.
        OrderApiTiming timing;
        timing.requestMs = 1500;
        OrderApiTiming::setCurrent(timing);
        api->queueStall(QStringLiteral("kv5auftragsliste"));
    } else {
        // The same server text goes with every code, so a row that expects another text or none
        // also shows that the server's was not used.
        api->queueError(QStringLiteral("kv5auftragsliste"), code, QStringLiteral("Auftrag <doppelt>"));
    }
    makeDialog();
    QTRY_COMPARE(api->requests().size(), 1);
    if (title.isEmpty()) {
        // That nothing appears can only be seen by waiting. For the stall the wait must outlast
        // the 1500 ms limit set above, otherwise the check would run before the client gives up.
        QTest::qWait(code == -100 ? 2000 : 200);
        QCOMPARE(answerer->count(), 0);
    } else {
        QVERIFY(answerer->waitForCount(1));
        QCOMPARE(answerer->last().title, title);
        QCOMPARE(answerer->last().text, text);
    }
    // The timing was set through a static function and outlives this test, so the shortened limit
    // is taken back for whatever runs next.
    OrderApiTiming::reset();
}

// The Q_OBJECT class is declared in this source and not in a header, so its moc file has to be
// included after it; without that the class has no meta-object and the program does not link.
KV_TEST_MAIN(TestHistoryDialog)
#include "tst_historydialog.moc"
