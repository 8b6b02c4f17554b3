// The cart list and its entry widgets: placing and colouring entries, the
// running total, deleting an entry with its order file (and the working
// copies only it named), rewriting the order file after a title change (and
// telling a title that could not be written) and recomputing every entry.
#include "KvKit.h"

#include "CartTestSupport.h"
#include "ModalAnswerer.h"
#include "SettingsAccess.h"
#include "TinyDisk.h"

#include "JsonSerializer.h"
#include "WorkingCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <optional>

using namespace carttest;

namespace {

QString ordersDir()
{
    // The folder is created again on each call, so a test can use it right after init() has
    // removed it.
    return dataFolder(QStringLiteral("Orders"));
}

// Writes an order file as an editor does and returns its path.
QString writeOrderFile(const QString& name, const CartOrderStruct& entry, const QVariantMap& extra = {},
                       bool compact = false)
{
    QVariantList lines;
    for (const OrderItem& line : entry.orders)
        lines << line.toVariant();
    // The extra keys go in first, so the entry's own orders and title win if a key of the same
    // name is among them.
    QVariantMap map = extra;
    map.insert(QStringLiteral("orders"), lines);
    map.insert(QStringLiteral("OrderTitel"), entry.OrderTitel);
    const QString path = ordersDir() + QLatin1Char('/') + name;
    QFile f(path);
    // An empty path reports the failure; used as OrderFile it would look like an entry from
    // memory, so check it where the file matters.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The compact form lets a test see a rewrite: the same content written indented has other
    // bytes. The file is closed when f goes out of scope, before the caller goes on.
    f.write(QJsonDocument(QJsonObject::fromVariantMap(map))
                .toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented));
    return path;
}

QVariantMap readMap(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Text that is no JSON object also gives an empty map, so a damaged file fails a comparison
    // with the expected keys. Comparing maps ignores key order and indentation; readBytes() is for
    // checks that must see those.
    return QJsonDocument::fromJson(f.readAll()).object().toVariantMap();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A missing file and an empty one both give an empty array; where the difference matters, test
    // for existence as well.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString labelText(const QWidget* w, const QString& name)
{
    auto* label = w->findChild<QLabel*>(name);
    // A missing label yields a visible text, so the comparison fails with a readable message and
    // no null pointer is followed.
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// Its process has mounts of its own for a full disk and a folder that takes
// no file.
class TestCartList : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each test function and each of its data rows, so
    // no row sees the order files of the row before.
    void init();
    void cleanup();
    void entryWidgetForm();
    void entriesStandBetweenHeaderAndSums();
    void runningTotalAndEdit();
    void deleteQuestion_data();
    void deleteQuestion();
    void deleteTouchesOnlyTheEntrysFile();
    void deletedEntry_itsCopiesGoUnlessAnotherOrderNamesThem();
    void entryWithoutLinesAnswersToItsFileName();
    void titleRewrite_data();
    void titleRewrite();
    void titleNotWritten_toldAndFileTitleShown_data();
    void titleNotWritten_toldAndFileTitleShown();
    void titleShowsWhole_data();
    void titleShowsWhole();
    void priceRefreshRecomputesEveryEntryOnce();
    void shippingArticlesCountOncePerEntry();

private:
    // Takes the article with its current price from the plugin, so it works only after
    // initTestCase() has set m_preis. Lines of one entry should be given the same order id.
    OrderItem line(const QString& nr, int menge, const QString& aid = QStringLiteral("1700000000123"))
    {
        return makeLine(m_preis->GetArtikel(nr), menge, QStringLiteral("glänzend"), aid);
    }

    QPluginLoader m_loader;
    // Borrowed from the plugin library that m_loader loaded; don't delete it here.
    PreisInterface* m_preis = nullptr;
};

void TestCartList::initTestCase()
{
    m_preis = loadTarifix(m_loader);
    // Null means that the plugin didn't load or doesn't offer the interface. A failure here makes
    // Qt Test skip the test functions, which is why they use m_preis without a check.
    QVERIFY2(m_preis, qPrintable(m_loader.errorString()));
}

void TestCartList::init()
{
    // priceRefreshRecomputesEveryEntryOnce() leaves the net setting switched on; without this the
    // tests after it would compute net prices.
    kvsettings::Settings().remove(QStringLiteral("Userdata/netto"));
    // Takes leftover order files away, which the check for an empty folder in titleRewrite()
    // relies on.
    QDir(ordersDir()).removeRecursively();
}

void TestCartList::cleanup()
{
    // No event loop runs between test functions, so objects given to deleteLater() would live on
    // into the next test. This destroys them now, whichever object they are.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestCartList::entryWidgetForm()
{
    // Built without a list around it: the constructor sets up the form only, and the rows and the
    // title come with StartRead() below. 77 is the column width that the labels must take over.
    OrderItemWidget w(nullptr, makeEntry({line("A1015", 1)}), m_preis, 77);
    // Before the rows are read the title field shows the form's text.
    QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), QStringLiteral("Meine Bestellung"));
    QCOMPARE(w.objectName(), QStringLiteral("OrderItemWidget"));
    QVERIFY(w.styleSheet().contains(QStringLiteral("QLabel#WGLabel")));
    struct Button { const char* name; const char* tip; };
    for (const Button& b : {Button{"editButton", "Auftrag ändern"}, Button{"delButton", "Auftrag löschen"}}) {
        auto* button = w.findChild<QPushButton*>(QLatin1String(b.name));
        QVERIFY2(button, b.name);
        QCOMPARE(button->minimumSize(), QSize(38, 38));
        QCOMPARE(button->maximumSize(), QSize(38, 38));
        QCOMPARE(button->toolTip(), QString::fromUtf8(b.tip));
        // The button shows only its icon, so the tooltip checked above is the one text that names
        // its action.
        QVERIFY(button->text().isEmpty());
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->iconSize(), QSize(25, 30));
    }
    for (const char* name : {"lblGesamtMenge", "lbEPreis", "lbGPreis"}) {
        auto* label = w.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label, name);
        // Equal minimum and maximum make the width fixed, so a long price can't shift the column.
        QCOMPARE(label->minimumWidth(), 77);
        QCOMPARE(label->maximumWidth(), 77);
        QCOMPARE(label->font().pointSize(), 9);
    }
    QVERIFY(!w.findChild<QLabel*>(QStringLiteral("ImageLabel"))->pixmap().isNull());

    // The Window colour is painted by a child widget only with autoFillBackground on. It is
    // checked for the three colour groups, as an entry coloured for the active one alone would
    // change its look when the window loses focus.
    w.SetBGColor(QColor(10, 20, 30));
    QVERIFY(w.autoFillBackground());
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(w.palette().color(group, QPalette::Window), QColor(10, 20, 30));

    w.StartRead();
    QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), QStringLiteral("Urlaub"));
    QCOMPARE(labelText(&w, QStringLiteral("GPreisLabel_Gesamt")), QStringLiteral("0,15 €"));
}

void TestCartList::entriesStandBetweenHeaderAndSums()
{
    CartHost host(m_preis);
    // The page without entries: title, column header, sum block and spacer. Entries must go in at
    // index 2, behind the header.
    QCOMPARE(host.layout()->count(), 4);
    const int start = host.inner->height();

    host.list.AddOrder(makeEntry({line("A1015", 1)}));
    QList<OrderItemWidget*> entries = host.entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(host.layout()->indexOf(entries.at(0)), 2);
    // CartHost fixes the inner height at 90, so the page doesn't grow by itself: the list has to
    // add the height of each entry, and take it off again on deletion.
    QCOMPARE(host.inner->height(), start + entries.at(0)->height());
    const int afterFirst = host.inner->height();

    for (const QString& nr : {QStringLiteral("A1318"), QStringLiteral("A2030")})
        host.list.AddOrder(makeEntry({line(nr, 1)}));
    entries = host.entries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(host.inner->height(), afterFirst + entries.at(1)->height() + entries.at(2)->height());
    QStringList order;
    for (int i = 0; i < host.layout()->count(); ++i) {
        QWidget* w = host.layout()->itemAt(i)->widget();
        // A spacer item has no widget, so widget() returns null for it.
        order << (w ? w->objectName() : QStringLiteral("spacer"));
    }
    QCOMPARE(order, (QStringList{"WGLabel", "Spaltencontainer", "OrderItemWidget", "OrderItemWidget",
                                 "OrderItemWidget", "Summencontainer", "spacer"}));
    // Entries in the order added, alternately coloured.
    QCOMPARE(labelText(entries.at(0), "ArtikelLabel_0"), QStringLiteral("- Fotoabzug 10x15 glänzend"));
    QCOMPARE(labelText(entries.at(2), "ArtikelLabel_0"), QStringLiteral("- Fotoabzug 20x30 glänzend"));
    const QPalette app = QApplication::palette();
    QCOMPARE(entries.at(0)->palette().color(QPalette::Window), app.color(QPalette::AlternateBase));
    QCOMPARE(entries.at(1)->palette().color(QPalette::Window), app.color(QPalette::Base));
    QCOMPARE(entries.at(2)->palette().color(QPalette::Window), app.color(QPalette::AlternateBase));
    // Guards the three checks above: with two equal palette colours they would pass without any
    // alternation.
    QVERIFY(app.color(QPalette::AlternateBase) != app.color(QPalette::Base));

    host.list.resize(500, 300);
    // The inner widget follows the width of the list, 3 px narrower: 500 - 3 = 497.
    QCOMPARE(host.inner->width(), 497);
}

void TestCartList::runningTotalAndEdit()
{
    CartHost host(m_preis);
    host.list.AddOrder(makeEntry({line("A1521", 2, "111")}));           // 0,98
    host.list.AddOrder(makeEntry({line("L3040", 1, "222")}));           // 29,90 + shipping article
    // Each AddOrder() reports the total once, and the first entry counts into the second report:
    // 0,98 + 29,90 = 30,88.
    QCOMPARE(host.events, (QStringList{"total", "total"}));
    QCOMPARE(host.lastTotal, 0.98f + 29.9f);
    // Only L3040 brings a shipping article; A1521 adds nothing to the list.
    QCOMPARE(host.versand, QStringList{"VPK01"});

    const QList<OrderItemWidget*> entries = host.entries();
    QCOMPARE(entries.size(), 2);
    entries.at(1)->findChild<QPushButton*>(QStringLiteral("editButton"))->click();
    // The id is that of the entry whose button was clicked; a mix-up with the first entry would
    // give 111.
    QCOMPARE(host.events.last(), QStringLiteral("edit:222/WALL"));
}

void TestCartList::deleteQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("cancel") << "Abbrechen" << false;
    // Closing the box without choosing a button must count as a no, just like the cancel button.
    QTest::newRow("close") << kvtest::ModalAnswerer::Reject << false;
    QTest::newRow("ok") << "OK" << true;
}

void TestCartList::deleteQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);

    CartHost host(m_preis);
    // The entry that stays: 4 x 0,15 = 0,60, the total expected after the deletion.
    const CartOrderStruct keep = makeEntry({line("A1015", 4, "1700000000111")}, QStringLiteral("Bleibt"));
    host.list.AddOrder(keep);
    // The title holds markup characters because the question is rich text: unescaped, the <i>
    // would vanish from view and turn the name italic.
    CartOrderStruct gone = makeEntry({line("L3040", 1, "1700000000222")}, QStringLiteral("<i>Oma & Opa</i>"));
    gone.OrderFile = writeOrderFile(QStringLiteral("1700000000222.dat"), gone);
    QVERIFY(!gone.OrderFile.isEmpty());
    host.list.AddOrder(gone);
    QList<OrderItemWidget*> entries = host.entries();
    QCOMPARE(entries.size(), 2);
    const int heightBefore = host.inner->height();
    const int entryHeight = entries.at(1)->height();
    // Drops the two reports from adding the entries, so that only what the click causes is
    // compared.
    host.events.clear();

    kvtest::ModalAnswerer answerer;
    // Set up before the click, because the box opens and is answered while click() is still
    // running.
    answerer.answerNext(answer);
    QString defaultButton;
    QString escapeButton;
    // Fires from the event loop that runs while the box is open, the only time its default and
    // escape buttons can be read. If no message box is active then, both texts stay empty and the
    // comparisons below fail.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        }
    });
    entries.at(1)->findChild<QPushButton*>(QStringLiteral("delButton"))->click();

    QCOMPARE(answerer.count(), 1);
    const kvtest::ModalRecord box = answerer.last();
    QCOMPARE(box.title, QStringLiteral("Auftrag aus dem Warenkorb löschen ?"));
    QCOMPARE(box.text, QStringLiteral("<p align='center'>Möchten sie den Auftrag mit der Bezeichnung:<br><b>"
                                      "&lt;i&gt;Oma &amp; Opa&lt;/i&gt;</b><br>wirklich löschen ?</p>"));
    QCOMPARE(box.buttons.size(), 2);
    QVERIFY(box.buttons.contains(QStringLiteral("OK")));
    QVERIFY(box.buttons.contains(QStringLiteral("Abbrechen")));
    // Return and Escape both lead to cancel, so a key pressed by habit deletes nothing.
    QCOMPARE(defaultButton, QStringLiteral("Abbrechen"));
    QCOMPARE(escapeButton, QStringLiteral("Abbrechen"));

    // Both refusing answers must leave the events, the entries, the height, the file and the
    // shipping list as they were.
    if (!deleted) {
        QVERIFY(host.events.isEmpty());
        QCOMPARE(host.entries().size(), 2);
        QCOMPARE(host.inner->height(), heightBefore);
        QVERIFY(QFileInfo::exists(gone.OrderFile));
        QCOMPARE(host.versand, QStringList{"VPK01"});
        return;
    }
    // The deletion is reported before the new total, and that total carries the remove flag, which
    // makes CartHost take the entry's shipping number off its list.
    QCOMPARE(host.events, (QStringList{"delete:1700000000222", "total-remove"}));
    QCOMPARE(host.lastTotal, 0.6f);
    QVERIFY(host.versand.isEmpty());
    QVERIFY(!QFileInfo::exists(gone.OrderFile));
    QCOMPARE(host.inner->height(), heightBefore - entryHeight);
    // The entry is deleted from within its own button's click, so it must outlive that call. The
    // pointer is therefore still valid here and turns null only once the deferred delete has run
    // on the next line.
    QPointer<OrderItemWidget> removed = entries.at(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(removed.isNull());
    QCOMPARE(host.entries().size(), 1);

    // A second request for the same widget changes nothing more.
    host.events.clear();
    host.list.DeletedOrder(entries.at(0));
    // No deferred deletes are processed between the two calls, so the pointer still names a living
    // widget. The single pair of events shows that the second call was ignored.
    host.list.DeletedOrder(entries.at(0));
    QCOMPARE(host.events, (QStringList{"delete:1700000000111", "total-remove"}));
    // QCOMPARE compares floats loosely, but against 0 it allows no deviation: the total of an
    // empty cart must be exactly zero, with no rounding rest from subtracting.
    QCOMPARE(host.lastTotal, 0.0f);
}

void TestCartList::deleteTouchesOnlyTheEntrysFile()
{
    // The lines name another order id than the file: only the entry's own
    // file goes, a file named by the id found inside stays.
    const QString victim = dataDir() + QStringLiteral("/victim.dat");
    // Lies one level above Orders, just where a path built from the folder, the id "../victim" and
    // ".dat" would lead.
    QFile f(victim);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    // Bears the id of the entry from memory added below; it must survive both that entry's title
    // change and its deletion.
    const QString other = writeOrderFile(QStringLiteral("555.dat"), makeEntry({line("A1015", 1, "555")}));

    CartHost host(m_preis);
    CartOrderStruct entry = makeEntry({line("A1015", 1, "../victim")});
    // The file name and the id in the lines differ on purpose: deletion has to go by OrderFile.
    entry.OrderFile = writeOrderFile(QStringLiteral("1700000000333.dat"), entry);
    host.list.AddOrder(entry);
    // An entry from memory has no file and writes or deletes none.
    host.list.AddOrder(makeEntry({line("A1015", 1, "555")}));
    const QList<OrderItemWidget*> entries = host.entries();
    QCOMPARE(entries.size(), 2);
    const QByteArray otherBytes = readBytes(other);
    auto* edit = entries.at(1)->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    edit->setText(QStringLiteral("Neu"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The title changes in memory although there is no file to write it to.
    QCOMPARE(entries.at(1)->GetStrukt().OrderTitel, QStringLiteral("Neu"));
    QCOMPARE(readBytes(other), otherBytes);

    host.list.DeletedOrder(entries.at(0));
    host.list.DeletedOrder(entries.at(1));
    // The first two events come from adding the entries. The signal still passes on the id from
    // the lines as it is; only the choice of the file ignores it.
    QCOMPARE(host.events.mid(2), (QStringList{"delete:../victim", "total-remove", "delete:555", "total-remove"}));
    QVERIFY(!QFileInfo::exists(entry.OrderFile));
    QVERIFY(QFileInfo::exists(victim));
    QVERIFY(QFileInfo::exists(other));
}

// Two orders in the cart share a picture; the entry deleted takes the copy
// only it named along, the shared one stays for the other order.
void TestCartList::deletedEntry_itsCopiesGoUnlessAnotherOrderNamesThem()
{
    const QDir images(dataFolder(QStringLiteral("Images")));
    const QString own = hashOf(41) + QStringLiteral(".jpg");
    const QString shared = hashOf(42) + QStringLiteral(".jpg");
    for (const QString& name : {own, shared}) {
        QFile copy(images.filePath(name));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("jpeg");
    }
    OrderItem ownLine = line("A1015", 1, "1700000000441");
    // The hash ties a line to its picture: the working copy in Images is named by the hash plus
    // .jpg.
    ownLine.Hash = hashOf(41);
    OrderItem sharedLine = line("A1015", 2, "1700000000441");
    sharedLine.Hash = hashOf(42);
    CartOrderStruct gone = makeEntry({ownLine, sharedLine});
    gone.OrderFile = writeOrderFile(QStringLiteral("1700000000441.dat"), gone);
    // The deleted entry already holds its own copy of this line, so the new id affects only the
    // staying order. Both orders now name picture 42.
    sharedLine.AID = QStringLiteral("1700000000442");
    CartOrderStruct staying = makeEntry({sharedLine});
    staying.OrderFile = writeOrderFile(QStringLiteral("1700000000442.dat"), staying);

    CartHost host(m_preis);
    host.list.AddOrder(gone);
    host.list.AddOrder(staying);
    QCOMPARE(host.entries().size(), 2);
    // Called directly, without the delete button, so no question appears.
    host.list.DeletedOrder(host.entries().at(0));
    QVERIFY(!QFileInfo::exists(gone.OrderFile));
    // The copy may go only after DeletedOrder() has returned, so this waits with the event loop
    // running. The shared picture is checked afterwards, when the clean-up has demonstrably done
    // its work.
    QTRY_VERIFY(!images.exists(own));
    QVERIFY(images.exists(shared));
    QVERIFY(QFileInfo::exists(staying.OrderFile));
    // init() clears only the Orders folder, so the picture that stays has to be removed by hand.
    QFile::remove(images.filePath(shared));
}

void TestCartList::entryWithoutLinesAnswersToItsFileName()
{
    // Two dots show where the name is cut: the id is the part before the first one, "a" and not
    // "a.b".
    const QString path = ordersDir() + QStringLiteral("/a.b.dat");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not json");
    f.close();

    CartHost host(m_preis);
    // Without lines there is no order id to read, so the entry must take it from its file name;
    // otherwise it couldn't be reported on deletion.
    CartOrderStruct entry;
    entry.OrderFile = path;
    host.list.AddOrder(entry);
    QCOMPARE(host.entries().size(), 1);
    OrderItemWidget* w = host.entries().at(0);
    QCOMPARE(w->GetAID(), QStringLiteral("a"));
    QCOMPARE(labelText(w, "GPreisLabel_Gesamt"), QStringLiteral("0,00 €"));
    // Its title is confirmed: the unreadable file is left as it is.
    QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("lineEdit")), Qt::Key_Return);
    // A rewrite would have to start from an empty order and would destroy whatever the file holds.
    QCOMPARE(readBytes(path), QByteArray("not json"));

    host.list.DeletedOrder(w);
    QCOMPARE(host.events.mid(1), (QStringList{"delete:a", "total-remove"}));
    // Unlike the title change, deletion doesn't need to understand the content: the unreadable
    // file goes with its entry.
    QVERIFY(!QFileInfo::exists(path));
}

void TestCartList::titleRewrite_data()
{
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("newTitle"); // empty: the text stays as it is

    // Keys that the entry itself doesn't know, with a map, a string and a list as values. They
    // must come through a title change untouched.
    const QVariantMap editorKeys{{"FBMAP", QVariantMap{{"ARTIKELNUMMER", "FB3020"}}},
                                 {"EBMap", QVariantMap{{"BB15-3020", 1}}},
                                 {"CA", "projekt"},
                                 {"Debug", QVariantList{"Zeile 1"}}};
    QTest::newRow("only orders and title, new title") << QVariantMap() << "Geburtstag";
    QTest::newRow("only orders and title, unchanged") << QVariantMap() << QString();
    QTest::newRow("editor keys are kept") << editorKeys << "Geburtstag";
}

void TestCartList::titleRewrite()
{
    QFETCH(QVariantMap, extra);
    QFETCH(QString, newTitle);

    // A line whose article the price list no longer knows keeps its number
    // in the file.
    OrderItem old = line("A1015", 3, "1700000000444");
    const CartOrderStruct stored = makeEntry({old}, QStringLiteral("Urlaub"));
    CartOrderStruct entry = stored;
    entry.OrderFile = writeOrderFile(QStringLiteral("1700000000444.dat"), stored, extra, true);
    // Read back from the file and not built from the structs, so that both sides of the later
    // comparison have been through JSON and hold the same value types.
    const QVariantMap before = readMap(entry.OrderFile);
    const QByteArray bytesBefore = readBytes(entry.OrderFile);
    // The article is emptied only after the file was written. Writing the lines from memory would
    // now lose the article number, so the comparison passes only if the orders in the file are
    // kept and just the title is replaced.
    entry.orders[0].Artikel = ArtikelStruct();

    CartHost host(m_preis);
    host.list.AddOrder(entry);
    QCOMPARE(host.entries().size(), 1);
    OrderItemWidget* w = host.entries().at(0);
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    // Created after AddOrder(), so it counts title changes only.
    QSignalSpy updates(w, &OrderItemWidget::OrderItemUpdateSignal);
    if (!newTitle.isEmpty())
        edit->setText(newTitle);
    QTest::keyClick(edit, Qt::Key_Return);
    // Return reports exactly one update, also when the text is unchanged.
    QCOMPARE(updates.count(), 1);

    QVariantMap expected = before;
    expected.insert(QStringLiteral("OrderTitel"), newTitle.isEmpty() ? QStringLiteral("Urlaub") : newTitle);
    QCOMPARE(readMap(entry.OrderFile), expected);
    // The file was written anew (indented now), also with the same title.
    QVERIFY(readBytes(entry.OrderFile) != bytesBefore);
    QCOMPARE(w->GetStrukt().OrderTitel, expected.value("OrderTitel").toString());
    // The emptied article has no price, so the entry counts 0 although the file still lists three
    // prints.
    QCOMPARE(labelText(w, "GPreisLabel_Gesamt"), QStringLiteral("0,00 €"));

    // Once the file is gone, a title change writes nothing.
    QVERIFY(QFile::remove(entry.OrderFile));
    edit->setText(QStringLiteral("Noch einmal"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The update is still reported; only the writing is left out, since creating the file again
    // would bring back an order that is gone.
    QCOMPARE(updates.count(), 2);
    QVERIFY(!QFileInfo::exists(entry.OrderFile));
    // Looks at the whole folder, so a temporary file left behind would be noticed too.
    QCOMPARE(QDir(ordersDir()).entryList(QDir::Files), QStringList());
}

// The new title cannot be written (a full disk, a folder that takes no
// file): the order file keeps its text, the entry shows the title the file
// holds again, and the customer is told which title was not saved. With
// room again, the title typed anew is written.
void TestCartList::titleNotWritten_toldAndFileTitleShown_data()
{
    QTest::addColumn<bool>("fullDisk"); // else the folder takes no file
    QTest::addColumn<QString>("cause"); // as the message must name it
    QTest::newRow("disk full") << true << QStringLiteral("nicht genug Platz");
    QTest::newRow("folder write-protected") << false << QStringLiteral("schreibgeschützt");
}

void TestCartList::titleNotWritten_toldAndFileTitleShown()
{
    QFETCH(bool, fullDisk);
    QFETCH(QString, cause);
    KV_NEED_OWN_MOUNTS();
    const CartOrderStruct stored = makeEntry({line("A1015", 2, "1700000000555")}, QStringLiteral("Urlaub"));
    CartOrderStruct entry = stored;
    std::optional<kvtest::TinyDataDisk> disk;
    if (fullDisk) {
        // The disk has to be in place before the order file is written: a mount laid over the
        // folder later would hide the file.
        disk.emplace(QStringLiteral("Orders"));
        QVERIFY2(disk->isMounted(), qPrintable(disk->errorString()));
    }
    entry.OrderFile = writeOrderFile(QStringLiteral("1700000000555.dat"), stored);
    QVERIFY(!entry.OrderFile.isEmpty());
    const QString filler = ordersDir() + QStringLiteral("/filler");
    std::optional<kvtest::WriteProtectedFolder> locked;
    if (fullDisk) {
        // Filled after the order file was written, so the file is complete and only the rewrite
        // finds no room. The write protection in the other branch comes after it for the same
        // reason.
        QVERIFY(kvtest::fillTinyDisk(ordersDir(), QStringLiteral("filler"), 0));
    } else {
        locked.emplace(ordersDir());
        if (locked->needsOwnMounts())
            KV_NEED_OWN_MOUNTS();
        QVERIFY2(locked->isProtected(), qPrintable(locked->errorString()));
    }
    // Taken with the obstacle in place, so any later difference comes from the failed title
    // change, be it a shortened or an emptied file.
    const QByteArray before = readBytes(entry.OrderFile);

    CartHost host(m_preis);
    host.list.AddOrder(entry);
    QCOMPARE(host.entries().size(), 1);
    OrderItemWidget* w = host.entries().at(0);
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    kvtest::ModalAnswerer answerer;
    // Arranged beforehand, as the message opens while the Return key is being handled.
    answerer.answerNext(QMessageBox::Ok);
    edit->setText(QStringLiteral("Geburtstag"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Bezeichnung nicht gespeichert"));
    const QString told = answerer.last().text;
    // The message must name the title that was lost, the title that still holds, the file and the
    // cause, so that the customer can act on it.
    QVERIFY2(told.contains(QStringLiteral("„Geburtstag“")) && told.contains(QStringLiteral("„Urlaub“"))
                 && told.contains(QStringLiteral("„1700000000555.dat“")) && told.contains(cause),
             qPrintable(told));
    QCOMPARE(readBytes(entry.OrderFile), before);
    // Memory, field and file must agree again. If the new title stayed in view, it would look
    // saved and be gone at the next start.
    QCOMPARE(w->GetStrukt().OrderTitel, QStringLiteral("Urlaub"));
    QCOMPARE(edit->text(), QStringLiteral("Urlaub"));

    // Takes the obstacle away: deleting the filler frees the disk, and resetting the optional ends
    // the write protection through the destructor.
    if (fullDisk)
        QVERIFY(QFile::remove(filler));
    else
        locked.reset();
    // Has to be entered again, since the field went back to the old title after the failure.
    edit->setText(QStringLiteral("Geburtstag"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(readMap(entry.OrderFile).value(QStringLiteral("OrderTitel")).toString(), QStringLiteral("Geburtstag"));
    QCOMPARE(w->GetStrukt().OrderTitel, QStringLiteral("Geburtstag"));
    // Still the one message from the first attempt: the successful write says nothing.
    QCOMPARE(answerer.count(), 1);
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestCartList::titleShowsWhole_data()
{
    // The title as the entry is read, and the one the customer types (empty:
    // none).
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("typed");
    // The print page's default title.
    QTest::newRow("default title") << " Fotobestellung 16.12.2026" << QString();
    // The typed title is much longer than the first, so a field sized only once, when the entry is
    // read, would be too narrow.
    QTest::newRow("typed title") << "Urlaub" << "Sommerferien an der Ostsee 2026";
}

void TestCartList::titleShowsWhole()
{
    QFETCH(QString, title);
    QFETCH(QString, typed);
    CartHost host(m_preis);
    host.list.AddOrder(makeEntry({line("A1015", 1)}, title));
    // Geometry is settled only when the window is really shown; measured earlier, the field would
    // have a provisional width.
    QVERIFY(QTest::qWaitForWindowExposed(&host.list));
    auto* field = host.entries().value(0)->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    QVERIFY(field);
    if (!typed.isEmpty()) {
        // Selecting first makes the typed keys replace the old title and not add to it.
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
    }
    const QString shown = typed.isEmpty() ? title : typed;
    QCOMPARE(field->text(), shown);
    // The tooltip has to follow the title, also after typing.
    QCOMPARE(field->toolTip(), shown);
    // The whole text in view: with the cursor at its end, the field has not
    // scrolled, the end lies the text's width after its start.
    // The entry's layout has taken the field's width.
    QTRY_VERIFY(field->width() >= field->minimumWidth());
    const auto cursorX = [field](int position) {
        field->setCursorPosition(position);
        // A line edit adjusts its scroll offset when it paints, so it is repainted at once before
        // the cursor position is read.
        field->repaint();
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int start = cursorX(0);
    const int end = cursorX(int(shown.size()));
    const int width = QFontMetrics(field->font()).horizontalAdvance(shown);
    // If the text doesn't fit, the field scrolls and the cursor stops at its edge: 200 px of text
    // in a 150 px field would give a distance of at most 150. One pixel is allowed for rounding.
    QVERIFY2(end - start >= width - 1, qPrintable(QStringLiteral("%1 of %2 px in view, field %3 px wide")
                                                      .arg(end - start).arg(width).arg(field->width())));
    QVERIFY(end < field->width());
}

void TestCartList::priceRefreshRecomputesEveryEntryOnce()
{
    CartHost host(m_preis);
    // Read while the price was another: the refresh takes the plugin's.
    OrderItem stale = line("A1521", 2, "1700000000555");
    stale.Artikel.Preis = 9.99;
    host.list.AddOrder(makeEntry({stale}));
    // Two lines of the same article share one row: 1 + 9 = 10 pieces, charged at 1,79 each, 17,90
    // in all.
    host.list.AddOrder(makeEntry({line("A2030", 1, "1700000000666"), line("A2030", 9, "1700000000666")}));
    const QList<OrderItemWidget*> entries = host.entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(labelText(entries.at(0), "EPreisLabel_0"), QStringLiteral("9,99 €"));

    QList<std::shared_ptr<QSignalSpy>> spies;
    // A QSignalSpy can't be copied, so the list holds shared pointers. The spies start after the
    // entries were read and count only the refreshes.
    for (OrderItemWidget* w : entries)
        spies << std::make_shared<QSignalSpy>(w, &OrderItemWidget::GesamtPreisUpdate);
    host.events.clear();

    // Two gross rounds show that repeating a refresh changes nothing; the third switches to net
    // prices.
    for (int round = 0; round < 3; ++round) {
        const bool netto = round == 2;
        kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), netto);
        host.list.PriceRefresh();
        for (const auto& spy : spies)
            QCOMPARE(spy->count(), round + 1);
        // The list reports a total for each of the two entries in each round, so 2, 4 and 6
        // events, and none of them a removal.
        QCOMPARE(host.events, QStringList(2 * (round + 1), QStringLiteral("total")));

        // One set of rows and one total row per entry, also before the
        // old labels are gone.
        for (OrderItemWidget* w : entries) {
            QCOMPARE(w->findChildren<QLabel*>(QStringLiteral("GPreisLabel_Gesamt")).size(), 1);
            QCOMPARE(w->findChildren<QLabel*>(QStringLiteral("ArtikelLabel_0")).size(), 1);
            QCOMPARE(w->findChildren<QLabel*>(QStringLiteral("ArtikelLabel_1")).size(), 0);
            // One article row and the total row.
            QCOMPARE(rows(w).size(), 2);
        }
        QCOMPARE(labelText(entries.at(0), "EPreisLabel_0"), netto ? QStringLiteral("0,41 €") : QStringLiteral("0,49 €"));
        QCOMPARE(labelText(entries.at(0), "GPreisLabel_Gesamt"), netto ? QStringLiteral("0,82 €") : QStringLiteral("0,98 €"));
        QCOMPARE(labelText(entries.at(1), "MengeLabel_0"), QStringLiteral("10 Stück"));
        QCOMPARE(labelText(entries.at(1), "EPreisLabel_0"), netto ? QStringLiteral("1,50 €") : QStringLiteral("1,79 €"));
        // The net row is ten times the rounded unit price shown beside it: 10 x 1,50 = 15,00.
        QCOMPARE(labelText(entries.at(1), "GPreisLabel_0"), netto ? QStringLiteral("15,00 €") : QStringLiteral("17,90 €"));
        // The total must be built anew from the entries in each round; adding to the old one would
        // make it grow with every refresh.
        QCOMPARE(host.lastTotal, entries.at(0)->GetGesamtpreis() + entries.at(1)->GetGesamtpreis());
    }
    QCOMPARE(host.lastTotal, 0.82f + 15.0f);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The form's five labels and the two rows.
    QCOMPARE(entries.at(1)->findChildren<QLabel*>().size(), 5 + 2 * 4);
}

void TestCartList::shippingArticlesCountOncePerEntry()
{
    CartHost host(m_preis);
    host.list.AddOrder(makeEntry({line("L3040", 1, "1"), line("P4060", 1, "1")}));
    // Two pieces of L4030 still bring VPK01 just once, as the number counts per entry and not per
    // piece. The third entry brings none, hence three numbers in all.
    host.list.AddOrder(makeEntry({line("L4030", 2, "2")}));
    host.list.AddOrder(makeEntry({line("A1015", 2, "3")}));
    QStringList expected{"VPK01", "VPK02", "VPK01"};
    QCOMPARE(host.versand, expected);
    // CartHost appends the numbers of each report without the remove flag. A refresh that sent
    // them again would leave 3 + 4 x 3 = 15 numbers in place of 3.
    for (int i = 0; i < 4; ++i)
        host.list.PriceRefresh();
    // Sorted on both sides, because only the numbers and how often they occur matter after a
    // refresh, not their order.
    std::sort(expected.begin(), expected.end());
    QStringList seen = host.versand;
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, expected);

    const QList<OrderItemWidget*> entries = host.entries();
    QCOMPARE(entries.size(), 3);
    host.list.DeletedOrder(entries.at(0));
    // The first entry takes one VPK01 and its VPK02 along; the VPK01 of the second entry has to
    // stay.
    QCOMPARE(host.versand, QStringList{"VPK01"});
    host.list.DeletedOrder(entries.at(1));
    QVERIFY(host.versand.isEmpty());
}

KV_TEST_MAIN(TestCartList)
#include "tst_cartlist.moc"
