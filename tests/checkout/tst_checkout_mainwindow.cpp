// The main window with the real cart: the print-order page's cart button,
// the header's cart link, closing the cart and leaving it to add articles.
// The window runs against the program's own folder, so every plugin is the
// one the program loads.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "RealCart.h"
#include "WiringWindow.h"

#include "CartInterface.h"
#include "JsonSerializer.h"
#include "OrderInterface.h"
#include "OrderItem.h"
#include "PictureHash.h"
#include "PreisInterface.h"

#include <QDialog>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolButton>

#include <memory>

namespace {

using realcart::cartDialog;
using realcart::listedTitles;

// Resolved on each call rather than stored. init() deletes the whole application data folder, so
// this directory doesn't exist at the start of a test until writePrintOrder() or the program
// creates it.
QString ordersPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Orders"));
}

} // namespace

// Each test builds a window first, because writePrintOrder() needs the window's own price plugin,
// then writes order files, loads one into the print editor with launch() and drives the cart
// dialog through its buttons. State passes between the editor and the cart through the .dat files
// in ordersPath(), so the tests compare three things: the editor's item count, the titles listed
// in the cart and the files on disk.
class TestCheckoutMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cartButton_opensRealCartAndCloseReopensOrder();
    void headerLink_listsEveryOrderFileKeepsEditor();
    void addArticles_showsStartPage();
    void deletedEntry_headerCountsAgain();

private:
    std::unique_ptr<WiringWindow> makeWindow();
    void writePrintOrder(PreisInterface* preis, const QString& aid, const QString& title, int pictures);

    // Lives as long as the test object, so the pictures of all the tests share it. Their file
    // names contain the order id, which keeps them apart.
    kvtest::FixtureDir fixtures;
};

void TestCheckoutMainWindow::initTestCase()
{
    QVERIFY(fixtures.isValid());
    QVERIFY2(QFile::exists(kvbuild::pluginDir() + QStringLiteral("/korbix.so")), "cart plugin not built");
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/korbix"));
    // metaData() reads the JSON embedded in the library without creating the plugin, so this check
    // runs none of the cart's code.
    QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("CartInit"));
    for (auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DesktopLocation,
                          QStandardPaths::DocumentsLocation})
        QDir().mkpath(QStandardPaths::writableLocation(location));
}

void TestCheckoutMainWindow::init()
{
    // Has to be in place before a test function constructs its window, which is why it is set here
    // and not in makeWindow().
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    kvsettings::Settings().clear();
    // Written after clear(), which would otherwise remove it again.
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
}

void TestCheckoutMainWindow::cleanup()
{
    if (QDialog* dialog = cartDialog())
        dialog->close();
    // Carries out pending deleteLater() calls now, so that a dialog closed by this test isn't
    // still found by the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindow::setProgramDirOverride(QString());
}

std::unique_ptr<WiringWindow> TestCheckoutMainWindow::makeWindow()
{
    return WiringWindow::shown();
}

// Saves one order as "<aid>.dat" with as many lines as there are pictures, each line with its own
// JPEG but the same article, A1015. The QVERIFY at the end leaves only this helper: the test is
// marked as failed, but the calling function runs on.
void TestCheckoutMainWindow::writePrintOrder(PreisInterface* preis, const QString& aid, const QString& title,
                                             int pictures)
{
    const QList<ArtikelStruct> list = preis->GetArtikelListe();
    const ArtikelStruct artikel = preis->GetArtikel(QStringLiteral("A1015"));
    QVariantList orders;
    for (int i = 0; i < pictures; ++i) {
        // For order 1700000000801 and i = 0 this gives bild_1700000000801_0.jpg.
        const QString path = fixtures.jpeg(QStringLiteral("bild_%1_%2.jpg").arg(aid).arg(i), QSize(120, 80));
        OrderItem line(list);
        line.Artikel = artikel;
        line.AID = aid;
        line.FilePath = path;
        // Computed from the file just written, so the stored hash belongs to the picture at
        // FilePath.
        line.Hash = QString::fromLatin1(pictureHash(path));
        // value(0) yields a default-constructed entry if the article has no surfaces, where
        // operator[] would be out of range.
        line.CurrentOberflaeche = artikel.Oberflaechen.value(0);
        line.Menge = 1;
        orders << line.toVariant();
    }
    QDir().mkpath(ordersPath());
    const QVariantMap map{{QStringLiteral("orders"), orders}, {QStringLiteral("OrderTitel"), title}};
    QVERIFY(JsonSerializer().saveVariant(map, QDir(ordersPath()).filePath(aid + QStringLiteral(".dat")), QString()));
}

void TestCheckoutMainWindow::cartButton_opensRealCartAndCloseReopensOrder()
{
    auto window = makeWindow();
    writePrintOrder(window->preis(), QStringLiteral("1700000000801"), QStringLiteral("Urlaub"), 2);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000000801"));
    QTRY_COMPARE(window->order()->getItemCount(), 2);
    // The editor already holds both items. With the file gone, finding it again further down
    // proves that the cart button wrote the order out.
    QFile::remove(QDir(ordersPath()).filePath(QStringLiteral("1700000000801.dat")));

    auto* cartButton = window->order()->GetWidget()->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
    QVERIFY(cartButton);
    // click() does nothing on a disabled button, so the test waits until it is enabled.
    QTRY_VERIFY(cartButton->isEnabled());
    cartButton->click();

    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->metaObject()->className(), "CartDialog");
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), window->part<QWidget>("centralWidget"));
    const QSize central = window->part<QWidget>("centralWidget")->size();
    // int() cuts off the fraction: a central widget of 1010 x 790 gives 959.5 x 750.5 and so a
    // dialog of 959 x 750.
    QCOMPARE(dialog->size(), QSize(int(central.width() * 0.95), int(central.height() * 0.95)));
    // The handed-over order is listed; the print editor was emptied.
    QTRY_COMPARE(listedTitles(dialog).size(), 1);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1700000000801.dat"))));
    QCOMPARE(window->order()->getItemCount(), 0);
    QVERIFY(!QApplication::overrideCursor());

    // Closing the cart reopens the order in the print editor.
    window->GoToStartSlot();
    // The window was sent to its start page just before, so the page 1 expected below can only
    // result from closing the cart.
    dialog->close();
    QTRY_VERIFY(!cartDialog());
    // The editor was empty while the cart was open, so a count of 2 means the order was loaded
    // again.
    QTRY_COMPARE(window->order()->getItemCount(), 2);
    QCOMPARE(window->page(), 1);
    QCOMPARE(window->current(), QStringLiteral("BILD"));
    window->order()->CancelThumbThread();
}

void TestCheckoutMainWindow::headerLink_listsEveryOrderFileKeepsEditor()
{
    auto window = makeWindow();
    writePrintOrder(window->preis(), QStringLiteral("1700000000901"), QStringLiteral("Erste"), 1);
    writePrintOrder(window->preis(), QStringLiteral("1700000000902"), QStringLiteral("Zweite"), 2);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000000902"));
    QTRY_COMPARE(window->order()->getItemCount(), 2);

    window->GetHTMLInternalLink(QStringLiteral("warenkorb"));
    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Counted on disk instead of assumed to be 2, so the comparison still holds if the program has
    // saved further order files.
    const int files = QDir(ordersPath()).entryList({QStringLiteral("*.dat")}, QDir::Files).size();
    QVERIFY(files >= 2);
    QTRY_COMPARE(listedTitles(dialog).size(), files);
    QVERIFY(listedTitles(dialog).contains(QStringLiteral("Erste")));
    QVERIFY(listedTitles(dialog).contains(QStringLiteral("Zweite")));
    // Opened from the header, the print editor keeps its order.
    QCOMPARE(window->order()->getItemCount(), 2);

    // Closed without an order to reopen: the editor stays as it is.
    dialog->close();
    // A fixed wait, because QTRY_COMPARE would succeed at once on the unchanged count and miss a
    // reopen that comes later.
    QTest::qWait(300);
    QCOMPARE(window->order()->getItemCount(), 2);
    window->order()->CancelThumbThread();
}

void TestCheckoutMainWindow::addArticles_showsStartPage()
{
    auto window = makeWindow();
    writePrintOrder(window->preis(), QStringLiteral("1700000001001"), QStringLiteral("Dritte"), 1);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000001001"));
    QTRY_COMPARE(window->order()->getItemCount(), 1);
    window->GetHTMLInternalLink(QStringLiteral("warenkorb"));
    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    // The starting point for the check after the click: without it, page 0 could have been showing
    // all along.
    QCOMPARE(window->page(), 1);
    auto* add = dialog->findChild<QPushButton*>(QStringLiteral("ButtonAdd"));
    QVERIFY(add);
    add->click();
    // Checked without waiting, so the page has to change within the click itself; only the dialog
    // may take longer to disappear.
    QCOMPARE(window->page(), 0);
    QTRY_VERIFY(!cartDialog());
    // No reopen follows.
    QTest::qWait(300);
    QCOMPARE(window->page(), 0);
    QCOMPARE(window->order()->getItemCount(), 1);
    window->order()->CancelThumbThread();
}

// The order handed over from the print page is the cart's only entry and
// is deleted there: once the cart is closed the header no longer counts it.
void TestCheckoutMainWindow::deletedEntry_headerCountsAgain()
{
    auto window = makeWindow();
    writePrintOrder(window->preis(), QStringLiteral("1700000001101"), QStringLiteral("Einzige"), 1);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000001101"));
    QTRY_COMPARE(window->order()->getItemCount(), 1);
    // As in the first test, the file is removed so that the cart's entry, and the file whose
    // deletion is awaited below, come from the handover.
    QFile::remove(QDir(ordersPath()).filePath(QStringLiteral("1700000001101.dat")));
    // Searches the buttons anew on each call, so it also works if the header is rebuilt. Several
    // links may share the object name, hence the test on the text. The fallback text makes a
    // failed comparison readable.
    const auto headerCart = [&window]() -> QString {
        for (QToolButton* link : window->findChildren<QToolButton*>(QStringLiteral("headerLink"))) {
            if (link->text().startsWith(QStringLiteral("Warenkorb")))
                return link->text();
        }
        return QStringLiteral("no cart link");
    };

    auto* cartButton = window->order()->GetWidget()->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
    QVERIFY(cartButton);
    QTRY_VERIFY(cartButton->isEnabled());
    cartButton->click();
    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    QTRY_COMPARE(listedTitles(dialog), QStringList{QStringLiteral("Einzige")});
    QCOMPARE(headerCart(), QStringLiteral("Warenkorb (1)"));
    QWidget* entry = nullptr;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        // Compares the class name at run time, so the widget's header isn't needed. Exactly one
        // title is listed at this point, so keeping the last match is enough.
        if (widget->inherits("OrderItemWidget"))
            entry = widget;
    }
    QVERIFY(entry);
    kvtest::ModalAnswerer answerer;
    // Queued before the click, because a modal box can hold up click() until it is answered.
    answerer.answerNext(QMessageBox::Ok);
    entry->findChild<QPushButton*>(QStringLiteral("delButton"))->click();
    QVERIFY(answerer.waitForCount(1));
    QTRY_VERIFY(!QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1700000001101.dat"))));

    dialog->close();
    QTRY_VERIFY(!cartDialog());
    QTRY_COMPARE(headerCart(), QStringLiteral("Warenkorb"));
    // Also after the print page has taken the (now empty) order back.
    QTest::qWait(300);
    QCOMPARE(headerCart(), QStringLiteral("Warenkorb"));
    window->order()->CancelThumbThread();
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
KV_TEST_MAIN(TestCheckoutMainWindow)
#include "tst_checkout_mainwindow.moc"
