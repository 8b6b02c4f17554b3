// Order tabs: captions, tab lookup, the trash question and picture drops.
#include "KvTest.h"

#include "Fixtures.h"
#include "ModalAnswerer.h"
#include "OrderTestSupport.h"
#include "PictureHash.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

// Drag events are handed to the handlers directly: offscreen there is no
// drag manager to route synthetic drop events.
class DropTarget : public RichTextTabWidget
{
public:
    // QWidget declares these event handlers protected; the using declarations make them public, so
    // a test can call them on the object.
    DropTarget() : RichTextTabWidget(nullptr) {}
    using RichTextTabWidget::dragEnterEvent;
    using RichTextTabWidget::dropEvent;
};

// Every test builds its own widget or host. The two members at the end serve dropMakesPayload
// alone, which resets them for each data row.
class TstOrderTabs : public QObject
{
    Q_OBJECT

private slots:
    void dragEnterChecksSuffixes_data();
    void dragEnterChecksSuffixes();
    void dropMakesPayload_data();
    void dropMakesPayload();
    void dropOfPayloadIsHandedOn();
    void trashQuestionCancelKeepsTab();
    void trashQuestionOkRemovesLastTab();
    void trashDisabledAsksNothing();
    void tabLookupByUid();
    void captionIsBuiltOnce();
    void emptyWidgetPaintsHint();

private:
    // Decoded inside the signal handler, so no pointer to the mime data is kept after the
    // emission.
    QList<QVariant> m_received;
    int m_emissions = 0;
};

void TstOrderTabs::dragEnterChecksSuffixes_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    // The test creates none of these files, so the expected answers rest on the URLs alone.
    QTest::newRow("text file") << QList<QUrl>{QUrl::fromLocalFile("/tmp/notes.txt")} << false;
    QTest::newRow("JPG in capitals") << QList<QUrl>{QUrl::fromLocalFile("/tmp/IMG_1.JPG")} << true;
    QTest::newRow("png") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.png")} << true;
    // One picture among the URLs is enough for the whole drag to be accepted.
    QTest::newRow("text and picture") << QList<QUrl>{QUrl::fromLocalFile("/tmp/n.txt"), QUrl::fromLocalFile("/tmp/b.jpeg")} << true;
    // A remote picture passes here because only the suffix counts on entering; dropping it later
    // yields no payload, see dropMakesPayload.
    QTest::newRow("http png") << QList<QUrl>{QUrl("http://example.org/x.png")} << true;
    // The file name equals a known suffix but has no dot before it, so it must not pass for a
    // picture.
    QTest::newRow("no suffix") << QList<QUrl>{QUrl::fromLocalFile("/tmp/jpg")} << false;
}

void TstOrderTabs::dragEnterChecksSuffixes()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);
    DropTarget tabs;
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starting from ignored means that an accepted event can only be the handler's doing.
    enter.ignore();
    tabs.dragEnterEvent(&enter);
    QCOMPARE(enter.isAccepted(), accepted);
}

void TstOrderTabs::dropMakesPayload_data()
{
    QTest::addColumn<QStringList>("names"); // "-" prefix: file deleted before the drop; "http:" remote
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one picture") << QStringList{"a.JPG"} << QStringList{"a.JPG"};
    QTest::newRow("picture and text both taken") << QStringList{"a.jpg", "notes.txt"} << QStringList{"a.jpg", "notes.txt"};
    QTest::newRow("deleted file skipped") << QStringList{"-gone.jpg", "b.png"} << QStringList{"b.png"};
    // The drop is still accepted in this row, but no signal is expected, as nothing local is left
    // to hand on.
    QTest::newRow("remote url gives nothing") << QStringList{"http:x.png"} << QStringList{};
    QTest::newRow("order kept") << QStringList{"z.jpg", "a.jpg", "m.jpg"} << QStringList{"z.jpg", "a.jpg", "m.jpg"};
}

void TstOrderTabs::dropMakesPayload()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    kvtest::FixtureDir dir;
    QList<QUrl> urls;
    for (const QString& n : names) {
        if (n.startsWith("http:")) {
            // mid(5) cuts off "http:", so "http:x.png" becomes a URL ending in "/x.png".
            urls << QUrl("http://example.org/" + n.mid(5));
            continue;
        }
        const QString name = n.startsWith('-') ? n.mid(1) : n;
        const QString path = name.endsWith(".txt") ? dir.textFile(name, "hallo") : dir.jpeg(name);
        QVERIFY(!path.isEmpty());
        // The file is made first and removed afterwards, so the URL has the form of a real local
        // path but names nothing at the time of the drop.
        if (n.startsWith('-'))
            QFile::remove(path);
        urls << QUrl::fromLocalFile(path);
    }
    DropTarget tabs;
    // QtTest runs all data rows on the same object, so the previous row's results would otherwise
    // be counted again.
    m_received.clear();
    m_emissions = 0;
    connect(&tabs, &RichTextTabWidget::StartArtikelSelector, this, [this](const QMimeData* d) {
        ++m_emissions;
        m_received = decodeItemData(d);
    });
    QMimeData data;
    data.setUrls(urls);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    tabs.dropEvent(&drop);
    QVERIFY(drop.isAccepted());
    // An override cursor set during the drop must be restored by the time the handler returns,
    // also when no file was usable.
    QVERIFY(!QApplication::overrideCursor());
    // The signal comes once for the whole drop, not once for each file: three pictures give one
    // emission with three entries.
    QCOMPARE(m_emissions, expected.isEmpty() ? 0 : 1);
    // Must stay ahead of the loop: a failed comparison leaves the function, so at(i) cannot run
    // past the end of a shorter list.
    QCOMPARE(m_received.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QVariantMap entry = m_received.at(i).toMap();
        const QString path = dir.filePath(expected.at(i));
        QCOMPARE(entry.value("FilePath").toString(), path);
        QCOMPARE(entry.value("Hash").toByteArray(), pictureHash(path));
        // Checked apart from the comparison above, which would also hold if both sides were the
        // same unusable value.
        QVERIFY(isValidPictureHash(entry.value("Hash").toByteArray()));
    }
}

void TstOrderTabs::dropOfPayloadIsHandedOn()
{
    DropTarget tabs;
    // The test owns the mime data through the unique_ptr, which has to outlive both events, as
    // they only hold a pointer to it.
    std::unique_ptr<QMimeData> data(createItemMimeData({makeItemDataEntry("/p/a.jpg", QByteArray(32, 'a'))}));
    const QMimeData* seen = nullptr;
    connect(&tabs, &RichTextTabWidget::StartArtikelSelector, this, [&](const QMimeData* d) { seen = d; });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    tabs.dragEnterEvent(&enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    tabs.dropEvent(&drop);
    // Compares addresses: a drop that already carries item data must be passed on as the same
    // object, not as a rebuilt copy.
    QCOMPARE(seen, data.get());
    QVERIFY(drop.isAccepted());
}

// Shows a host with one tab of two lines and returns it as a raw pointer that the caller must own.
// The model of the tab is passed back through the second parameter.
static OrderTestHost* hostWithTab(FakePreis* preis, OrderItemModel** model)
{
    auto* host = new OrderTestHost(preis);
    *model = host->addLine(host->makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 2, 1001));
    // Same article as the first line, so it joins that tab instead of opening another. The
    // quantities 2 and 3 give the 5 that the trash question names.
    host->addLine(host->makeLine("P150", "/x/b.jpg", QSize(3000, 2000), 3, 1002));
    host->show();
    return host;
}

void TstOrderTabs::trashQuestionCancelKeepsTab()
{
    // Declared before the host, which keeps its address, so that it is destroyed after the host.
    FakePreis preis;
    OrderItemModel* model = nullptr;
    std::unique_ptr<OrderTestHost> host(hostWithTab(&preis, &model));
    kvtest::ModalAnswerer answerer;
    // Set up before the click, because the answerer's count is read as soon as the click returns.
    answerer.answerNext(QStringLiteral("Abbrechen"));
    auto* trash = host->tabs->tabBar()->tabButton(0, QTabBar::LeftSide)->findChild<QPushButton*>("TabButton");
    QVERIFY(trash);
    QTest::mouseClick(trash, Qt::LeftButton);
    QCOMPARE(answerer.count(), 1);
    const kvtest::ModalRecord rec = answerer.last();
    QCOMPARE(rec.title, QStringLiteral("Artikel löschen ?"));
    // The number is the sum of the quantities, 2 + 3 = 5, and not the two rows of the model.
    QCOMPARE(rec.text, QStringLiteral("Möchten sie wirklich <b>5</b> Artikel in der Größe "
                                      "<b>Fotoabzug 10x15 glänzend</b> löschen ?"));
    QVERIFY(rec.buttons.contains("Abbrechen"));
    QCOMPARE(host->tabs->count(), 1);
    QCOMPARE(model->rowCount(), 2);
}

void TstOrderTabs::trashQuestionOkRemovesLastTab()
{
    FakePreis preis;
    OrderItemModel* model = nullptr;
    std::unique_ptr<OrderTestHost> host(hostWithTab(&preis, &model));
    // A QPointer turns null when its object is deleted, which lets the end of the test see that
    // the page is really gone and not merely taken out of the tab widget.
    QPointer<QWidget> page = host->tabs->widget(0);
    QSignalSpy allGone(host->tabs, &RichTextTabWidget::AllTabsRemovedSignal);
    QSignalSpy deleting(model, &OrderItemModel::DeleteAllOrderItemsSignal);
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(QMessageBox::Ok);
    host->tabs->DelButtonClicked(0);
    QCOMPARE(answerer.count(), 1);
    // One signal stands for the whole model, although it holds two rows.
    QCOMPARE(deleting.count(), 1);
    QCOMPARE(host->tabs->count(), 0);
    QCOMPARE(allGone.count(), 1);
    // Waits with the event loop running, since the page may be deleted later than the tab is
    // removed.
    QTRY_VERIFY(page.isNull());
}

void TstOrderTabs::trashDisabledAsksNothing()
{
    FakePreis preis;
    OrderItemModel* model = nullptr;
    std::unique_ptr<OrderTestHost> host(hostWithTab(&preis, &model));
    kvtest::ModalAnswerer answerer;
    // Should a question appear after all, it is answered and counted, so the test fails on the
    // count instead of hanging.
    answerer.answerAll(QStringLiteral("OK"));
    host->tabs->DelButtonEnable(false);
    host->tabs->DelButtonClicked(0);
    host->tabs->DelButtonClicked(7); // no such tab
    QTest::qWait(100);
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(host->tabs->count(), 1);
    // With the buttons enabled again, only the missing tab 7 can be the reason that no question
    // comes.
    host->tabs->DelButtonEnable(true);
    host->tabs->DelButtonClicked(7);
    QTest::qWait(100);
    QCOMPARE(answerer.count(), 0);
}

void TstOrderTabs::tabLookupByUid()
{
    RichTextTabWidget tabs(nullptr);
    QSignalSpy allGone(&tabs, &RichTextTabWidget::AllTabsRemovedSignal);
    // The tabs 0, 1 and 2 get the numbers 1111, 2222 and 3333; addTab returns the index that
    // SetTabUID needs.
    for (unsigned int uid : {1111u, 2222u, 3333u})
        tabs.SetTabUID(tabs.addTab(new QWidget, QString()), uid);
    QCOMPARE(tabs.GetTabIDX(3333), 2);
    QCOMPARE(tabs.GetTabIDX(9999), -1);
    tabs.removeTab(0);
    // The number moves with its tab: once tab 0 is removed, 3333 is found at index 1 instead of 2.
    QCOMPARE(tabs.GetTabIDX(3333), 1);
    QCOMPARE(tabs.GetTabIDX(1111), -1);
    QCOMPARE(allGone.count(), 0);
    tabs.SetTabTextSlot(9999, "x", "y"); // unknown uid: no caption anywhere
    for (int i = 0; i < tabs.count(); ++i)
        QVERIFY(!tabs.tabBar()->tabButton(i, QTabBar::LeftSide));
    // Index 0 twice, because the remaining tab slides down after the first removal. Only the
    // second call empties the widget and may raise the signal.
    tabs.removeTab(0);
    tabs.removeTab(0);
    QCOMPARE(allGone.count(), 1);
}

void TstOrderTabs::captionIsBuiltOnce()
{
    RichTextTabWidget tabs(nullptr);
    tabs.SetTabUID(tabs.addTab(new QWidget, QString()), 4242);
    tabs.SetTabTextSlot(4242, "<b>Fotoabzug</b>", "2 Bilder");
    // The second call for the same number must replace the texts of the existing caption.
    tabs.SetTabTextSlot(4242, "<b>Poster</b>", "5 Bilder");
    QWidget* caption = tabs.tabBar()->tabButton(0, QTabBar::LeftSide);
    QVERIFY(caption);
    // A caption built again inside the old one would show up here as a second button.
    QCOMPARE(caption->findChildren<QPushButton*>("TabButton").size(), 1);
    QCOMPARE(caption->findChild<QLabel*>("Label1")->text(), QStringLiteral("<b>Poster</b>"));
    QCOMPARE(caption->findChild<QLabel*>("Label2")->text(), QStringLiteral("5 Bilder"));
    QVERIFY(!caption->findChild<QPushButton*>("TabButton")->icon().isNull());
}

void TstOrderTabs::emptyWidgetPaintsHint()
{
    RichTextTabWidget tabs(nullptr);
    tabs.resize(600, 300);
    // grab() renders the widget without its being shown, at the size set above.
    const QImage empty = tabs.grab().toImage();
    const QPalette pal = QApplication::palette();
    // The three samples lie in the margin at the top left, in the band near its right end, and
    // below the band: base colour, window colour, base colour.
    QCOMPARE(empty.pixelColor(2, 2), pal.color(QPalette::Base));
    QCOMPARE(empty.pixelColor(590, 60), pal.color(QPalette::Window));
    QCOMPARE(empty.pixelColor(300, 200), pal.color(QPalette::Base));
    // Some of the text is drawn in the band right of the arrows icon.
    int dark = 0;
    const QColor window = pal.color(QPalette::Window);
    // Counts pixels more than 60 lightness steps darker than the band: with a band of 240, those
    // below 180. Asking for over 100 of them avoids depending on the font or the exact wording.
    for (int x = 70; x < 590; ++x)
        for (int y = 12; y < 100; ++y)
            if (empty.pixelColor(x, y).lightness() < window.lightness() - 60)
                ++dark;
    QVERIFY(dark > 100);

    tabs.addTab(new QWidget, "eins");
    const QImage withTab = tabs.grab().toImage();
    // Compares whole images, so it only tells that the hint picture does not stay unchanged once a
    // tab exists.
    QVERIFY(withTab != empty);
}

KV_TEST_MAIN(TstOrderTabs)
#include "tst_orderitems_tabs.moc"
