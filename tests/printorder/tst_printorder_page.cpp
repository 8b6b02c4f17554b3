// The print-order page: tabs and captions, quantity steps, format change,
// deleting rows, the order file and the hand-over to the cart.
#include "KvTest.h"
#include "Fixtures.h"
#include "ModalAnswerer.h"
#include "SettingsAccess.h"

#include "ArtikelSelectDialog.h"
#include "OrderDelegateDeleteButton.h"
#include "OrderItemModel.h"
#include "PictureQuality.h"
#include "PictureHash.h"
#include "OrderItemRoles.h"
#include "OrderWidget.h"
#include "PageTables.h"
#include "PrintTestSupport.h"
#include "ColumnEditor.h"
#include "Promotion.h"
#include "RichTextTabWidget.h"
#include "SamplePrices.h"
#include "UnitPrice.h"

#include <QDir>
#include <QFontMetrics>
#include <QTableView>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QAbstractSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

QString ordersPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Orders");
}

// The shown second caption line (quantity and prices) of the page's first tab.
QLabel* priceCaption(OrderWidget* page)
{
    auto* tabs = page->findChild<RichTextTabWidget*>(QStringLiteral("tabWidget"));
    QWidget* caption = tabs && tabs->count() > 0 ? tabs->tabBar()->tabButton(0, QTabBar::LeftSide) : nullptr;
    return caption ? caption->findChild<QLabel*>(QStringLiteral("Label2")) : nullptr;
}

QTreeWidgetItem* articleRow(QWidget* dialog, const QString& artNr)
{
    for (QTreeWidget* tree : dialog->findChildren<QTreeWidget*>()) {
        const auto rows = tree->findItems(artNr, Qt::MatchExactly, 0);
        if (!rows.isEmpty())
            return rows.first();
    }
    return nullptr;
}

} // namespace

class TestPrintPage : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    FakePreis preis;
    QMap<QString, QVariant> debugMap;
    int pictureCounter = 0;

    std::unique_ptr<OrderWidget> makePage()
    {
        auto page = std::make_unique<OrderWidget>();
        page->initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), &debugMap);
        return page;
    }

    OrderItem line(const ArtikelStruct& article, const QString& surface = QStringLiteral("glanz"), int menge = 1)
    {
        const QString path = fixtures.jpeg(QStringLiteral("p%1.jpg").arg(++pictureCounter), QSize(640, 480));
        return makeLine(preis.articles, article, path, surface, menge);
    }

    static QStringList pathsOf(QAbstractItemModel* model)
    {
        QStringList paths;
        for (int r = 0; r < model->rowCount(); ++r)
            paths << model->data(model->index(r, 0), OrderItemRole).toMap().value("FilePath").toString();
        return paths;
    }

    static QPushButton* cartButton(OrderWidget* page)
    {
        return page->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        ArtikelStruct a = makeArticle("1001", "Abzug 10x15", 102, 152);
        a.Staffelpreise = {Staffelpreis{1, 0.29, 0.24}, Staffelpreis{100, 0.25, 0.21}};
        preis.articles << a;
        preis.articles << makeArticle("1002", "Abzug 13x18", 127, 178, "0200", "Fotoabzüge", 0.49);
        ArtikelStruct extra = makeArticle("9001", "Passepartout", 0, 0, "0500", "Zubehör", 0.50);
        preis.articles << extra;
    }

    void caption_data()
    {
        QTest::addColumn<QList<int>>("quantities");
        QTest::addColumn<bool>("withOption");
        QTest::addColumn<QString>("label2");
        QTest::newRow("three prints") << QList<int>{3} << false << "<FONT COLOR=gray size=3>3x0,29€ (0,87€)";
        QTest::newRow("99 prints over the tab") << QList<int>{50, 49} << false
                                                << "<FONT COLOR=gray size=3>99x0,29€ (28,71€)";
        QTest::newRow("100 prints over the tab") << QList<int>{60, 40} << false
                                                 << "<FONT COLOR=gray size=3>100x0,25€ (25,00€)";
        QTest::newRow("quantity 0") << QList<int>{0, 0} << false << "";
        QTest::newRow("first row's surcharge for all") << QList<int>{2, 1} << true
                                                       << "<FONT COLOR=gray size=3>3x0,79€ (2,37€)";
    }

    void caption()
    {
        QFETCH(QList<int>, quantities);
        QFETCH(bool, withOption);
        QFETCH(QString, label2);
        auto page = makePage();
        QSignalSpy captions(page.get(), &OrderWidget::SetTapText);
        QList<OrderItem> lines;
        for (int i = 0; i < quantities.size(); ++i) {
            OrderItem l = line(preis.articles.at(0));
            if (withOption && i == 0)
                l.SelectedVariantList = {QVariantMap{{"ADD", "9001"}, {"BEZEICHNUNG", "Rahmen: Pass"}}};
            lines << l;
        }
        page->SlotGetOrderItem(lines);
        QCOMPARE(models(page.get()).size(), 1);
        OrderItemModel* model = models(page.get()).first();
        for (int i = 0; i < quantities.size(); ++i)
            page->SpinBoxValueChanged(quantities.at(i), i, model);

        QVERIFY(!captions.isEmpty());
        const QList<QVariant> last = captions.last();
        QCOMPARE(last.at(0).toInt(), int(model->GetTabIDX()));
        QCOMPARE(last.at(1).toString(), QStringLiteral("<FONT COLOR=black size=4><b>Abzug 10x15 glanz</b></FONT>"));
        QCOMPARE(last.at(2).toString(), label2);
        // The quantity is kept in both roles of column 0.
        QCOMPARE(model->data(model->index(0, 0), MengeRole).toInt(), quantities.first());
        QCOMPARE(model->data(model->index(0, 0), OrderItemRole).toMap().value("Menge").toInt(), quantities.first());
        page->CancelThumbThread();
    }

    // A page left open across the start or the end of a promotion shows
    // what the cart charges from then on, in its caption and in the article
    // dialog it keeps for the next pictures: whether the moment passes while
    // the page is on screen or while it is away and it is shown again.
    void promotionChange_pageShowsWhatIsCharged_data()
    {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<bool>("away"); // the page is hidden while the clock moves
        QTest::addColumn<int>("menge");
        QTest::addColumn<QString>("captionBefore");
        QTest::addColumn<QString>("captionAfter");
        QTest::addColumn<QString>("dialogAfter");
        // The sample 13x18 print "A1318": 0,19 € from 2024-01-01 until
        // 2099-12-31 23:59:59, else 0,29 € and from 50 pieces 0,25 €.
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        const QDateTime end(QDate(2099, 12, 31), QTime(23, 59, 59));
        const QString steps = QStringLiteral("ab 1 Stk.: 0,29 €\nab 50 Stk.: 0,25 €");
        const QString promotion = QStringLiteral("0,19 € (Aktion)");
        QTest::newRow("end passes on screen") << end.addMSecs(-300) << end.addSecs(1) << false << 5
                                              << "5x0,19€ (0,95€)" << "5x0,29€ (1,45€)" << steps;
        QTest::newRow("end passes on screen, quantity step")
            << end.addMSecs(-300) << end.addSecs(1) << false << 60 << "60x0,19€ (11,40€)" << "60x0,25€ (15,00€)"
            << steps;
        QTest::newRow("start passes on screen") << start.addMSecs(-300) << start.addSecs(1) << false << 5
                                                << "5x0,29€ (1,45€)" << "5x0,19€ (0,95€)" << promotion;
        QTest::newRow("end passed while away") << end.addSecs(-3600) << end.addSecs(3600) << true << 5
                                               << "5x0,19€ (0,95€)" << "5x0,29€ (1,45€)" << steps;
        QTest::newRow("start passed while away") << start.addSecs(-3600) << start.addSecs(3600) << true << 60
                                                 << "60x0,25€ (15,00€)" << "60x0,19€ (11,40€)" << promotion;
    }

    void promotionChange_pageShowsWhatIsCharged()
    {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(bool, away);
        QFETCH(int, menge);
        QFETCH(QString, captionBefore);
        QFETCH(QString, captionAfter);
        QFETCH(QString, dialogAfter);
        PreisInterface* sample = kvtest::samplePreis();
        QVERIFY2(sample, "sample price plugin not built");
        const QString gray = QStringLiteral("<FONT COLOR=gray size=3>");

        const kvtest::PriceClockAt clock(before);
        auto page = std::make_unique<OrderWidget>();
        page->initialize(nullptr, sample, QStringLiteral("BILD"), QString(), &debugMap);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        const QString path = fixtures.jpeg(QStringLiteral("p%1.jpg").arg(++pictureCounter), QSize(640, 480));
        page->SlotGetOrderItem({makeLine(sample->GetArtikelListe(), sample->GetArtikel(QStringLiteral("A1318")), path,
                                         QStringLiteral("glänzend"))});
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        page->SpinBoxValueChanged(menge, 0, model);
        QLabel* caption = priceCaption(page.get());
        QVERIFY(caption);
        QCOMPARE(caption->text(), gray + captionBefore);

        if (away)
            page->hide();
        PriceClock::fixAt(after);
        if (away) {
            page->show();
            QCOMPARE(caption->text(), gray + captionAfter);
        } else {
            QTRY_COMPARE(caption->text(), gray + captionAfter);
        }

        // That is what the cart charges for the tab's lines now.
        const QLocale german(QLocale::German, QLocale::Germany);
        const double unit = unitPrice(sample->GetArtikel(QStringLiteral("A1318")), menge, false);
        QCOMPARE(captionAfter, QStringLiteral("%1x%2€ (%3€)")
                                   .arg(menge)
                                   .arg(german.toString(unit, 'f', 2), german.toString(unit * menge, 'f', 2)));

        // The article dialog of the page lists the article at that price.
        auto* dialog = page->findChild<ArtikelSelectDialog*>();
        QVERIFY(dialog);
        QTreeWidgetItem* row = articleRow(dialog, QStringLiteral("A1318"));
        QVERIFY(row);
        QCOMPARE(row->text(4), dialogAfter);
        const QString mismatch = kvtest::chargedMismatch(row->text(4), sample->GetArtikel(QStringLiteral("A1318")), false);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        page->CancelThumbThread();
    }

    void linesFindTheirTabs()
    {
        auto page = makePage();
        const OrderItem a1 = line(preis.articles.at(0), "glanz");
        const OrderItem a2 = line(preis.articles.at(0), "matt");
        const OrderItem a3 = line(preis.articles.at(0), "glanz");
        page->SlotGetOrderItem({a1, a2, a3});
        const auto tabs = models(page.get());
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(pathsOf(tabs.at(0)), QStringList({a1.FilePath, a3.FilePath}));
        QCOMPARE(pathsOf(tabs.at(1)), QStringList({a2.FilePath}));
        QCOMPARE(page->getItemCount(), 3);
        // Each placed line carries the page's order id, its upright size and a crop.
        const QVariantMap stored = tabs.at(0)->data(tabs.at(0)->index(0, 0), OrderItemRole).toMap();
        QCOMPARE(stored.value("AID").toString(), page->currentAID());
        QCOMPARE(stored.value("ImageSizeWidth").toInt(), 640);
        QVERIFY(stored.value("AusschnittRectRight").toInt() > 0);

        // A picture that cannot be read adds nothing and is named.
        OrderItem broken = makeLine(preis.articles, preis.articles.at(1),
                                    fixtures.textFile(QStringLiteral("broken.jpg"),
                                                      QByteArray("\xff\xd8\xff\xe0\x00\x10JF", 8)));
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({broken});
        QCOMPARE(answerer.count(), 1);
        QVERIFY(answerer.last().text.contains(QLatin1String("broken.jpg")));
        QCOMPARE(models(page.get()).size(), 2);
        QCOMPARE(page->getItemCount(), 3);

        page->DeleteAll();
        QCOMPARE(page->getItemCount(), 0);
        QVERIFY(!cartButton(page.get())->isEnabled());
        page->CancelThumbThread();
    }

    // Many pictures that cannot be taken: the box names the first ten of
    // them and how many more (a box of hundreds of lines runs off the
    // screen, its button out of reach); the whole list is under its details.
    void manyPicturesNotTaken_boxNamesTenAndListsAll_data()
    {
        QTest::addColumn<int>("broken");
        QTest::newRow("ten: all named") << 10;
        QTest::newRow("eleven") << 11;
        QTest::newRow("two hundred") << 200;
    }
    void manyPicturesNotTaken_boxNamesTenAndListsAll()
    {
        QFETCH(int, broken);
        QList<OrderItem> lines;
        QStringList names;
        for (int i = 0; i < broken; ++i) {
            names << QStringLiteral("kaputt_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            lines << makeLine(preis.articles, preis.articles.at(0),
                              fixtures.textFile(names.last(), QByteArray("\xff\xd8\xff\xe0\x00\x10JF", 8)));
        }
        auto page = makePage();
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem(lines);
        QCOMPARE(answerer.count(), 1);
        const kvtest::ModalRecord box = answerer.last();
        QCOMPARE(box.title, QStringLiteral("Bilder nicht übernommen"));
        for (int i = 0; i < broken; ++i) {
            const QString& name = names.at(i);
            QVERIFY2(box.text.contains(name) == (i < 10), qPrintable(name));
            if (broken > 10)
                QVERIFY2(box.detailedText.contains(name), qPrintable(name));
        }
        if (broken > 10)
            QVERIFY2(box.text.contains(QStringLiteral("… und %1 weitere").arg(broken - 10)), qPrintable(box.text));
        else
            QCOMPARE(box.detailedText, QString());
        QCOMPARE(page->getItemCount(), 0);
        page->CancelThumbThread();
    }

    // Pictures beyond Qt's default allocation limit get working copies of
    // their full size; files without any picture are named in one message
    // and the rest of the add goes on.
    void largeAndUnreadablePictures()
    {
        const QString png = fixtures.png(QStringLiteral("gross.png"), QSize(9000, 7000));
        const QString jpeg = fixtures.jpeg(QStringLiteral("riesig.jpg"), QSize(12000, 9000));
        const QString noise = fixtures.textFile(QStringLiteral("rauschen.jpg"), [] {
            QByteArray bytes(4096, Qt::Uninitialized);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919 + 13) % 251);
            return bytes;
        }());
        const QString huge = fixtures.textFile(QStringLiteral("zu_gross.png"), kvtest::pngHeaderOnly(70000, 70000));
        const QString small = fixtures.jpeg(QStringLiteral("klein.jpg"), QSize(640, 480));
        for (const QString& path : {png, jpeg, noise, huge, small})
            QVERIFY(!path.isEmpty());

        auto page = makePage();
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        const ArtikelStruct& a = preis.articles.at(0);
        page->SlotGetOrderItem({makeLine(preis.articles, a, png), makeLine(preis.articles, a, noise),
                                makeLine(preis.articles, a, jpeg), makeLine(preis.articles, a, huge),
                                makeLine(preis.articles, a, small)});
        QCOMPARE(answerer.count(), 1);
        const QString text = answerer.last().text;
        QVERIFY2(text.contains(QLatin1String("rauschen.jpg")) && text.contains(QLatin1String("zu_gross.png")),
                 qPrintable(text));
        for (const char* taken : {"gross.png\n", "riesig.jpg", "klein.jpg"})
            QVERIFY2(!text.contains(QLatin1String(taken)), taken);

        const auto tabs = models(page.get());
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(pathsOf(tabs.first()), QStringList({png, jpeg, small}));
        const QString images = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Images/";
        QCOMPARE(QImageReader(images + pictureHash(png) + ".jpg").size(), QSize(9000, 7000));
        QCOMPARE(QImageReader(images + pictureHash(jpeg) + ".jpg").size(), QSize(12000, 9000));
        QVERIFY(!QFile::exists(images + pictureHash(noise) + ".jpg"));
        QVERIFY(!QFile::exists(images + pictureHash(huge) + ".jpg"));
        page->CancelThumbThread();
    }

    // What placing a picture costs is made off the GUI thread: while the
    // page waits for a large picture's thumbnail and working copy, the
    // window handles its events (a timer here) before the row is placed,
    // and the rows come in their order all the same.
    void windowAnswersWhilePicturesArePrepared()
    {
        const QString large = fixtures.jpeg(QStringLiteral("gross_1.jpg"), QSize(6000, 4500));
        const QString second = fixtures.jpeg(QStringLiteral("gross_2.jpg"), QSize(4000, 3000));
        QVERIFY(!large.isEmpty() && !second.isEmpty());
        auto page = makePage();
        const ArtikelStruct& a = preis.articles.at(0);
        int rowsAtFirstTick = -1;
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, page.get(), [&] {
            if (rowsAtFirstTick < 0)
                rowsAtFirstTick = page->getItemCount();
        });
        tick.start();
        page->SlotGetOrderItem({makeLine(preis.articles, a, large), makeLine(preis.articles, a, second)});
        tick.stop();
        QCOMPARE(rowsAtFirstTick, 0);
        const auto tabs = models(page.get());
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(pathsOf(tabs.first()), QStringList({large, second}));
        const QString images = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Images/";
        QCOMPARE(QImageReader(images + pictureHash(large) + ".jpg").size(), QSize(6000, 4500));
        // The table added while the intake ran, and the quantity box opened
        // on a row of it, wear the page's style sheet.
        QTableView* table = tabs.first()->GetTableView();
        QCOMPARE(table->style()->metaObject()->className(), "QStyleSheetStyle");
        pagesupport::ColumnEditor* rows = pagesupport::ColumnEditor::of(table);
        QVERIFY(rows);
        QWidget* editor = rows->openEditor(1);
        QVERIFY(qobject_cast<QAbstractSpinBox*>(editor));
        QCOMPARE(editor->style()->metaObject()->className(), "QStyleSheetStyle");
        page->CancelThumbThread();
    }

    // At the narrowest the window can make the page, the last column of a
    // row shows every quality text whole: beside the smiley, in a 12-pixel
    // font, on one line or, where that is too short, on two.
    void rowTextsFitAtTheNarrowestPage()
    {
        auto page = makePage();
        page->SlotGetOrderItem({line(preis.articles.at(0))});
        page->resize(page->minimumWidth(), 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QCOMPARE(page->width(), page->minimumWidth());
        QTableView* view = models(page.get()).value(0)->GetTableView();
        QVERIFY(view);
        const int width = view->columnWidth(3);
        QVERIFY2(width >= OrderDelegateDeleteButton::neededWidth(view->font()), qPrintable(QString::number(width)));
        const QRect frame = QRect(0, 0, width, 80).adjusted(0, 1, -1, 0);
        const QFont font = OrderDelegateDeleteButton::qualityFont(view->font());
        for (PictureQuality quality : {PictureQuality::Gut, PictureQuality::Ausreichend, PictureQuality::Schlecht}) {
            const QString text = pictureQuality::text(quality);
            const QRect rect = OrderDelegateDeleteButton::qualityTextRect(frame, font, text);
            QVERIFY2(frame.contains(rect) && OrderDelegateDeleteButton::fitsWhole(rect, font, text),
                     qPrintable(QString("\"%1\" in %2 px").arg(text).arg(width)));
        }
        QCOMPARE(view->columnWidth(2), 180);
        page->CancelThumbThread();
    }

    // A damaged picture is refused like a file without any picture: one
    // message names it, it gets no row, no thumbnail and no working copy,
    // and the pictures added with it are taken. A picture the decoder only
    // warns about, losing no data, is taken unchanged.
    void damagedPictureIsRefused_data()
    {
        kvtest::addPictureKindRows();
    }

    void damagedPictureIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        const QString probe = fixtures.pictureOfKind(kind, QStringLiteral("probe_%1.jpg").arg(kind));
        QVERIFY(!probe.isEmpty());
        const QString before = fixtures.jpeg(QStringLiteral("vorher_%1.jpg").arg(kind), QSize(640, 480));
        const QString after = fixtures.jpeg(QStringLiteral("nachher_%1.jpg").arg(kind), QSize(640, 480));

        auto page = makePage();
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        const ArtikelStruct& a = preis.articles.at(0);
        page->SlotGetOrderItem(
            {makeLine(preis.articles, a, before), makeLine(preis.articles, a, probe), makeLine(preis.articles, a, after)});

        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString copy = data + "/Images/" + pictureHash(probe) + ".jpg";
        const QString thumb = data + "/MediumThumbnails/" + pictureHash(probe) + ".jpg";
        const auto tabs = models(page.get());
        QCOMPARE(tabs.size(), 1);
        if (refused) {
            QCOMPARE(answerer.count(), 1);
            const QString text = answerer.last().text;
            QVERIFY2(text.contains(QStringLiteral("können nicht gelesen werden")), qPrintable(text));
            QVERIFY2(text.contains(QDir::toNativeSeparators(probe)), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("vorher_")) && !text.contains(QStringLiteral("nachher_")),
                     qPrintable(text));
            QCOMPARE(pathsOf(tabs.first()), QStringList({before, after}));
            QVERIFY(!QFile::exists(copy));
            QVERIFY(!QFile::exists(thumb));
        } else {
            QCOMPARE(answerer.count(), 0);
            QCOMPARE(pathsOf(tabs.first()), QStringList({before, probe, after}));
            QFile original(probe);
            QFile working(copy);
            QVERIFY(original.open(QIODevice::ReadOnly) && working.open(QIODevice::ReadOnly));
            QCOMPARE(working.readAll(), original.readAll());
            QCOMPARE(QImage(thumb).size(), QSize(200, 150));
        }
        for (const QString& good : {before, after})
            QVERIFY(QFile::exists(data + "/Images/" + pictureHash(good) + ".jpg"));
        page->CancelThumbThread();
    }

    // A thumbnail kept from before pictures were checked for damage (made
    // without the check's mark) does not let a damaged picture in, and does
    // not keep an intact one out.
    void damagedPictureWithOldThumbnailIsRefused_data()
    {
        kvtest::addPictureKindRows();
    }

    void damagedPictureWithOldThumbnailIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        const QString probe = fixtures.pictureOfKind(kind, QStringLiteral("alt_%1.jpg").arg(kind));
        QVERIFY(!probe.isEmpty());
        const QString before = fixtures.jpeg(QStringLiteral("altvorher_%1.jpg").arg(kind), QSize(640, 480));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(data + "/MediumThumbnails"));
        const QString thumb = data + "/MediumThumbnails/" + pictureHash(probe) + ".jpg";
        QImage old(QSize(200, 150), QImage::Format_RGB32);
        old.fill(Qt::gray);
        QVERIFY(old.save(thumb, "jpg"));
        const QString copy = data + "/Images/" + pictureHash(probe) + ".jpg";

        auto page = makePage();
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        const ArtikelStruct& a = preis.articles.at(0);
        page->SlotGetOrderItem({makeLine(preis.articles, a, before), makeLine(preis.articles, a, probe)});

        const auto tabs = models(page.get());
        QCOMPARE(tabs.size(), 1);
        if (refused) {
            QCOMPARE(answerer.count(), 1);
            const QString text = answerer.last().text;
            QVERIFY2(text.contains(QStringLiteral("können nicht gelesen werden")), qPrintable(text));
            QVERIFY2(text.contains(QDir::toNativeSeparators(probe)), qPrintable(text));
            QCOMPARE(pathsOf(tabs.first()), QStringList({before}));
            QVERIFY(!QFile::exists(copy));
        } else {
            QCOMPARE(answerer.count(), 0);
            QCOMPARE(pathsOf(tabs.first()), QStringList({before, probe}));
            QVERIFY(QFile::exists(copy));
        }
        page->CancelThumbThread();
    }

    // A picture that is not there any more (gone before it was taken, or
    // an order taken earlier whose picture and working copy are both gone
    // since) is named as gone, with what the customer can do, and not as
    // damaged; a damaged picture added with it keeps its own paragraph, and
    // the other pictures are taken. A picture whose working copy is still
    // there is taken without its original.
    void missingPictureIsToldAsGone_data()
    {
        QTest::addColumn<QString>("gone");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("gone before it was taken") << QStringLiteral("before") << false;
        QTest::newRow("gone with its working copy, reopened") << QStringLiteral("reopened") << false;
        QTest::newRow("damaged") << QString() << true;
        QTest::newRow("gone and damaged") << QStringLiteral("before") << true;
        QTest::newRow("gone with its working copy, reopened, and damaged") << QStringLiteral("reopened") << true;
        QTest::newRow("gone, working copy kept, reopened") << QStringLiteral("copy kept") << false;
    }

    void missingPictureIsToldAsGone()
    {
        QFETCH(QString, gone);
        QFETCH(bool, damaged);
        const int n = ++pictureCounter;
        const ArtikelStruct& a = preis.articles.at(0);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString before = fixtures.jpeg(QStringLiteral("da_vorher_%1.jpg").arg(n), QSize(640, 480));
        const QString after = fixtures.jpeg(QStringLiteral("da_nachher_%1.jpg").arg(n), QSize(640, 480));
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        QList<OrderItem> lines{makeLine(preis.articles, a, before)};
        QStringList taken{before};
        kvtest::ModalAnswerer answerer;

        QString missing;
        if (!gone.isEmpty()) {
            missing = fixtures.jpeg(QStringLiteral("fehlt_%1.jpg").arg(n), QSize(640, 480));
            QVERIFY(!missing.isEmpty());
            const OrderItem line = makeLine(preis.articles, a, missing);
            const QString copy = data + "/Images/" + line.Hash + ".jpg";
            if (gone != QLatin1String("before")) {
                // Taken once, as the order in the cart that is opened again was.
                auto first = makePage();
                first->SlotGetOrderItem({line});
                QCOMPARE(first->getItemCount(), 1);
                first->CancelThumbThread();
                QCOMPARE(answerer.count(), 0);
                QVERIFY(QFile::exists(copy));
                QVERIFY(QFile::exists(data + "/MediumThumbnails/" + line.Hash + ".jpg"));
                if (gone == QLatin1String("reopened"))
                    QVERIFY(QFile::remove(copy));
                else
                    taken << missing;
            }
            QVERIFY(QFile::remove(missing));
            lines << line;
        }
        QString broken;
        if (damaged) {
            broken = fixtures.pictureOfKind(QStringLiteral("truncated"), QStringLiteral("kaputt_%1.jpg").arg(n));
            QVERIFY(!broken.isEmpty());
            lines << makeLine(preis.articles, a, broken);
        }
        lines << makeLine(preis.articles, a, after);
        taken << after;

        auto page = makePage();
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem(lines);
        page->CancelThumbThread();

        const auto tabs = models(page.get());
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(pathsOf(tabs.first()), taken);
        const bool toldGone = gone == QLatin1String("before") || gone == QLatin1String("reopened");
        if (!toldGone && !damaged) {
            QCOMPARE(answerer.count(), 0);
            return;
        }
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Bilder nicht übernommen"));
        const QString text = answerer.last().text;
        QCOMPARE(text.contains(QStringLiteral("Diese Bilder sind nicht mehr vorhanden")), toldGone);
        QCOMPARE(text.contains(QStringLiteral("Diese Bilder können nicht gelesen werden")), damaged);
        // What to do about a picture that is gone, only where one is.
        QCOMPARE(text.contains(QStringLiteral("nur aus einer anderen Kopie wieder hinzufügen")), toldGone);
        // Each picture under the paragraph of its own cause.
        if (toldGone)
            QCOMPARE(kvtest::notTakenParagraph(text, missing), QStringLiteral("gone"));
        if (damaged)
            QCOMPARE(kvtest::notTakenParagraph(text, broken), QStringLiteral("unreadable"));
        for (const QString& path : std::as_const(taken))
            QVERIFY2(!text.contains(QDir::toNativeSeparators(path)), qPrintable(path));
    }

    // The order file lists the tables in the order they were created, not in
    // the order their tabs were last shown.
    void orderFileKeepsCreationOrder()
    {
        auto page = makePage();
        const OrderItem a = line(preis.articles.at(0), "glanz");
        const OrderItem b = line(preis.articles.at(0), "matt");
        const OrderItem c = line(preis.articles.at(1), "glanz");
        page->SlotGetOrderItem({a, b, c});
        auto* tabs = page->findChild<RichTextTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->count(), 3);
        page->show();
        tabs->setCurrentIndex(1);
        QCoreApplication::processEvents();
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        const QString file = fixtures.filePath("reihenfolge.dat");
        page->SafeToFile(file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray orders = QJsonDocument::fromJson(f.readAll()).object().value("orders").toArray();
        QStringList paths;
        for (const QJsonValue& v : orders)
            paths << v.toObject().value("FilePath").toString();
        QCOMPARE(paths, QStringList({a.FilePath, b.FilePath, c.FilePath}));
        page->CancelThumbThread();
    }

    void lineIdsStayUniqueWithinTheOrder()
    {
        auto page = makePage();
        OrderItem a = line(preis.articles.at(0), "glanz");
        OrderItem b = line(preis.articles.at(0), "glanz");
        OrderItem c = line(preis.articles.at(1), "glanz");
        a.id = b.id = c.id = 4711;
        page->SlotGetOrderItem({a, b});
        OrderItem d = line(preis.articles.at(0), "glanz");
        d.id = 4711;
        page->SlotGetOrderItem({c, d});

        QSet<unsigned int> ids;
        int rows = 0;
        for (OrderItemModel* model : models(page.get())) {
            for (int r = 0; r < model->rowCount(); ++r, ++rows) {
                const unsigned int id = model->data(model->index(r, 0), OrderItemRole).toMap().value("id").toUInt();
                QVERIFY(id >= 1000 && id <= 9999);
                ids.insert(id);
            }
        }
        QCOMPARE(rows, 4);
        QCOMPARE(ids.size(), 4);
        page->CancelThumbThread();
    }

    void thumbnailSelectionOpensAddModeAfterChangeMode()
    {
        auto page = makePage();
        page->show();
        page->SlotGetOrderItem({line(preis.articles.at(0))});
        auto* dialog = page->findChild<ArtikelSelectDialog*>();
        QVERIFY(dialog);
        auto* groupFormat = dialog->findChild<QGroupBox*>(QStringLiteral("groupFormat"));
        auto* info = dialog->findChild<QLabel*>(QStringLiteral("InfoLabel"));
        QVERIFY(groupFormat && info);

        // "Alle ändern" puts the dialog into change mode with unchecked groups.
        auto* allButton = page->findChild<QPushButton*>(QStringLiteral("TopButton"));
        QVERIFY(allButton);
        allButton->click();
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(groupFormat->isCheckable());
        dialog->close();
        QTRY_VERIFY(!dialog->isVisible());

        // A selection from the thumbnail view adds pictures: no change-mode
        // groups that would lock the article choice.
        const QString path = fixtures.jpeg(QStringLiteral("sel.jpg"), QSize(640, 480));
        std::unique_ptr<QMimeData> data(createItemMimeData({makeItemDataEntry(path)}));
        page->GetSelection(data.get());
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(!groupFormat->isCheckable());
        QVERIFY(groupFormat->isEnabled());
        QVERIFY(info->isHidden());
        dialog->close();
        page->CancelThumbThread();
    }

    void formatChangeIntoExistingTab()
    {
        auto page = makePage();
        const OrderItem b1 = line(preis.articles.at(1));
        const OrderItem a1 = line(preis.articles.at(0));
        const OrderItem a2 = line(preis.articles.at(0));
        page->SlotGetOrderItem({b1, a1, a2});
        auto tabs = models(page.get());
        QCOMPARE(tabs.size(), 2);
        OrderItemModel* modelB = tabs.at(0);
        OrderItemModel* modelA = tabs.at(1);

        // "Alle ändern" rewrote every line of tab A to article 1002.
        for (int r = 0; r < modelA->rowCount(); ++r) {
            QVariantMap map = modelA->data(modelA->index(r, 0), OrderItemRole).toMap();
            map.insert("Artikel", "1002");
            modelA->setData(modelA->index(r, 0), map, OrderItemRole);
        }
        page->FormatWechselSlot(-1, modelA);
        tabs = models(page.get());
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(tabs.first(), modelB);
        QCOMPARE(pathsOf(modelB), QStringList({b1.FilePath, a1.FilePath, a2.FilePath}));

        // A signal for a model whose tab is gone changes nothing.
        page->FormatWechselSlot(0, modelA);
        QCOMPARE(page->getItemCount(), 3);
        // One line back to its row: unchanged article, same table, same row.
        page->FormatWechselSlot(1, modelB);
        QCOMPARE(pathsOf(modelB), QStringList({b1.FilePath, a1.FilePath, a2.FilePath}));
        // A row the model does not have is ignored.
        page->FormatWechselSlot(7, modelB);
        QCOMPARE(page->getItemCount(), 3);
        page->CancelThumbThread();
    }

    void deleteRows()
    {
        auto page = makePage();
        page->SlotGetOrderItem({line(preis.articles.at(0)), line(preis.articles.at(1))});
        QVERIFY(cartButton(page.get())->isEnabled());
        kvtest::ModalAnswerer answerer;

        answerer.answerNext(QStringLiteral("Abbrechen"));
        page->DeleteButtonSlot(0, models(page.get()).at(0));
        QCOMPARE(answerer.last().title, QStringLiteral("Bild löschen ?"));
        QVERIFY(answerer.last().text.contains(QRegularExpression("<b>p\\d+\\.jpg</b>")));
        QCOMPARE(page->getItemCount(), 2);

        answerer.answerNext(QMessageBox::Ok);
        page->DeleteButtonSlot(0, models(page.get()).at(0));
        QCOMPARE(models(page.get()).size(), 1);
        QVERIFY(cartButton(page.get())->isEnabled());

        answerer.answerNext(QMessageBox::Ok);
        page->DeleteButtonSlot(0, models(page.get()).at(0));
        QCOMPARE(models(page.get()).size(), 0);
        QCOMPARE(page->getItemCount(), 0);
        QVERIFY(!cartButton(page.get())->isEnabled());
        QVERIFY(answerer.unexpected().isEmpty());
        page->CancelThumbThread();
    }

    void handOver()
    {
        {
            kvsettings::Settings settings;
            settings.setValue("Auftrag/AID", "12345");
        }
        debugMap.insert("DebugLog", QVariantList());
        auto page = makePage();
        connect(page.get(), &OrderWidget::SendDebugLog, this, [this](QString typ, QString text) {
            QVariantList log = debugMap.value("DebugLog").toList();
            log << QVariantMap{{typ, text}};
            debugMap.insert("DebugLog", log);
        });
        page->SlotGetOrderItem({line(preis.articles.at(0)), line(preis.articles.at(1))});

        QStringList seen;
        QString fileText;
        QString markerAtCart;
        connect(page.get(), &OrderWidget::OpenCartSignal, this,
                [&](bool fortsetzen, QString aid, QString warengruppe) {
                    QCOMPARE(fortsetzen, false);
                    QCOMPARE(warengruppe, QStringLiteral("BILD"));
                    seen << aid;
                    QFile file(ordersPath() + "/" + aid + ".dat");
                    QVERIFY(file.open(QIODevice::ReadOnly));
                    fileText = QString::fromUtf8(file.readAll());
                    markerAtCart = kvsettings::Settings().value("Auftrag/AID").toString();
                    page->DeleteAll();
                });
        const QString firstId = page->currentAID();
        cartButton(page.get())->click();
        QApplication::restoreOverrideCursor();
        QCOMPARE(seen, QStringList{firstId});
        // The stored transfer is not settled yet: the cart asks the server
        // about it before the id is given up.
        QCOMPARE(markerAtCart, QStringLiteral("12345"));

        const QJsonDocument doc = QJsonDocument::fromJson(fileText.toUtf8());
        QVERIFY(doc.isObject());
        const QJsonObject root = doc.object();
        QCOMPARE(root.keys(), QStringList({"Debug", "OrderTitel", "orders"}));
        // Keys in sorted order in the text itself.
        QVERIFY(fileText.indexOf("\"Debug\"") < fileText.indexOf("\"OrderTitel\""));
        QVERIFY(fileText.indexOf("\"OrderTitel\"") < fileText.indexOf("\"orders\""));
        QCOMPARE(root.value("orders").toArray().size(), 2);
        QCOMPARE(root.value("orders").toArray().at(0).toObject().keys().size(), 31);
        QCOMPARE(root.value("OrderTitel").toString(),
                 QStringLiteral(" Fotobestellung ") + QDate::currentDate().toString("dd.MM.yyyy"));
        QCOMPARE(root.value("Debug").toArray().first().toObject().value("SlotGetOrderItem").toString(),
                 QStringLiteral("2"));

        // The next order of the run gets a new id and a file of its own.
        QVERIFY(page->currentAID() != firstId);
        page->SlotGetOrderItem({line(preis.articles.at(0))});
        cartButton(page.get())->click();
        QApplication::restoreOverrideCursor();
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.at(1) != firstId);
        QVERIFY(QFile::exists(ordersPath() + "/" + firstId + ".dat"));
        QVERIFY(QFile::exists(ordersPath() + "/" + seen.at(1) + ".dat"));
        page->CancelThumbThread();
    }

    void emptyOrderNeverReachesCart()
    {
        auto page = makePage();
        page->reinitialize(nullptr, &preis, QStringLiteral("BILD"), QString(), QString(), &debugMap);
        QVERIFY(!cartButton(page.get())->isEnabled());
        QSignalSpy cart(page.get(), &OrderWidget::OpenCartSignal);
        // Earlier tests of this run leave order files, one of which may carry
        // the same id by chance: the click must add none.
        const QStringList before = QDir(ordersPath()).entryList(QDir::Files, QDir::Name);
        page->WarenkorbButton_clicked();
        QCOMPARE(cart.count(), 0);
        QCOMPARE(QDir(ordersPath()).entryList(QDir::Files, QDir::Name), before);
        QVERIFY(!QApplication::overrideCursor());
    }

    void reopenOrder()
    {
        auto page = makePage();
        page->SlotGetOrderItem({line(preis.articles.at(0)), line(preis.articles.at(1))});
        const QString file = ordersPath() + "/1700000000123.dat";
        page->SafeToFile(file);
        page->DeleteAll();

        page->reinitialize(nullptr, &preis, QStringLiteral("BILD"), QStringLiteral("1700000000123"), QString(),
                           &debugMap);
        QCOMPARE(page->currentAID(), QStringLiteral("1700000000123"));
        QCOMPARE(page->getItemCount(), 2);
        QVERIFY(cartButton(page.get())->isEnabled());

        // An order id that is not only digits never names a file.
        page->DeleteAll();
        page->reinitialize(nullptr, &preis, QStringLiteral("BILD"), QStringLiteral("../1700000000123"), QString(),
                           &debugMap);
        QVERIFY(page->currentAID() != QStringLiteral("../1700000000123"));
        QCOMPARE(page->getItemCount(), 0);
        page->CancelThumbThread();
    }

    void saveAndLoadRoundTrip()
    {
        auto page = makePage();
        page->SlotGetOrderItem({line(preis.articles.at(0), "glanz", 4)});
        const QString file = fixtures.filePath("project.dat");
        page->SafeToFile(file);
        QVariantMap saved = QJsonDocument::fromJson([&] {
                                QFile f(file);
                                f.open(QIODevice::ReadOnly);
                                return f.readAll();
                            }()).object().toVariantMap();
        // Keys of other writers are not carried over.
        saved.insert("FBMAP", QVariantMap{{"x", 1}});
        saved.insert("OrderTitel", " Mein Titel");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument::fromVariant(saved).toJson());
        }
        page->DeleteAll();
        page->LoadFromFile(file);
        QCOMPARE(page->getItemCount(), 1);
        page->SafeToFile(file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject again = QJsonDocument::fromJson(f.readAll()).object();
        QVERIFY(!again.contains("FBMAP"));
        QCOMPARE(again.value("OrderTitel").toString(), QStringLiteral(" Mein Titel"));
        QCOMPARE(again.value("orders").toArray().first().toObject().value("Menge").toInt(), 4);

        // A missing file clears the title and adds nothing.
        page->LoadFromFile(fixtures.filePath("missing.dat"));
        QCOMPARE(page->getItemCount(), 1);
        page->SafeToFile(file);
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value("OrderTitel").toString(),
                 QStringLiteral(" Fotobestellung ") + QDate::currentDate().toString("dd.MM.yyyy"));
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPrintPage)
#include "tst_printorder_page.moc"
