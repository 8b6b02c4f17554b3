// A gift ordered in the running main window with the program's own plugins:
// chosen from the article tiles, designed in the graphic editor with
// pictures from the thumbnail view, handed to the real cart, and reopened in
// the editor when the cart is closed.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "RealCart.h"
#include "WiringWindow.h"

#include "Crypto.h"
#include "GraphicInterface.h"
#include "JsonSerializer.h"
#include "KalvoraConfig.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "VorschaubildInterface.h"

#include "ArtikelForm.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

using realcart::cartDialog;
using realcart::listedTitles;

// Takes one cushion from a written template to an order file and back, checking window, editor,
// cart and file at each stop. The template goes in after the window has started, and the quantity
// answer is armed before the cart button is clicked, because that click returns only once the
// question is answered. The order id caught from the editor's signal ties the rest together: it
// names the order file and must come back unchanged in the second hand-over. The app data folder
// and the settings are emptied before the test.
QString appData(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

// The dialog must not be null. Both searches are recursive, so labels nested in frames inside an
// entry are found too; the entries are recognised by class name, which needs no header of the
// cart.
QStringList entryTexts(QDialog* dialog)
{
    QStringList texts;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!widget->inherits("OrderItemWidget"))
            continue;
        for (QLabel* label : widget->findChildren<QLabel*>())
            texts << label->text();
    }
    return texts;
}

// A cushion with two printed sides, two zones on the front, and a cover
// option, as the content service stores it.
bool writeCushionTemplate()
{
    // The zones span 0.2 to 1.8 and 2.2 to 3.8 across a side 4 wide, and 0.2 to 1.3 down a height
    // of 1.5, so they do not overlap. The test later tells the zones apart by their left edges, so
    // the two Left values must stay different.
    const QVariantMap zone1{{"Left", 0.2}, {"Top", 0.2}, {"Width", 1.6}, {"Height", 1.1}};
    const QVariantMap zone2{{"Left", 2.2}, {"Top", 0.2}, {"Width", 1.6}, {"Height", 1.1}};
    const QVariantMap map{
        {"ARTIKELNUMMER", "K01"},
        {"SUBGROUP", "GESCHENKE"},
        {"VERSION", "1"},
        {"SIDEADD", "K01S"},
        {"MAINOPTION",
         QVariantMap{{"BEZEICHNUNG", "Bezug"}, {"TYP", "Combo"}, {"ITEMS", QVariantMap{{"A", "Baumwolle"}, {"B", "Samt"}}}}},
        {"SIDES",
         QVariantList{QVariantMap{{"BEZEICHNUNG", "Vorderseite"},
                                  {"w", 4},
                                  {"h", 1.5},
                                  {"dpi", 100},
                                  {"landscape", false},
                                  {"ZONES", QVariantList{zone1, zone2}}},
                      QVariantMap{{"BEZEICHNUNG", "Rückseite"}, {"w", 4}, {"h", 1.5}, {"dpi", 100}, {"landscape", false}}}}};
    // The folders come first because opening a file for writing does not create its directory. An
    // existing K01.json is truncated, so the result holds this template alone.
    const QDir products(appData(QStringLiteral("Products")));
    for (const char* folder : {"Settings", "img", "html"})
        QDir().mkpath(products.filePath(QString::fromLatin1(folder)));
    QFile file(products.filePath(QStringLiteral("Settings/K01.json")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument::fromVariant(map).toJson()) > 0;
}

// Answers the next quantity question with OK and `value`.
void answerQuantity(int value)
{
    // Call this before the step that opens the question. That step blocks in the dialog's own
    // event loop, where this timer still fires and finds the dialog as the active modal widget.
    // While another window or none is modal, the timer keeps polling every 10 ms.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, value]() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->inherits("DialogMenge"))
            return;
        // Stopped before the click, which may run further event loops in which the timer would
        // tick again. The deletion is only queued, so the lambda and its captures live on until
        // the body has finished.
        timer->stop();
        timer->deleteLater();
        auto* spin = dialog->findChild<QSpinBox*>(QStringLiteral("spinBox"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!spin || !buttons)
            return;
        spin->setValue(value);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    timer->start();
}

QVariantMap readOrder(const QString& aid)
{
    // The outcome of the load is not looked at. A variant that holds no map turns into an empty
    // one, so a failed read shows up in the caller's comparisons as empty values.
    QVariant data;
    JsonSerializer().loadVariant(data, QDir(appData(QStringLiteral("Orders"))).filePath(aid + QStringLiteral(".dat")));
    return data.toMap();
}

} // namespace

class TestWiringGiftOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void giftFromTilesToCartAndBack();

private:
    kvtest::FixtureDir fixtures;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
};

void TestWiringGiftOrder::initTestCase()
{
    QVERIFY(fixtures.isValid());
    for (const char* plugin : {"collagix", "korbix", "tarifix", "vorschix"})
        QVERIFY2(QFile::exists(kvbuild::pluginDir() + QStringLiteral("/%1.so").arg(QLatin1String(plugin))), plugin);
    for (auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DesktopLocation,
                          QStandardPaths::DocumentsLocation})
        QDir().mkpath(QStandardPaths::writableLocation(location));
}

void TestWiringGiftOrder::init()
{
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    // An empty name yields the app data folder itself, so the products, orders and images of an
    // earlier run go together.
    QDir(appData(QString())).removeRecursively();
    kvsettings::Settings().clear();
    // Has to follow the clear, which would wipe it again.
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->leaveAlone("CartDialog");
    answerer->leaveAlone("DialogMenge");
}

void TestWiringGiftOrder::cleanup()
{
    // The test's window is a local and already gone here, also after a failed check. A cart still
    // open is closed first, then the queued deletions are carried out, and override cursors are
    // popped one by one because they stack.
    if (QDialog* dialog = cartDialog())
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    answerer.reset();
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    MainWindow::setProgramDirOverride(QString());
}

void TestWiringGiftOrder::giftFromTilesToCartAndBack()
{
    auto window = WiringWindow::shown();
    // Over the template that the window's start unpacked.
    QVERIFY(writeCushionTemplate());

    // The tile of the cushion, its cover "Samt", "Auswählen".
    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("GESCHENKE"), QStringLiteral("Geschenke"));
    QCOMPARE(window->page(), 3);
    ArtikelForm* tile = nullptr;
    // Each retry searches afresh and the assignment keeps the hit, so the click below uses the
    // tile that ended the wait.
    QTRY_VERIFY((tile = [&]() -> ArtikelForm* {
        for (auto* form : window->findChildren<ArtikelForm*>()) {
            if (form->getArtikelMap().value(QStringLiteral("ARTIKELNUMMER")).toString() == QLatin1String("K01"))
                return form;
        }
        return nullptr;
    }()));
    QTest::mouseClick(tile, Qt::LeftButton);
    // The entry's data is the key from ITEMS, here "B" for "Samt"; findData() gives -1 when the
    // chooser lacks it.
    const int samt = window->option1()->findData(QStringLiteral("B"));
    QVERIFY2(samt >= 0, qPrintable(QStringLiteral("%1 entries, detail page %2")
                                       .arg(window->option1()->count())
                                       .arg(window->part<QStackedWidget>("GiftDetailStacked")->currentIndex())));
    window->option1()->setCurrentIndex(samt);
    window->auswaehlen()->click();

    // The real editor on page 2, beside the folder column.
    QVERIFY(window->graphic());
    QObject* editor = window->graphic()->getObject();
    QCOMPARE(editor->metaObject()->className(), "GraphicWidget");
    QCOMPARE(window->page(), 2);
    QCOMPARE(window->horizontalSplitter()->indexOf(window->graphic()->GetWidget()), 1);
    QCOMPARE(window->horizontalSplitter()->indexOf(window->verticalSplitter()), 0);
    auto* cartButton = editor->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
    auto* editorPages = editor->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QVERIFY(cartButton && editorPages);
    QVERIFY(!cartButton->isEnabled());

    // Two pictures chosen in the thumbnail view land on the front.
    const QStringList pictures{fixtures.jpeg(QStringLiteral("kissen_1.jpg"), QSize(320, 240)),
                               fixtures.jpeg(QStringLiteral("kissen_2.jpg"), QSize(240, 320))};
    QTest::qWait(50);
    {
        QList<QVariant> entries;
        for (const QString& path : pictures)
            entries << makeItemDataEntry(path);
        // The data lives only to the end of this block. The direct call has the signal's receivers
        // in this thread run before it returns, so they must read or copy the data in that time.
        std::unique_ptr<QMimeData> mime(createItemMimeData(entries));
        QVERIFY(QMetaObject::invokeMethod(window->thumbnails()->getObject(), "SendSelection",
                                          Qt::DirectConnection, Q_ARG(QMimeData*, mime.get())));
    }
    QTRY_VERIFY(cartButton->isEnabled());

    // Handed to the cart with two pieces.
    QSignalSpy handed(editor, SIGNAL(OpenCartSignal(bool,QString,QString)));
    // Armed ahead of the click, as the click does not return before the question is closed. That
    // is also why the signal can be counted right afterwards without waiting.
    answerQuantity(2);
    cartButton->click();
    QCOMPARE(handed.size(), 1);
    const QString aid = handed.first().value(1).toString();
    QVERIFY(!aid.isEmpty());
    QCOMPARE(handed.first().value(2).toString(), QStringLiteral("GIFT"));

    const QVariantMap order = readOrder(aid);
    const QVariantList lines = order.value(QStringLiteral("orders")).toList();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().toMap().value(QStringLiteral("Artikel")).toString(), QStringLiteral("K01"));
    const QString hash = lines.first().toMap().value(QStringLiteral("Hash")).toString();
    QVERIFY(QFileInfo::exists(QDir(appData(QStringLiteral("Images"))).filePath(hash + QStringLiteral(".jpg"))));
    // The design holds both pictures.
    const QString plain = Crypto().decryptAES(order.value(QStringLiteral("CA")).toString(),
                                              QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
    const QVariantMap state = QJsonDocument::fromJson(plain.toUtf8()).object().toVariantMap();
    // Walks from the article to its first side and on to that side's content. A level that is
    // absent gives an empty map or list instead of a crash, so a changed structure fails at the
    // count of 2 below.
    const QVariantList front = state.value(QStringLiteral("Artikel")).toMap().value(QStringLiteral("SIDES")).toList()
                                   .value(0).toMap().value(QStringLiteral("CURRENT_CA")).toMap()
                                   .value(QStringLiteral("content")).toList();
    QCOMPARE(front.size(), 2);
    // One picture in each of the front's two zones.
    QList<double> zoneLefts;
    for (const QVariant& item : front) {
        const QVariantMap zone =
            item.toMap().value(QStringLiteral("picture")).toMap().value(QStringLiteral("zone")).toMap();
        QVERIFY2(zone.value(QStringLiteral("w")).toDouble() > 0 && zone.value(QStringLiteral("h")).toDouble() > 0,
                 qPrintable(QString::fromUtf8(QJsonDocument::fromVariant(item.toMap()).toJson())));
        zoneLefts << zone.value(QStringLiteral("x")).toDouble();
    }
    // After sorting, a first value below the last means two different left edges. Two pictures in
    // the same zone would give equal values; the unit does not matter.
    std::sort(zoneLefts.begin(), zoneLefts.end());
    QVERIFY(zoneLefts.first() < zoneLefts.last());

    // The cart lists the gift with its article; the wait cursor is gone.
    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    const QString title = order.value(QStringLiteral("OrderTitel")).toString();
    QVERIFY(title.endsWith(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    QTRY_VERIFY(listedTitles(dialog).contains(title));
    const QString product = window->preis()->GetArtikel(QStringLiteral("K01")).Bezeichnung;
    // Checked before the search because every text contains an empty string.
    QVERIFY(!product.isEmpty());
    QVERIFY2(entryTexts(dialog).join(QLatin1Char('\n')).contains(product), qPrintable(entryTexts(dialog).join("|")));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(editorPages->currentIndex(), 1);

    // Closing the cart brings the design back under the same id.
    dialog->close();
    QTRY_VERIFY(!cartDialog());
    QTRY_COMPARE(window->page(), 2);
    QTRY_VERIFY(cartButton->isEnabled());
    QCOMPARE(editorPages->currentIndex(), 0);
    QVERIFY(answerer->records().isEmpty());

    // Handed over again: the same order file, the same title.
    handed.clear();
    answerQuantity(1);
    cartButton->click();
    QCOMPARE(handed.size(), 1);
    QCOMPARE(handed.first().value(1).toString(), aid);
    // A hand-over under a new id would leave two files here. The quantity of 1 below, after 2 in
    // the first round, shows that the file was written anew and not just kept.
    QCOMPARE(QDir(appData(QStringLiteral("Orders"))).entryList({QStringLiteral("*.dat")}, QDir::Files),
             QStringList{aid + QStringLiteral(".dat")});
    const QVariantMap again = readOrder(aid);
    QCOMPARE(again.value(QStringLiteral("OrderTitel")).toString(), title);
    QCOMPARE(again.value(QStringLiteral("orders")).toList().value(0).toMap().value(QStringLiteral("Menge")).toInt(), 1);
    QVERIFY(cartDialog());
    QVERIFY(!QApplication::overrideCursor());
}

KV_TEST_MAIN(TestWiringGiftOrder)
#include "tst_wiring_giftorder.moc"
