// The main window at its smallest size (900 x 600) with the program's own
// plugins: every text of the print page, the photo-book page, the gift
// design and the cart's entries shows whole, nothing reaches beyond the
// window. In a larger window the order pages keep their rows' wide layout.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "RealCart.h"
#include "WiringWindow.h"

#include "BuchInterface.h"
#include "GraphicInterface.h"
#include "OrderInterface.h"
#include "PictureHash.h"
#include "VorschaubildInterface.h"

#include "ArtikelForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMimeData>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QScrollBar>
#include <QFontMetrics>
#include <QTimer>

#include <memory>

namespace {

const QSize kSmallest(900, 600);

QString appData(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

QString listed(const QStringList& texts)
{
    return QStringLiteral("\n  ") + texts.join(QStringLiteral("\n  "));
}

// The cover picture dialog accepted with the cover of the photo-book tests.
void answerCoverDialog(QObject* context, const QVariantMap& detail, bool* seen)
{
    auto* poll = new QTimer(context);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, context, [poll, detail, seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->inherits("FrontbildDialog") || !widget->isVisible())
                continue;
            *seen = true;
            poll->stop();
            QVariantMap map = detail;
            QVariantMap main = map.value(QStringLiteral("MAINOPTION")).toMap();
            main.insert(QStringLiteral("ITEM_SELECTED"), QStringLiteral("FBE2121H"));
            main.insert(QStringLiteral("FB_FILENAME"), QStringLiteral("0123456789abcdef0123456789abcdef.jpg"));
            // A path as long as customers' folders make them: the page
            // must show it readable in the smallest window too.
            main.insert(QStringLiteral("FB_ORIGINAL"),
                        QStringLiteral("/Users/kunde/Pictures/Fotos Familie/2026/Sommerurlaub an der Ostsee mit "
                                       "Oma und Opa/Auswahl fuer das Fotobuch/Titelbild Strandkorb.jpg"));
            map.insert(QStringLiteral("MAINOPTION"), main);
            QMetaObject::invokeMethod(widget, "SetAccept", Q_ARG(QVariantMap, map));
            qobject_cast<QDialog*>(widget)->reject();
            poll->deleteLater();
            return;
        }
    });
    poll->start();
}

} // namespace

class TestWiringSmallWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void printPage_data();
    void printPage();
    void photoBookPage_data();
    void photoBookPage();
    void articleDetailPage_data();
    void articleDetailPage();
    // Last: it starts the graphic editor.
    void giftDesignAndCartEntries();

private:
    std::unique_ptr<WiringWindow> smallestWindow(const QSize& size = kSmallest);
    // Hands the pictures to the current editor as the thumbnail view does.
    void choose(WiringWindow* window, const QString& prefix, int count);

    kvtest::FixtureDir fixtures;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
};

void TestWiringSmallWindow::initTestCase()
{
    QVERIFY(fixtures.isValid());
    for (const char* plugin : {"abzugix", "albumix", "collagix", "korbix", "tarifix", "vorschix", "ordnerix"})
        QVERIFY2(QFile::exists(kvbuild::pluginDir() + QStringLiteral("/%1.so").arg(QLatin1String(plugin))), plugin);
    for (auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DesktopLocation,
                          QStandardPaths::DocumentsLocation})
        QDir().mkpath(QStandardPaths::writableLocation(location));
}

void TestWiringSmallWindow::init()
{
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    QDir(appData(QString())).removeRecursively();
    kvsettings::Settings().clear();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->leaveAlone("CartDialog");
    answerer->leaveAlone("DialogMenge");
    answerer->leaveAlone("FrontbildDialog");
}

void TestWiringSmallWindow::cleanup()
{
    if (QDialog* dialog = realcart::cartDialog())
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    answerer.reset();
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    MainWindow::setProgramDirOverride(QString());
}

std::unique_ptr<WiringWindow> TestWiringSmallWindow::smallestWindow(const QSize& size)
{
    auto window = WiringWindow::shown(size);
    (void)QTest::qWaitFor([&window, size] { return window->size() == size; });
    return window;
}

namespace {

void addWindowSizes()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest") << kSmallest;
    QTest::newRow("1400 x 900") << QSize(1400, 900);
}

// In a window that leaves the page room, the last column of its rows is
// wide enough, also beside the vertical scroll bar, for "entfernen" (160
// pixels) and for each of its texts on one line: the quality text in a
// 12-pixel font from 28 pixels into the cell (photo book: 25, to five
// before its edge) and, in the photo book, the template warning in a
// 10-pixel font from 22 pixels to one past the edge.
QString narrowLastColumns(QWidget* page, bool book)
{
    QStringList narrow;
    for (QTableView* view : page->findChildren<QTableView*>()) {
        if (!view->isVisible())
            continue;
        QFont quality = view->font();
        quality.setPixelSize(12);
        QFont warning = view->font();
        warning.setPixelSize(10);
        int needed = 160;
        for (const char* text : {"Bildqualität sehr gut", "Bildqualität ausreichend", "Bildqualität schlecht !"}) {
            const int advance = QFontMetrics(quality).horizontalAdvance(QString::fromUtf8(text));
            needed = std::max(needed, advance + (book ? 25 + 5 : 28 + 2));
        }
        if (book) {
            for (const char* text : {"!Achtung, Die Bilddatei", "entspricht nicht der Vorlage."})
                needed = std::max(needed, QFontMetrics(warning).horizontalAdvance(QString::fromUtf8(text)) + 22 - 1);
        }
        if (view->columnWidth(3) < needed)
            narrow << QStringLiteral("%1 < %2 (scroll bar %3)")
                          .arg(view->columnWidth(3))
                          .arg(needed)
                          .arg(view->verticalScrollBar()->isVisible() ? "shown" : "hidden");
    }
    return narrow.join(QStringLiteral(", "));
}

} // namespace

void TestWiringSmallWindow::choose(WiringWindow* window, const QString& prefix, int count)
{
    QList<QVariant> entries;
    for (int i = 0; i < count; ++i)
        entries << makeItemDataEntry(fixtures.jpeg(prefix + QString::number(i) + QStringLiteral(".jpg"),
                                                   i % 2 ? QSize(300, 400) : QSize(1800, 1200)));
    std::unique_ptr<QMimeData> mime(createItemMimeData(entries));
    QVERIFY(QMetaObject::invokeMethod(window->thumbnails()->getObject(), "SendSelection", Qt::DirectConnection,
                                      Q_ARG(QMimeData*, mime.get())));
}

// Prints of a good and of a poor picture: both quality texts, the options
// and the cart button show whole.
void TestWiringSmallWindow::printPage_data()
{
    addWindowSizes();
}

void TestWiringSmallWindow::printPage()
{
    QFETCH(QSize, size);
    auto window = smallestWindow(size);
    window->launch(QStringLiteral("BILD"), QString(), QStringLiteral("0200"), QStringLiteral("Fotoabzüge"));
    QVERIFY(window->order());
    // Enough rows that the table scrolls.
    answerer->answerNext(QStringLiteral("Hinzufügen"));
    choose(window.get(), QStringLiteral("abzug"), 10);
    QTRY_COMPARE(window->order()->getItemCount(), 10);
    QWidget* page = window->order()->GetWidget();
    QTRY_VERIFY(page->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"))->isVisible());
    QCOMPARE(window->size(), size);
    QTRY_VERIFY2(kvtest::hiddenTexts(page).isEmpty(), qPrintable(listed(kvtest::hiddenTexts(page))));
    QVERIFY2(kvtest::hiddenTexts(window.get()).isEmpty(), qPrintable(listed(kvtest::hiddenTexts(window.get()))));
    if (size != kSmallest)
        QVERIFY2(narrowLastColumns(page, false).isEmpty(), qPrintable(narrowLastColumns(page, false)));
}

void TestWiringSmallWindow::photoBookPage_data()
{
    addWindowSizes();
}

void TestWiringSmallWindow::photoBookPage()
{
    QFETCH(QSize, size);
    QDir().mkpath(appData(QStringLiteral("Images")));
    QImage cover(300, 300, QImage::Format_RGB32);
    cover.fill(Qt::darkYellow);
    QVERIFY(cover.save(appData(QStringLiteral("Images/0123456789abcdef0123456789abcdef.jpg"))));

    auto window = smallestWindow(size);
    window->launch(QStringLiteral("BUCH"), QString(), QStringLiteral("FOTOBUCH"), QStringLiteral("Fotobücher"));
    ArtikelForm* tile = nullptr;
    QTRY_VERIFY((tile = [&]() -> ArtikelForm* {
        for (auto* form : window->findChildren<ArtikelForm*>()) {
            if (form->getArtikelMap().value(QStringLiteral("ARTIKELNUMMER")).toString() == QLatin1String("FB2121"))
                return form;
        }
        return nullptr;
    }()));
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_VERIFY(window->option1()->count() > 1);
    window->option1()->setCurrentIndex(window->option1()->findData(QStringLiteral("FBE2121H")));
    bool coverSeen = false;
    answerCoverDialog(window.get(), window->auswaehlen()->property("ArtikelMap").toMap(), &coverSeen);
    window->auswaehlen()->click();
    QTRY_VERIFY2(coverSeen, "no cover picture dialog");
    QVERIFY(window->book());
    answerer->answerNext(QStringLiteral("Hinzufügen"));
    choose(window.get(), QStringLiteral("seite"), 10);
    QTRY_COMPARE(window->book()->getItemCount(), 10);
    QWidget* page = window->book()->GetWidget();
    QCOMPARE(window->size(), size);
    QTRY_VERIFY2(kvtest::hiddenTexts(page).isEmpty(), qPrintable(listed(kvtest::hiddenTexts(page))));
    QVERIFY2(kvtest::hiddenTexts(window.get()).isEmpty(), qPrintable(listed(kvtest::hiddenTexts(window.get()))));
    if (size != kSmallest)
        QVERIFY2(narrowLastColumns(page, true).isEmpty(), qPrintable(narrowLastColumns(page, true)));
}

// A print order in the cart that opens over the smallest window, then the
// gift design. (One graphic editor per process: the tests run one main
// window after the other, and the editor's queued work outlives a window.)
void TestWiringSmallWindow::giftDesignAndCartEntries()
{
    auto window = smallestWindow();
    window->launch(QStringLiteral("BILD"), QString(), QStringLiteral("0200"), QStringLiteral("Fotoabzüge"));
    answerer->answerNext(QStringLiteral("Hinzufügen"));
    choose(window.get(), QStringLiteral("abzug"), 2);
    QTRY_COMPARE(window->order()->getItemCount(), 2);
    auto* printButton = window->order()->GetWidget()->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
    QTRY_VERIFY(printButton->isEnabled());
    printButton->click();
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = realcart::cartDialog()));
    QTRY_COMPARE(realcart::listedTitles(dialog).size(), 1);
    QWidget* list = dialog->findChild<QWidget*>(QStringLiteral("ScrollArea"));
    QVERIFY(list);
    QTRY_VERIFY2(kvtest::hiddenTexts(list).isEmpty(), qPrintable(listed(kvtest::hiddenTexts(list))));
    dialog->close();
    QTRY_VERIFY(!realcart::cartDialog());

    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("GESCHENKE"), QStringLiteral("Fotogeschenke"));
    ArtikelForm* tile = nullptr;
    QTRY_VERIFY((tile = [&]() -> ArtikelForm* {
        for (auto* form : window->findChildren<ArtikelForm*>()) {
            if (form->getArtikelMap().value(QStringLiteral("ARTIKELNUMMER")).toString() == QLatin1String("M01"))
                return form;
        }
        return nullptr;
    }()));
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_COMPARE(window->auswaehlen()->property("ArtikelMap").toMap().value(QStringLiteral("ARTIKELNUMMER")).toString(),
                 QStringLiteral("M01"));
    window->auswaehlen()->click();
    QVERIFY(window->graphic());
    QTRY_COMPARE(window->page(), 2);
    QWidget* editor = window->graphic()->GetWidget();
    auto* giftButton = editor->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
    QVERIFY(giftButton);
    QTRY_VERIFY(giftButton->isVisible());
    QCOMPARE(window->size(), kSmallest);
    // The bars above and below the design and their notes.
    for (const char* part : {"topBar", "InfoFrameOben", "InfoFrameUnten", "BottomBar"}) {
        auto* bar = editor->findChild<QWidget*>(QLatin1String(part));
        QVERIFY2(bar, part);
        QTRY_VERIFY2(kvtest::hiddenTexts(bar).isEmpty(), qPrintable(part + listed(kvtest::hiddenTexts(bar))));
    }
}

// The detail page of each article of the sample content with options: the
// option captions, every entry of the option boxes (with its price) and
// "Auswählen" show whole in the smallest window.
void TestWiringSmallWindow::articleDetailPage_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("subGroup");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("article");
    QTest::addColumn<int>("boxes");
    QTest::newRow("Fotobuch quer") << "BUCH" << "FOTOBUCH" << "Fotobücher" << "FB3020" << 2;
    QTest::newRow("Fotobuch hoch") << "BUCH" << "FOTOBUCH" << "Fotobücher" << "FB2030" << 2;
    QTest::newRow("Fotobuch quadratisch") << "BUCH" << "FOTOBUCH" << "Fotobücher" << "FB2121" << 2;
    QTest::newRow("Fototasse") << "GIFT" << "GESCHENKE" << "Fotogeschenke" << "T01" << 1;
}

void TestWiringSmallWindow::articleDetailPage()
{
    QFETCH(QString, line);
    QFETCH(QString, subGroup);
    QFETCH(QString, headline);
    QFETCH(QString, article);
    QFETCH(int, boxes);
    auto window = smallestWindow();
    window->launch(line, QString(), subGroup, headline);
    ArtikelForm* tile = nullptr;
    QTRY_VERIFY((tile = [&]() -> ArtikelForm* {
        for (auto* form : window->findChildren<ArtikelForm*>()) {
            if (form->getArtikelMap().value(QStringLiteral("ARTIKELNUMMER")).toString() == article)
                return form;
        }
        return nullptr;
    }()));
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_COMPARE(window->auswaehlen()->property("ArtikelMap").toMap().value(QStringLiteral("ARTIKELNUMMER")).toString(),
                 article);
    QList<QComboBox*> shown;
    for (QComboBox* box : {window->option1(), window->option2()}) {
        if (box->isVisible())
            shown << box;
    }
    QCOMPARE(shown.size(), boxes);
    QCOMPARE(window->size(), kSmallest);
    const auto everyEntryWhole = [&window, &shown] {
        for (QComboBox* box : shown) {
            QVERIFY(box->count() > 1);
            const int current = box->currentIndex();
            for (int i = 0; i < box->count(); ++i) {
                box->setCurrentIndex(i);
                QTRY_VERIFY2(kvtest::hiddenTexts(window.get()).isEmpty(),
                             qPrintable(box->itemText(i) + listed(kvtest::hiddenTexts(window.get()))));
            }
            box->setCurrentIndex(current);
        }
    };
    everyEntryWhole();
    if (QTest::currentTestFailed())
        return;

    // A window with room keeps the options in one row beside "Auswählen";
    // made small again, the page still shows every entry whole.
    window->resize(1400, 900);
    QTRY_COMPARE(window->size(), QSize(1400, 900));
    QTRY_VERIFY(shown.first()->y() == shown.last()->y()
                && std::abs(shown.last()->geometry().center().y() - window->auswaehlen()->geometry().center().y()) <= 1);
    QVERIFY2(kvtest::hiddenTexts(window.get()).isEmpty(), qPrintable(listed(kvtest::hiddenTexts(window.get()))));
    window->resize(kSmallest);
    QTRY_COMPARE(window->size(), kSmallest);
    everyEntryWhole();
}

KV_TEST_MAIN(TestWiringSmallWindow)
#include "tst_wiring_smallwindow.moc"
