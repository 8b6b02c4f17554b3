// The photo-book page: start-up, order file, clearing, picture intake with
// its progress, deleting pages, the change of format and stopping the
// thumbnail task.
#include "KvKit.h"
#include "ModalAnswerer.h"
#include "SettingsAccess.h"

#include "ArtikelSelectDialog.h"
#include "BookTestSupport.h"
#include "FormatSelectDialog.h"
#include "OrderDelegateDeleteButton.h"
#include "PicturePool.h"
#include "PictureQuality.h"
#include "ScrollBarDrag.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

using namespace booktest;

namespace {

QStackedWidget* strip(BuchWidget* page)
{
    return page->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
}

QProgressBar* bar(BuchWidget* page)
{
    return page->findChild<QProgressBar*>(QStringLiteral("progressBar"));
}

int filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).size();
}

// Medium thumbnails that exist for these pages.
int thumbsOf(const QList<OrderItem>& pages)
{
    int count = 0;
    for (const OrderItem& line : pages)
        count += QFile::exists(dataPath("MediumThumbnails/") + line.Hash + ".jpg") ? 1 : 0;
    return count;
}

// What the view's delegate paints for `index` in a cell `width` wide and a
// row high, on a white canvas 20 pixels taller than the row.
QImage paintedCell(QTableView* view, const QModelIndex& index, int width)
{
    const int rowHeight = view->rowHeight(index.row());
    QImage canvas(width, rowHeight + 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = QRect(0, 0, width, rowHeight);
    option.widget = view;
    option.state &= ~QStyle::State_Selected;
    view->itemDelegateForColumn(index.column())->paint(&painter, option, index);
    painter.end();
    return canvas;
}

// The bounding rectangle of the pixels from column `fromX` on in which two
// paintings of one size differ.
QRect changedPixels(const QImage& a, const QImage& b, int fromX = 0)
{
    QRect changed;
    for (int y = 0; y < a.height(); ++y)
        for (int x = fromX; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

// Empty when the changed pixels `ink` of a text span its full `height` (one
// pixel less for smoothing) and start below the row's buttons, which end 44
// pixels below the row's top; else what is wrong.
QString wholeBelowTheButtons(const QRect& ink, int height, const QString& what)
{
    if (ink.isEmpty())
        return what + QStringLiteral(" is not drawn");
    if (ink.height() < height - 1)
        return QString("%1 shows %2 of its %3 pixels from y %4").arg(what).arg(ink.height()).arg(height).arg(ink.top());
    if (ink.top() <= 44)
        return QString("%1 starts at y %2").arg(what).arg(ink.top());
    return {};
}

} // namespace

class TestPhotoBookPage : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    PreisInterface* preis = nullptr;
    int batch = 0;

    QList<OrderItem> lines(int count, const QString& artNr = QStringLiteral("FBS2121"))
    {
        return pageLines(preis, fixtures, QStringLiteral("b%1_").arg(++batch), count, artNr);
    }

    // An order file in "Orders" holding these pages.
    QString writeOrder(const QString& id, const QList<OrderItem>& pages, const QVariantMap& extra = {})
    {
        QVariantList orders;
        for (const OrderItem& line : pages)
            orders << line.toVariant();
        QVariantMap map = extra;
        map.insert(QStringLiteral("orders"), orders);
        const QString path = dataPath(QStringLiteral("Orders/") + id + QStringLiteral(".dat"));
        return writeJson(path, map) ? path : QString();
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
    }

    void initialize_preparesFoldersAndStrip()
    {
        auto page = makePage(preis);
        for (const char* folder : {"Orders", "SmallThumbnails", "MediumThumbnails", "Images"})
            QVERIFY2(QDir(dataPath(QString::fromLatin1(folder))).exists(), folder);
        QCOMPARE(strip(page.get())->currentIndex(), 1);
        QPushButton* button = cartButton(page.get());
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral(" Bestellung in den Warenkorb legen"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("page_2"));
        QVERIFY(bar(page.get())->isHidden());
        QCOMPARE(strip(page.get())->height(), 36);
        QVERIFY(tabs(page.get())->styleSheet().contains(QStringLiteral("QTabBar::tab")));
        QCOMPARE(page->objectName(), QStringLiteral("BuchWidget"));
    }

    void reinitialize_existingOrder()
    {
        auto page = makePage(preis);
        const QList<OrderItem> pages = lines(2);
        QVERIFY(!writeOrder(QStringLiteral("1700000000123"), pages, {{"OrderTitel", "Urlaub"}}).isEmpty());
        kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1700000000123"));

        page->reinitialize(nullptr, preis, "BUCH", "1700000000123", "FOTOBUCH", nullptr, QString(), squareBook());
        QCOMPARE(page->getItemCount(), 2);
        QCOMPARE(pathsOf(models(page.get()).value(0)), pathsOf(pages));
        QCOMPARE(page->currentOrderTitel(), QStringLiteral("Urlaub"));
        QCOMPARE(page->currentAID(), QStringLiteral("1700000000123"));
        // The marker of an unsettled transfer stays for the cart.
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1700000000123"));
        page->CancelThumbThread();
    }

    void reinitialize_missingOrUnsafeOrder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("keepsId");
        QTest::newRow("missing file") << "1700000000999" << true;
        QTest::newRow("not a number") << "../Images/x" << false;
        QTest::newRow("empty: new book") << "" << false;
    }

    void reinitialize_missingOrUnsafeOrder()
    {
        QFETCH(QString, id);
        QFETCH(bool, keepsId);
        auto page = makePage(preis);
        page->reinitialize(nullptr, preis, "BUCH", id, "FOTOBUCH", nullptr, QString(), squareBook());
        QCOMPARE(page->getItemCount(), 0);
        QVERIFY(page->currentOrderTitel().isEmpty());
        if (keepsId) {
            QCOMPARE(page->currentAID(), id);
            QVERIFY(page->currentOrderMap().isEmpty());
        } else {
            QVERIFY(page->currentAID() != id);
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{13,}$")).match(page->currentAID()).hasMatch());
        }
    }

    void safeToFile_debugList_data()
    {
        QTest::addColumn<bool>("withDebugMap");
        QTest::addColumn<QVariantMap>("debug");
        QTest::addColumn<bool>("hasDebug");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("no debug map") << false << QVariantMap() << false << QVariantList();
        QTest::newRow("map without DebugLog") << true << QVariantMap() << true << QVariantList();
        QTest::newRow("map with DebugLog") << true << QVariantMap{{"DebugLog", QVariantList{"a", "b"}}} << true
                                           << QVariantList{"a", "b"};
    }

    void safeToFile_debugList()
    {
        QFETCH(bool, withDebugMap);
        QFETCH(QVariantMap, debug);
        QFETCH(bool, hasDebug);
        QFETCH(QVariantList, expected);
        QVariantMap debugMap = debug;
        auto page = makePage(preis, withDebugMap ? &debugMap : nullptr);
        const QString file = fixtures.filePath(QStringLiteral("safe-%1.dat").arg(QTest::currentDataTag()));
        page->SafeToFile(file);
        const QVariantMap written = readJson(file);
        QCOMPARE(written.value("OrderTitel").toString(),
                 QStringLiteral(" Fotobuch ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(written.contains("Debug"), hasDebug);
        QCOMPARE(written.value("Debug").toList(), expected);
        QVERIFY(!written.contains("orders"));
    }

    void safeToFile_keepsTitleAndForeignKeys()
    {
        auto page = makePage(preis);
        const QString first = fixtures.filePath(QStringLiteral("first.dat"));
        QVERIFY(writeJson(first, {{"OrderTitel", " Fotobuch 01.02.2020"}, {"EBMap", QVariantMap{{"x", 1}}}}));
        page->LoadFromFile(first);
        const QString second = fixtures.filePath(QStringLiteral("second.dat"));
        page->SafeToFile(second);
        page->SafeToFile(second);
        const QVariantMap written = readJson(second);
        QCOMPARE(written.value("OrderTitel").toString(), QStringLiteral(" Fotobuch 01.02.2020"));
        QCOMPARE(written.value("EBMap").toMap(), (QVariantMap{{"x", 1}}));
    }

    void loadFromFile_appendsAfterExistingPages()
    {
        auto page = makePage(preis);
        const QList<OrderItem> before = lines(1);
        page->SlotGetOrderItem(before);
        const QList<OrderItem> loaded = lines(2);
        const QString file = writeOrder(QStringLiteral("1700000000456"), loaded);
        QVERIFY(!file.isEmpty());
        page->LoadFromFile(file);
        QCOMPARE(models(page.get()).size(), 1);
        OrderItemModel* model = models(page.get()).first();
        QCOMPARE(pathsOf(model), pathsOf(before) + pathsOf(loaded));
        QCOMPARE(keysOf(model), (QStringList{"00", "01", "02"}));
        page->CancelThumbThread();
    }

    void deleteAll_keepsFiles()
    {
        auto page = makePage(preis);
        page->SlotGetOrderItem(lines(3));
        QCOMPARE(page->getItemCount(), 3);
        const int images = filesIn(dataPath("Images"));
        const int thumbs = filesIn(dataPath("MediumThumbnails"));
        QVERIFY(images >= 3);
        page->DeleteAll();
        QCOMPARE(page->getItemCount(), 0);
        QCOMPARE(tabs(page.get())->count(), 0);
        QVERIFY(!cartButton(page.get())->isEnabled());
        QCOMPARE(filesIn(dataPath("Images")), images);
        QVERIFY(filesIn(dataPath("MediumThumbnails")) >= thumbs);
        page->CancelThumbThread();
    }

    void intake_threePictures()
    {
        auto page = makePage(preis);
        QList<QList<int>> progress;
        connect(bar(page.get()), &QProgressBar::valueChanged, this, [&](int value) {
            progress << QList<int>{bar(page.get())->minimum(), value, bar(page.get())->maximum()};
        });
        QSignalSpy debug(page.get(), &BuchWidget::SendDebugLog);
        const QList<OrderItem> pages = lines(3);
        page->SlotGetOrderItem(pages);

        QCOMPARE(progress, (QList<QList<int>>{{0, 1, 3}, {0, 2, 3}, {0, 3, 3}}));
        QVERIFY(!debug.isEmpty());
        QCOMPARE(debug.first(), (QList<QVariant>{"SlotGetOrderItem", "3"}));
        QCOMPARE(tabs(page.get())->count(), 1);
        QWidget* tab = tabs(page.get())->widget(0);
        QCOMPARE(tab->objectName(), QStringLiteral("Maincontainer"));
        auto* top = tab->findChild<QPushButton*>(QStringLiteral("TopButton"));
        QVERIFY(top);
        QCOMPARE(top->text(), QStringLiteral("Alle ändern"));
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        QCOMPARE(keysOf(model), (QStringList{"00", "01", "02"}));
        QCOMPARE(pathsOf(model), pathsOf(pages));
        // Every page carries the book's order id, a working copy and a crop.
        for (int r = 0; r < 3; ++r) {
            OrderItem stored(preis->GetArtikelListe());
            stored.fromVariant(model->data(model->index(r, 0), OrderItemRole));
            QCOMPARE(stored.AID, page->currentAID());
            QVERIFY(QFile::exists(dataPath("Images/") + stored.Hash + ".jpg"));
            QVERIFY(!stored.AusschnittRect.isNull());
        }
        QCOMPARE(strip(page.get())->currentIndex(), 1);
        // Minimum 2 pages reached.
        QVERIFY(cartButton(page.get())->isEnabled());
        page->CancelThumbThread();
    }

    void intake_withoutThumbnail()
    {
        auto page = makePage(preis);
        const QString broken = fixtures.textFile(QStringLiteral("kaputt.jpg"), "no picture at all");
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({pageLine(preis, "FBS2121", broken)});
        QCOMPARE(tabs(page.get())->count(), 0);
        QCOMPARE(page->getItemCount(), 0);
        QCOMPARE(answerer.count(), 1);
        QVERIFY2(answerer.last().text.contains(QDir::toNativeSeparators(broken)), qPrintable(answerer.last().text));

        // A small thumbnail of its own does not make it a page: without a
        // working copy the page could not be uploaded.
        const OrderItem line = pageLine(preis, "FBS2121", broken);
        QImage small(40, 30, QImage::Format_RGB32);
        small.fill(Qt::magenta);
        QVERIFY(small.save(dataPath("SmallThumbnails/") + line.Hash + ".jpg"));
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({line});
        QCOMPARE(page->getItemCount(), 0);
        QCOMPARE(answerer.count(), 2);

        // A readable picture whose medium thumbnail cannot be written (its
        // name is taken by a link to a place where no file can be) but that
        // has a small one becomes a page showing the small one.
        const OrderItem good = lines(1).first();
        QVERIFY(small.save(dataPath("SmallThumbnails/") + good.Hash + ".jpg"));
        const QString medium = dataPath("MediumThumbnails/") + good.Hash + ".jpg";
        QVERIFY(QFile::link(QStringLiteral("/dev/null/nowhere.jpg"), medium));
        page->SlotGetOrderItem({good});
        QVERIFY(QFileInfo(medium).isSymLink());
        QVERIFY(QFile::remove(medium));
        QCOMPARE(page->getItemCount(), 1);
        const QIcon icon = models(page.get()).value(0)->item(0, 0)->icon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes().value(0), QSize(40, 30));
        QCOMPARE(answerer.count(), 2);
        page->CancelThumbThread();
    }

    // A page whose picture is gone (its working copy too) is named as gone,
    // and a damaged picture as damaged, in one box as on the print page;
    // the other pictures become pages.
    void intake_gonePictureIsNamedAsGone()
    {
        const QList<OrderItem> good = lines(2);
        const QString gone = fixtures.jpeg(QStringLiteral("weg.jpg"), QSize(320, 240));
        const QString broken = fixtures.pictureOfKind(QStringLiteral("truncated"), QStringLiteral("halb.jpg"));
        QVERIFY(!gone.isEmpty() && !broken.isEmpty());
        const OrderItem goneLine = pageLine(preis, "FBS2121", gone);
        QVERIFY(QFile::remove(gone));

        auto page = makePage(preis);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({good.at(0), goneLine, pageLine(preis, "FBS2121", broken), good.at(1)});
        page->CancelThumbThread();

        QCOMPARE(pathsOf(models(page.get()).value(0)), pathsOf(good));
        QCOMPARE(answerer.count(), 1);
        const QString text = answerer.last().text;
        QCOMPARE(kvtest::notTakenParagraph(text, gone), QStringLiteral("gone"));
        QCOMPARE(kvtest::notTakenParagraph(text, broken), QStringLiteral("unreadable"));
        QVERIFY2(text.contains(QStringLiteral("nur aus einer anderen Kopie wieder hinzufügen")), qPrintable(text));
        QVERIFY(!QFile::exists(dataPath("Images/") + goneLine.Hash + ".jpg"));
    }

    void intake_invalidHashIsMadeAnew()
    {
        auto page = makePage(preis);
        OrderItem line = lines(1).first();
        const QString proper = line.Hash;
        line.Hash = QStringLiteral("../../../evil");
        page->SlotGetOrderItem({line});
        QCOMPARE(page->getItemCount(), 1);
        const QVariantMap stored = models(page.get()).first()->data(models(page.get()).first()->index(0, 0),
                                                                    OrderItemRole).toMap();
        QCOMPARE(stored.value("Hash").toString(), proper);
        QVERIFY(QFile::exists(dataPath("Images/") + proper + ".jpg"));
        page->CancelThumbThread();
    }

    void delete_answeredOk()
    {
        auto page = makePage(preis);
        const QList<OrderItem> pages = lines(3);
        page->SlotGetOrderItem(pages);
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        const int images = filesIn(dataPath("Images"));
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->DeleteButtonSlot(2, model);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Bild löschen ?"));
        QCOMPARE(answerer.last().text,
                 QStringLiteral("<p align='center'>Möchten sie das Bild mit der Bezeichnung:<br><b>")
                     + QFileInfo(pages.at(2).FilePath).fileName()
                     + QStringLiteral("</b><br>aus der Bestellung entfernen ?</p>"));
        QVERIFY(answerer.last().buttons.contains(QStringLiteral("Abbrechen")));
        QCOMPARE(keysOf(model), (QStringList{"00", "01"}));
        QCOMPARE(pathsOf(model), pathsOf(pages.mid(0, 2)));
        QCOMPARE(filesIn(dataPath("Images")), images);
        QVERIFY(QFile::exists(dataPath("MediumThumbnails/") + pages.at(2).Hash + ".jpg"));
        page->CancelThumbThread();
    }

    void delete_middleRowRenumbers()
    {
        auto page = makePage(preis);
        const QList<OrderItem> pages = lines(3);
        page->SlotGetOrderItem(pages);
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->DeleteButtonSlot(1, model);
        QCOMPARE(keysOf(model), (QStringList{"00", "01"}));
        QCOMPARE(pathsOf(model), (QStringList{pages.at(0).FilePath, pages.at(2).FilePath}));
        page->CancelThumbThread();
    }

    void delete_onlyRowRemovesTab()
    {
        auto page = makePage(preis);
        page->SlotGetOrderItem(lines(1));
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->DeleteButtonSlot(0, models(page.get()).value(0));
        QCOMPARE(tabs(page.get())->count(), 0);
        QCOMPARE(page->getItemCount(), 0);
        QVERIFY(!cartButton(page.get())->isEnabled());
        // The next picture makes a new table.
        page->SlotGetOrderItem(lines(1));
        QCOMPARE(tabs(page.get())->count(), 1);
        QCOMPARE(keysOf(models(page.get()).value(0)), QStringList{"00"});
        page->CancelThumbThread();
    }

    void delete_cancelledKeepsRowAndRecomputesButton()
    {
        auto page = makePage(preis);
        page->SlotGetOrderItem(lines(1)); // one page, minimum two
        QPushButton* button = cartButton(page.get());
        QVERIFY(!button->isEnabled());
        button->setEnabled(true);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QStringLiteral("Abbrechen"));
        page->DeleteButtonSlot(0, models(page.get()).value(0));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(page->getItemCount(), 1);
        QVERIFY(!button->isEnabled());
        page->CancelThumbThread();
    }

    void formatChange_allRows()
    {
        auto page = makePage(preis);
        const QList<OrderItem> pages = lines(3);
        page->SlotGetOrderItem(pages);
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        QWidget* oldTab = tabs(page.get())->widget(0);
        page->FormatWechselSlot(-1, model);
        QCOMPARE(tabs(page.get())->count(), 1);
        QVERIFY(tabs(page.get())->widget(0) != oldTab);
        OrderItemModel* again = models(page.get()).value(0);
        QCOMPARE(pathsOf(again), pathsOf(pages));
        QCOMPARE(keysOf(again), (QStringList{"00", "01", "02"}));
        QVERIFY(cartButton(page.get())->isEnabled());
        page->CancelThumbThread();
    }

    // Pictures taken over from the thumbnail view are added like dropped
    // ones, also after "Alle ändern" put the article dialog into change mode
    // (unchecked groups that lock the page format and the options).
    void thumbnailSelection_opensAddMode()
    {
        auto page = makePage(preis);
        page->show();
        page->SlotGetOrderItem(lines(2));
        auto* groupFormat = page->findChild<QGroupBox*>(QStringLiteral("groupFormat"));
        auto* groupOptionen = page->findChild<QGroupBox*>(QStringLiteral("groupOptionen"));
        auto* info = page->findChild<QLabel*>(QStringLiteral("InfoLabel"));
        QVERIFY(groupFormat && groupOptionen && info);
        QWidget* dialog = groupFormat->window();
        QVERIFY(dialog != page.get());

        for (const bool afterChangeAll : {false, true}) {
            if (afterChangeAll) {
                auto* top = tabs(page.get())->widget(0)->findChild<QPushButton*>(QStringLiteral("TopButton"));
                QVERIFY(top);
                top->click();
                QTRY_VERIFY(dialog->isVisible());
                QVERIFY(groupFormat->isCheckable() && !groupFormat->isChecked());
                dialog->close();
                QTRY_VERIFY(!dialog->isVisible());
            }
            const QString path = fixtures.jpeg(QStringLiteral("sel%1.jpg").arg(afterChangeAll), QSize(320, 240));
            std::unique_ptr<QMimeData> data(createItemMimeData({makeItemDataEntry(path)}));
            page->GetSelection(data.get());
            QTRY_VERIFY(dialog->isVisible());
            QVERIFY2(!groupFormat->isCheckable() && !groupOptionen->isCheckable(),
                     afterChangeAll ? "after Alle ändern" : "first opening");
            QCOMPARE(groupFormat->title(), QStringLiteral("Format"));
            QVERIFY(groupFormat->isEnabled());
            QVERIFY(info->isHidden());
            dialog->close();
            QTRY_VERIFY(!dialog->isVisible());
        }
        page->CancelThumbThread();
    }

    // The page's article and format dialogs on the keyboard: Enter takes
    // the chosen article, Escape cancels, also when the dialog is opened
    // again after the customer left it with a click on "Abbrechen".
    void selectionDialogs_keyboard_data()
    {
        kvtest::addSelectionDialogKeyRows();
    }

    void selectionDialogs_keyboard()
    {
        QFETCH(bool, format);
        QFETCH(int, key);
        QFETCH(bool, reopened);
        kvsettings::Settings().remove("LastArtikelSelected");
        auto page = makePage(preis);
        page->resize(500, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto* articles = page->findChild<ArtikelSelectDialog*>();
        auto* formats = page->findChild<FormatSelectDialog*>();
        QVERIFY(articles && formats);
        QDialog* dialog = format ? static_cast<QDialog*>(formats) : articles;
        QList<OrderItem> chosen;
        connect(formats, &FormatSelectDialog::OrderItemSelected, this, [&](OrderItem o) { chosen << o; });
        const QString path = fixtures.jpeg(QStringLiteral("key%1.jpg").arg(++batch), QSize(320, 240));
        std::unique_ptr<QMimeData> data(createItemMimeData({makeItemDataEntry(path)}));
        OrderItem line = pageLine(preis, QStringLiteral("FBS2121P"), path);
        // As the page and the edit dialog open them.
        const auto open = [&] {
            if (format) {
                formats->SetOrderItem(line);
                formats->open();
            } else {
                page->GetSelection(data.get());
            }
        };
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("pushButton"));
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_2"));
        QVERIFY(cancel && confirm);

        QVERIFY(kvtest::openForKeyboard(dialog, open, cancel, reopened));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(focus != cancel, "the keyboard focus is on Abbrechen");
        const QString expected = format ? formats->chosenArticle().ArtNr : articles->chosenArticle().ArtNr;
        QVERIFY(!expected.isEmpty());
        if (format)
            QCOMPARE(expected, QStringLiteral("FBS2121P"));

        QTest::keyClick(focus, Qt::Key(key));
        QTRY_VERIFY(!dialog->isVisible());
        if (key == Qt::Key_Escape) {
            QCOMPARE(chosen.size(), 0);
            QCOMPARE(page->getItemCount(), 0);
        } else if (format) {
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen.first().Artikel.ArtNr, expected);
        } else {
            QTRY_COMPARE(page->getItemCount(), 1);
            OrderItemModel* model = models(page.get()).value(0);
            QVERIFY(model);
            QCOMPARE(model->data(model->index(0, 0), OrderItemRole).toMap().value("Artikel").toString(), expected);
        }
        page->CancelThumbThread();
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    void formatChange_onlyRow()
    {
        auto page = makePage(preis);
        const QList<OrderItem> pages = lines(1);
        page->SlotGetOrderItem(pages);
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        // The edit dialog has written another article into the row.
        OrderItem changed(preis->GetArtikelListe());
        changed.fromVariant(model->data(model->index(0, 0), OrderItemRole));
        changed.Artikel = preis->GetArtikel("FBS2121P");
        model->setData(model->index(0, 0), changed.toVariant(), OrderItemRole);
        page->FormatWechselSlot(0, model);
        QCOMPARE(models(page.get()).size(), 1);
        OrderItemModel* again = models(page.get()).first();
        QVERIFY(again != model);
        QCOMPARE(keysOf(again), QStringList{"00"});
        QCOMPARE(again->data(again->index(0, 0), OrderItemRole).toMap().value("Artikel").toString(),
                 QStringLiteral("FBS2121P"));
        page->CancelThumbThread();
    }

    void formatChange_insertedRowScrolledIntoView()
    {
        auto page = makePage(preis);
        page->resize(500, 600);
        page->show();
        const QList<OrderItem> pages = lines(20);
        page->SlotGetOrderItem(pages);
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        QTableView* view = model->GetTableView();
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        page->FormatWechselSlot(2, model);
        QCOMPARE(model->rowCount(), 20);
        QCOMPARE(model->data(model->index(2, 1)).toString(), QStringLiteral("02"));
        QCOMPARE(pathsOf(model).value(2), pages.at(2).FilePath);
        QCOMPARE(keysOf(model).mid(0, 4), (QStringList{"00", "01", "02", "03"}));
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(model->index(2, 1))));
        QVERIFY(view->verticalScrollBar()->value() < view->verticalScrollBar()->maximum());
        page->CancelThumbThread();
    }

    // The customer holds the table's scroll bar while pages come in. On
    // its track (where Qt pages on towards the pointer) the view stays
    // theirs and never goes to the newest page; on its handle, dragged up,
    // down and back while pages come, the handle stays under the pointer,
    // held where it was grabbed, after every step and while the pointer
    // rests, and the view moves only with it. Let go, the next page is
    // followed again.
    void scrollBarHeldWhilePagesCome_data()
    {
        QTest::addColumn<bool>("onHandle");
        QTest::addColumn<double>("grabbed"); // along the handle, 0 at its top
        QTest::newRow("track pressed") << false << 0.0;
        QTest::newRow("handle grabbed near its top") << true << 0.15;
        // The handle shortens as pages come: held in pixels from its top,
        // the pointer ended up below it.
        QTest::newRow("handle grabbed near its bottom") << true << 0.9;
    }
    void scrollBarHeldWhilePagesCome()
    {
        QFETCH(bool, onHandle);
        QFETCH(double, grabbed);
        auto page = makePage(preis);
        page->resize(500, 900);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        page->SlotGetOrderItem(lines(20));
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        QTableView* view = model->GetTableView();
        QScrollBar* bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Where the pointer is on the screen (the table may move a little
        // in the window as the page's texts change with the pages).
        QWindow* window = page->windowHandle();
        QPoint pointer;
        const auto pointAt = [&](int y) {
            pointer = bar->mapToGlobal(QPoint(bar->width() / 2, y));
            return window->mapFromGlobal(pointer);
        };

        // On the handle where it is grabbed, or on the track above it (the
        // handle stands at the bottom).
        const QRect handle = kvtest::handleOf(bar);
        const int grabbedAt = onHandle ? handle.top() + int(grabbed * handle.height())
                                       : (kvtest::grooveOf(bar).top() + handle.top()) / 2;
        QTest::mousePress(window, Qt::LeftButton, {}, pointAt(grabbedAt));
        QCOMPARE(bar->isSliderDown(), onHandle);
        QStringList astray;
        const auto check = [&](const QString& when) {
            QString away;
            if (onHandle)
                away = kvtest::handleAwayFrom(bar, bar->mapFromGlobal(pointer).y(), grabbed);
            else if (bar->value() == bar->maximum())
                away = QStringLiteral("at the newest page");
            if (!away.isEmpty())
                astray << QStringLiteral("%1: %2, %3 pages").arg(when, away).arg(model->rowCount());
        };
        const QMetaObject::Connection moved =
            connect(bar, &QScrollBar::valueChanged, view, [&] { check(QStringLiteral("moved")); });

        // The handle goes up to the top, down to the bottom and back to the
        // middle, a step after every page; on the track the pointer rests.
        const QList<int> path = onHandle ? kvtest::upDownAndBack(bar, grabbedAt, 8) : QList<int>();
        int step = 0;
        const QMetaObject::Connection coming = connect(model, &QAbstractItemModel::rowsInserted, view, [&] {
            QMetaObject::invokeMethod(view, [&] {
                check(QStringLiteral("at rest"));
                if (step >= path.size())
                    return;
                QTest::mouseMove(window, pointAt(path.at(step++)));
                check(QStringLiteral("after step %1").arg(step));
            }, Qt::QueuedConnection);
        });
        const int count = int(path.size()) + 20;
        page->SlotGetOrderItem(lines(count));
        QCOMPARE(page->getItemCount(), 20 + count);
        QTRY_COMPARE(step, int(path.size()));
        QTest::qWait(200);
        check(QStringLiteral("at the end"));
        QVERIFY2(astray.isEmpty(), qPrintable(QStringLiteral("%1 times astray, first: ").arg(astray.size())
                                              + astray.mid(0, 4).join(QStringLiteral("; "))));

        disconnect(moved);
        disconnect(coming);
        QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(pointer));
        QVERIFY(!bar->isSliderDown());
        page->SlotGetOrderItem(lines(1));
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(model->index(model->rowCount() - 1, 0))));
        page->CancelThumbThread();
    }

    void progress_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("busy");
        QTest::newRow("3 of 5") << 3 << 5 << true;
        QTest::newRow("5 of 5") << 5 << 5 << false;
    }

    void progress()
    {
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(bool, busy);
        auto page = makePage(preis);
        page->SlotGetOrderItem(lines(2)); // the minimum of two pages is reached
        QPushButton* button = cartButton(page.get());
        button->setEnabled(false);
        page->progressBarUpdate(0, value, maximum);
        QCOMPARE(strip(page.get())->currentIndex(), busy ? 0 : 1);
        QCOMPARE(bar(page.get())->isHidden(), !busy);
        QCOMPARE(tabs(page.get())->delButtonEnabled(), !busy);
        QCOMPARE(bar(page.get())->value(), value);
        QCOMPARE(bar(page.get())->maximum(), maximum);
        // The page rule follows the table: two pages reach the minimum.
        QVERIFY(button->isEnabled());
        page->CancelThumbThread();
    }

    void progress_labelText()
    {
        auto page = makePage(preis);
        QProgressBar* progressBar = bar(page.get());
        auto* label = progressBar->findChild<QLabel*>();
        QVERIFY(label);
        QVERIFY(!progressBar->isTextVisible());
        page->progressBarUpdate(0, 3, 5);
        QCOMPARE(label->text(), QStringLiteral("   Bild 3 von 5  "));
        progressBar->setFormat(QStringLiteral("%p% (%v/%m)"));
        page->progressBarUpdate(0, 4, 5);
        QCOMPARE(label->text(), QStringLiteral("80% (4/5)"));
        page->progressBarUpdate(0, 0, 0);
        QCOMPARE(label->text(), QStringLiteral("0% (0/0)"));
    }

    void cancel_duringLongIntake()
    {
        auto page = makePage(preis);
        const QList<OrderItem> pages = pageLines(preis, fixtures, QStringLiteral("long"), 50, "FBS2121",
                                                 QSize(1200, 900));
        // The main window closes once the first row is added, while the
        // next pictures are being prepared.
        int thumbsAtCancel = -1;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, page.get(), [&] {
            if (page->getItemCount() < 1)
                return;
            watch.stop();
            page->CancelThumbThread();
            thumbsAtCancel = thumbsOf(pages);
        });
        watch.start();
        page->SlotGetOrderItem(pages);
        QVERIFY(thumbsAtCancel >= 0);
        const int rows = page->getItemCount();
        QVERIFY2(rows >= 1 && rows < 50, qPrintable(QString::number(rows)));
        // Every task had ended when the cancel returned: nothing writes
        // thumbnails any more.
        picturePool()->waitForDone(2000);
        QCOMPARE(thumbsOf(pages), thumbsAtCancel);
        QCOMPARE(strip(page.get())->currentIndex(), 1);
    }

    void cancel_awaitsEveryTask()
    {
        auto page = makePage(preis);
        // Two intakes in a row: the first task is not the newest any more.
        const QList<OrderItem> first = pageLines(preis, fixtures, QStringLiteral("twoA"), 15, "FBS2121",
                                                 QSize(1200, 900));
        const QList<OrderItem> second = pageLines(preis, fixtures, QStringLiteral("twoB"), 15, "FBS2121",
                                                  QSize(1200, 900));
        int thumbsAtCancel = -1;
        QTimer::singleShot(0, page.get(), [&] {
            QTimer::singleShot(0, page.get(), [&] {
                page->CancelThumbThread();
                thumbsAtCancel = thumbsOf(first + second);
            });
            page->SlotGetOrderItem(second);
        });
        page->SlotGetOrderItem(first);
        QVERIFY(thumbsAtCancel >= 0);
        picturePool()->waitForDone(2000);
        QCOMPARE(thumbsOf(first + second), thumbsAtCancel);
        QVERIFY(page->getItemCount() < 30);
    }

    // At the narrowest the window can make the page, a page row shows its
    // texts whole: "Doppelseite" (10-pixel font, from the cell's left edge
    // to five pixels before its right edge) and every quality text (12
    // pixels, from 25 pixels into the cell to five before its right edge,
    // on more lines where one is too short). The template warning is cut to
    // the cell's width; the cell's tool tip tells it whole.
    void pageRow_textsFitAtTheNarrowestPage()
    {
        auto page = makePage(preis);
        page->SlotGetOrderItem(lines(1));
        page->resize(page->minimumWidth(), 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QCOMPARE(page->width(), page->minimumWidth());
        QTableView* view = models(page.get()).value(0)->GetTableView();
        QVERIFY(view);
        const auto fits = [&](int pixelSize, const QString& text, int room) {
            QFont font = view->font();
            font.setPixelSize(pixelSize);
            font.setWeight(QFont::Normal);
            const int advance = QFontMetrics(font).horizontalAdvance(text);
            return advance <= room ? QString() : QString("\"%1\": %2 in %3").arg(text).arg(advance).arg(room);
        };
        QCOMPARE(fits(10, QStringLiteral("Doppelseite"), view->columnWidth(1) - 4 - 2), QString());
        QVERIFY(view->columnWidth(1) >= 60);
        const int last = view->columnWidth(3);
        const QRect frame = QRect(0, 0, last, view->rowHeight(0)).adjusted(0, 1, -1, 0);
        const QFont font = OrderDelegateDeleteButton::qualityFont(view->font());
        for (PictureQuality quality : {PictureQuality::Gut, PictureQuality::Ausreichend, PictureQuality::Schlecht}) {
            const QString text = pictureQuality::text(quality);
            const QRect rect = OrderDelegateDeleteButton::qualityTextRect(frame, font, text);
            QVERIFY2(frame.contains(rect) && OrderDelegateDeleteButton::fitsWhole(rect, font, text),
                     qPrintable(QString("\"%1\" in %2 px").arg(text).arg(last)));
        }
        // The picture (4:3) does not match the square book: the warning.
        OrderDelegateDeleteButton delegate(view, preis->GetArtikelListe());
        const QString tip = delegate.toolTipText(view->model()->index(0, 3));
        QVERIFY2(tip.contains(QStringLiteral("entspricht nicht der Vorlage.")), qPrintable(tip));
        QCOMPARE(view->columnWidth(0), 100);
        QCOMPARE(view->columnWidth(2), 180);
        page->CancelThumbThread();
    }

    // A page row shows its file name whole, below the button "Ausschnitt /
    // Optionen" (which ends 44 pixels below the row's top), and all its
    // lines inside the row: the pixels the name changes, against the same
    // cell without a name, span the name's full height.
    void pageRow_fileNameBelowTheButton()
    {
        auto page = makePage(preis);
        const QString name = QStringLiteral("Ägypten Jörg Tag 1.jpg");
        page->SlotGetOrderItem({pageLine(preis, QStringLiteral("FBS2121"), fixtures.jpeg(name, QSize(320, 240)))});
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        QTableView* view = model->GetTableView();
        const int rowHeight = view->rowHeight(0);
        QVERIFY(rowHeight > 0);

        const QImage withName = paintedCell(view, model->index(0, 2), 180);
        // Nothing of the cell below the row.
        for (int y = rowHeight; y < withName.height(); ++y)
            for (int x = 0; x < withName.width(); ++x)
                QVERIFY2(withName.pixelColor(x, y) == QColor(Qt::white), qPrintable(QString("%1, %2").arg(x).arg(y)));
        model->setData(model->index(0, 2), QString(), Qt::DisplayRole);
        const QImage withoutName = paintedCell(view, model->index(0, 2), 180);

        QFont bold = QGuiApplication::font();
        bold.setBold(true);
        bold.setPixelSize(12);
        const QRect whole = QFontMetrics(bold).tightBoundingRect(name);
        QCOMPARE(wholeBelowTheButtons(changedPixels(withName, withoutName), whole.height(), "the name"), QString());
        page->CancelThumbThread();
    }

    // A page whose picture does not match the book's format shows its
    // quality text whole, below the button "entfernen" (which ends 44 pixels
    // below the row's top), and the two red warning lines inside the row:
    // the pixels that the text of a poor picture changes against that of a
    // good one, right of the smiley and the warning icon, span the differing
    // words' full height.
    void pageRow_qualityTextBelowTheButtonWhenTheTemplateWarns()
    {
        auto page = makePage(preis);
        // Both 4:3 on the square book: the template warning in both rows.
        page->SlotGetOrderItem({pageLine(preis, QStringLiteral("FBS2121"),
                                         fixtures.jpeg(QStringLiteral("warnPoor.jpg"), QSize(320, 240))),
                                pageLine(preis, QStringLiteral("FBS2121"),
                                         fixtures.jpeg(QStringLiteral("warnGood.jpg"), QSize(3200, 2400)))});
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 2);
        QTableView* view = model->GetTableView();
        const int rowHeight = view->rowHeight(0);
        QVERIFY(rowHeight > 0);
        auto* cell = qobject_cast<OrderDelegateDeleteButton*>(view->itemDelegateForColumn(3));
        QVERIFY(cell);
        const QModelIndex index = model->index(0, 3);

        cell->readLine(index);
        QVERIFY(!cell->AusschnittKorrekt());
        QCOMPARE(PictureQuality(cell->Bildqualitaet()), PictureQuality::Schlecht);
        const QImage poor = paintedCell(view, index, 200);
        // The warning's red lines lie above the row's bottom ruling, and
        // nothing of the cell below the row.
        int redBottom = -1;
        for (int y = 0; y < poor.height(); ++y)
            for (int x = 0; x < poor.width(); ++x) {
                const QColor c = poor.pixelColor(x, y);
                if (y >= rowHeight)
                    QVERIFY2(c == QColor(Qt::white), qPrintable(QString("%1, %2").arg(x).arg(y)));
                if (c.red() > 150 && c.green() < 100 && c.blue() < 100 && x > 24)
                    redBottom = y;
            }
        QVERIFY2(redBottom > 44 && redBottom < rowHeight - 1, qPrintable(QString::number(redBottom)));

        // The good picture's line in the same row.
        model->setData(model->index(0, 0), model->index(1, 0).data(OrderItemRole), OrderItemRole);
        cell->readLine(index);
        QVERIFY(!cell->AusschnittKorrekt());
        QCOMPARE(PictureQuality(cell->Bildqualitaet()), PictureQuality::Gut);
        const QImage good = paintedCell(view, index, 200);

        const QRect ink = changedPixels(poor, good, 24);
        const QFont font = OrderDelegateDeleteButton::qualityFont(view->font());
        // The texts share "Bildqualität s"; the rest differs, on one baseline.
        const QRect words = QFontMetrics(font).tightBoundingRect(QStringLiteral("chlecht !"))
            | QFontMetrics(font).tightBoundingRect(QStringLiteral("ehr gut"));
        QCOMPARE(wholeBelowTheButtons(ink, words.height(), "the quality text"), QString());
        QVERIFY2(ink.bottom() < rowHeight - 1, qPrintable(QString::number(ink.bottom())));
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPhotoBookPage)
#include "tst_photobook_page.moc"
