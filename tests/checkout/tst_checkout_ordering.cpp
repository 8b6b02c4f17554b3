// The whole ordering road in the running main window with the program's own
// plugins against the test lab: a print order of pictures from a folder
// goes into the cart, the customer logs in, chooses shipping and invoice,
// orders, and the pictures are prepared, uploaded and confirmed. Also the
// road interrupted during the upload, with the program started again and
// the transfer resumed from the start question, and the road whose
// confirmation was lost on its way back. The order history records each
// order as the lab holds it.

#include "OrderingFixture.h"

#include "HistoryDialog.h"
#include "OrderApiVouchers.h"
#include "SettingsAccess.h"

#include <QApplication>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace ordering;
using realcart::cartDialog;

class TestCheckoutOrdering : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { setUp(); sentDigests.clear(); }
    void cleanup() { tearDown(); }

    void orderingRoad();
    void interruptedAndResumed();
    void confirmationLost_finishedAtNextStart_data();
    void confirmationLost_finishedAtNextStart();
    void historyEntry_data();
    void historyEntry();

private:
    // Snapshot of the working copies the client sends (taken when the lab
    // receives the confirmation, before the client deletes them).
    QMap<QString, QByteArray> sentDigests;
};

void TestCheckoutOrdering::initTestCase()
{
    startLab();
    connect(&lab, &TestLab::requestReceived, this, [this](const LabRequest& request) {
        if (request.action() != QLatin1String("kv5finishUpload"))
            return;
        for (const QString& name : filesIn(appData("Images"), {"*.jpg"}))
            sentDigests.insert(name, sha256Of(QDir(appData("Images")).filePath(name)));
        for (const QString& name : filesIn(appData("tmp")))
            sentDigests.insert(name + ".jpg", sha256Of(QDir(appData("tmp")).filePath(name)));
    });
}

void TestCheckoutOrdering::orderingRoad()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 3);
    QVERIFY(dialog);
    QTRY_COMPARE(window->order()->getItemCount(), 0);
    const QStringList pictures = filesIn(appData("Images"), {"*.jpg"});
    QCOMPARE(pictures.size(), 3);

    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 60000);

    // The done page says "Auftrag übertragen" once, as its box's title, and
    // shows no form placeholder.
    QCOMPARE(kvtest::visiblePlaceholders(dialog), QStringList());
    QStringList labels;
    for (const QLabel* label : pages->currentWidget()->findChildren<QLabel*>()) {
        if (label->isVisible())
            labels << label->text();
    }
    QVERIFY2(!labels.contains(QStringLiteral("Auftrag übertragen")), qPrintable(labels.join(" | ")));
    QVERIFY2(labels.join(QString()).contains(QStringLiteral("Ihr Auftrag wurde erfolgreich übertragen.")),
             qPrintable(labels.join(" | ")));

    // The lab holds one confirmed order with every picture.
    const QList<QVariantMap> orders = api->orders(kEmail);
    QCOMPARE(orders.size(), 1);
    const QString orderId = orders.first().value("AID").toString();
    QCOMPARE(orders.first().value("status").toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(orders.first().value("created").toInt(), 1);
    QCOMPARE(orders.first().value("confirmed").toInt(), 1);
    QCOMPARE(api->requests("kv5auftragneu").size(), 1);
    QStringList stored = uploads->files(orderId);
    QStringList expected = pictures;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(stored, expected);
    for (const QString& name : stored)
        QCOMPARE(QCryptographicHash::hash(uploads->fileData(orderId, name), QCryptographicHash::Sha256).toHex(),
                 sentDigests.value(name));

    // The history holds the order; the cart is empty.
    QFile history(appData("history/history.db"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QVariantList items = QJsonDocument::fromJson(history.readAll()).object().value("Items").toVariant().toList();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toMap().value("AID").toString(), orderId);
    QCOMPARE(items.first().toMap().value("GesamtMenge").toInt(), 3);
    QCOMPARE(filesIn(appData("Orders")), QStringList());
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}), QStringList());
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(headerCartText(window.get()), QStringLiteral("Warenkorb"));
    QCOMPARE(window->order()->getItemCount(), 0);
    QCOMPARE(answerer->count(), 0);
    window->order()->CancelThumbThread();
}

void TestCheckoutOrdering::interruptedAndResumed()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString orderId;
    QStringList pictures;
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 4);
        QVERIFY(dialog);
        pictures = filesIn(appData("Images"), {"*.jpg"});
        QCOMPARE(pictures.size(), 4);

        // Two pictures go through, the third stalls half sent.
        int stored = 0;
        const kvtest::ScopedConnection stall =
            connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
                if (request.formField(QStringLiteral("action")) == QLatin1String("kv5upload") && ++stored == 2)
                    uploads->queueStall();
            });
        orderFromCart(dialog);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(stored, 2, 30000);
        QTRY_VERIFY(!api->orders(kEmail).isEmpty());
        orderId = api->orders(kEmail).first().value("AID").toString();
        QTRY_COMPARE(uploads->files(orderId).size(), 2);
        QTest::qWait(300);
        disconnect(stall);
        QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), orderId);
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(uploads->files(orderId).size(), 2);

    // The program starts again; the start question is answered "fortsetzen".
    // The window asks at its start; the question is answered "fortsetzen".
    answerer->clear();
    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked();
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    QCOMPARE(answerer->last().answer, QStringLiteral("fortsetzen"));
    QTRY_VERIFY(cartDialog());
    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 60000);

    // Every picture once, byte for byte what the client sent last; the order
    // was created and confirmed once.
    QStringList expected = pictures;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(uploads->files(orderId), expected);
    for (const QString& name : expected)
        QCOMPARE(QCryptographicHash::hash(uploads->fileData(orderId, name), QCryptographicHash::Sha256).toHex(),
                 sentDigests.value(name));
    QCOMPARE(api->requests("kv5auftragneu").size(), 1);
    QCOMPARE(api->requests("kv5finishUpload").size(), 1);
    QVERIFY(api->requests("kv5getadress").size() >= 1);
    const QVariantMap order = orderlab::order(*api, kEmail, orderId);
    QCOMPARE(order.value("created").toInt(), 1);
    QCOMPARE(order.value("confirmed").toInt(), 1);
    QCOMPARE(filesIn(appData("Orders")), QStringList());
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(headerCartText(window.get()), QStringLiteral("Warenkorb"));
}

void TestCheckoutOrdering::confirmationLost_finishedAtNextStart_data()
{
    QTest::addColumn<QString>("answer");
    // The cart opened through the header while the start's settle asks the
    // server (its order list held for a moment).
    QTest::addColumn<bool>("cartOpenedMeanwhile");
    QTest::newRow("abbrechen") << QStringLiteral("abbrechen") << false;
    QTest::newRow("fortsetzen") << QStringLiteral("fortsetzen") << false;
    QTest::newRow("abbrechen, cart opened during the settle") << QStringLiteral("abbrechen") << true;
    QTest::newRow("fortsetzen, cart opened during the settle") << QStringLiteral("fortsetzen") << true;
}

void TestCheckoutOrdering::confirmationLost_finishedAtNextStart()
{
    QFETCH(QString, answer);
    QFETCH(bool, cartOpenedMeanwhile);
    answerer->answerAll(QStringLiteral("OK"));
    QString orderId;
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 3);
        QVERIFY(dialog);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);

        // The server confirms the transfer, but its answer never arrives,
        // and the order list that would tell stays unanswered until the
        // program ends.
        api->dropRepliesAfterHandling(QStringLiteral("kv5finishUpload"));
        api->queueStall(QStringLiteral("kv5auftragsliste"));
        orderFromCart(dialog);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!api->orders(kEmail).isEmpty()
                                     && api->orders(kEmail).first().value("status").toInt() == orderlab::kStatusConfirmed,
                                 60000);
        orderId = api->orders(kEmail).first().value("AID").toString();
        // The program asks for the order's state and keeps the order marked.
        QTRY_VERIFY_WITH_TIMEOUT(!api->requests(QStringLiteral("kv5auftragsliste")).isEmpty(), 30000);
        QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), orderId);
        QVERIFY(!filesIn(appData("Orders"), {"*.dat"}).isEmpty());
        QCOMPARE(child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("pageUpload"));
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int finishRequests = api->requests("kv5finishUpload").size();
    const int listRequests = api->requests("kv5auftragsliste").size();

    // Every cart the program makes from here on; with cartOpenedMeanwhile the
    // customer clicks "Warenkorb" while the start's settle waits for the
    // order list.
    QSet<QObject*> carts;
    bool clicked = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QDialog* cart = cartDialog())
            carts.insert(cart);
        if (!cartOpenedMeanwhile || clicked || api->requests("kv5auftragsliste").size() <= listRequests)
            return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (auto* link : top->findChildren<QToolButton*>(QStringLiteral("headerLink"))) {
                if (link->text().startsWith(QStringLiteral("Warenkorb"))) {
                    clicked = true;
                    link->click();
                }
            }
        }
    });
    watch.start();
    if (cartOpenedMeanwhile)
        api->holdReplyAfterHandling(QStringLiteral("kv5auftragsliste"), 1500);

    // The next start: whatever the customer answers, the order that the
    // server holds complete is finished here and never cancelled.
    answerer->clear();
    answerer->answerNext(answer);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = restartAsked();
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    QCOMPARE(answerer->last().answer, answer);
    QVERIFY(answerer->waitForCount(2, 30000));
    // Asked to cancel, the customer learns that the cancel came too late.
    QCOMPARE(answerer->last().text,
             answer == QLatin1String("abbrechen")
                 ? QStringLiteral("Ihr Auftrag war bereits vollständig übertragen und ist bei uns eingegangen, bevor "
                                  "er storniert werden konnte. Er wird wie bestellt ausgeführt.")
                 : QStringLiteral("Ihr Auftrag wurde bereits vollständig übertragen und ist bei uns eingegangen."));
    QCOMPARE(answerer->last().icon, QMessageBox::Information);
    // "fortsetzen" shows the settle in the cart, and so does a cart opened
    // on it; the start's cancel settles without one.
    QDialog* dialog = cartDialog();
    if (answer == QLatin1String("fortsetzen") || cartOpenedMeanwhile) {
        QVERIFY(dialog);
        auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
        QVERIFY(pages);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageFinish"));
        QVERIFY(dialog->isVisible());
    } else {
        QVERIFY(!dialog);
    }
    // One settle: at most one cart, which asked the server once.
    QTest::qWait(100);
    watch.stop();
    QCOMPARE(clicked, cartOpenedMeanwhile);
    QVERIFY(carts.size() <= 1);
    QCOMPARE(api->requests("kv5auftragsliste").size(), listRequests + 1);

    // Finished as a confirmed transfer: history, order files, working
    // copies, prepared files and the marker.
    QFile history(appData("history/history.db"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QVariantList items = QJsonDocument::fromJson(history.readAll()).object().value("Items").toVariant().toList();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toMap().value("AID").toString(), orderId);
    QCOMPARE(items.first().toMap().value("GesamtMenge").toInt(), 3);
    // As the lab holds the order: its charge, and when it was placed (from
    // the document kept beside the marker, read at this start).
    const QVariantMap held = orderlab::order(*api, kEmail, orderId);
    QCOMPARE(items.first().toMap().value("Preis").toDouble(), held.value("preis").toDouble());
    QCOMPARE(items.first().toMap().value("Datum").toString(),
             QLocale::c().toString(QDateTime::fromSecsSinceEpoch(held.value("datum").toLongLong()),
                                   QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));
    QVERIFY(QFile::exists(appData("history/" + orderId + ".dat")));
    QCOMPARE(filesIn(appData("Orders")), QStringList());
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}), QStringList());
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(headerCartText(window.get()), QStringLiteral("Warenkorb"));

    // Nothing was cancelled, ordered again or confirmed again.
    QTest::qWait(200);
    QCOMPARE(api->requests("kv5storno").size(), 0);
    QVERIFY(api->cancellations().isEmpty());
    QCOMPARE(api->requests("kv5auftragneu").size(), 1);
    QCOMPARE(api->requests("kv5finishUpload").size(), finishRequests);
    const QVariantMap order = orderlab::order(*api, kEmail, orderId);
    QCOMPARE(order.value("status").toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(order.value("confirmed").toInt(), 1);
}

void TestCheckoutOrdering::historyEntry_data()
{
    QTest::addColumn<bool>("confirmationLost");
    QTest::newRow("sent with DHL and FOTO10") << false;
    // The transfer is settled from the kept order when the cart is opened
    // again; the cart's own total then is that of the prints alone.
    QTest::newRow("confirmation lost, settled in the reopened cart") << true;
}

void TestCheckoutOrdering::historyEntry()
{
    QFETCH(bool, confirmationLost);
    answerer->answerAll(QStringLiteral("OK"));
    answerer->leaveAlone("HistoryDialog"); // window-modal; the test reads it
    OrderApiVouchers vouchers(*api);
    vouchers.addVoucher({{"code", "FOTO10"}, {"desc", "10 % auf Fotoabzüge"}, {"typ", "prozent"},
                         {"restwert", 10}, {"artnr", "0200"}, {"vkfrei", false}});
    struct KeepUploadTiming
    {
        UploadTiming saved = UploadTiming::current();
        ~KeepUploadTiming() { UploadTiming::setCurrent(saved); }
    } keepTiming;

    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 3);
    QVERIFY(dialog);
    // The server takes the order at once but answers late: every later step,
    // the settling of the transfer too, comes seconds after the order was
    // placed.
    api->holdReplyAfterHandling(QStringLiteral("kv5auftragneu"), 2500);
    if (confirmationLost) {
        // The server confirms, its answer is lost, and the order list that
        // would tell fails once: this cart asks again only after a long pause.
        api->dropRepliesAfterHandling(QStringLiteral("kv5finishUpload"));
        api->queueHttpStatus(QStringLiteral("kv5auftragsliste"), 500);
        UploadTiming timing = UploadTiming::current();
        timing.repeatDelayMs = 60000;
        UploadTiming::setCurrent(timing);
    }
    Choices choices;
    choices.shipping = QStringLiteral("V02");
    choices.voucher = QStringLiteral("FOTO10");
    SummarySeen seen;
    orderFromCart(dialog, &seen, choices);
    if (QTest::currentTestFailed())
        return;

    if (confirmationLost) {
        QTRY_VERIFY_WITH_TIMEOUT(!api->requests(QStringLiteral("kv5auftragsliste")).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QStringLiteral("Der Stand des Auftrags wird beim Server abgefragt ...")
                                     != child<QLabel>(dialog, "lbUploadSpeedLabel")->text(),
                                 10000);
        QVERIFY(!kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString().isEmpty());
        QVERIFY(filesIn(appData("history")).isEmpty());
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog = openCart(*window);
        QVERIFY(dialog);
    }
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 60000);
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));

    // The lab's order: prints, DHL and the voucher, charged as the summary
    // showed.
    const QList<QVariantMap> orders = api->orders(kEmail);
    QCOMPARE(orders.size(), 1);
    const QVariantMap order = orders.first();
    QCOMPARE(order.value("status").toInt(), orderlab::kStatusConfirmed);
    const QVariantMap document = order.value("dokument").toMap();
    QStringList misc;
    for (const QVariant& entry : document.value("Misc").toList())
        misc << entry.toMap().value("ArtNr").toString();
    QVERIFY2(misc.contains(QStringLiteral("V02")), qPrintable(misc.join(' ')));
    QCOMPARE(document.value("gutschein").toMap().value("code").toString(), QStringLiteral("FOTO10"));
    const QString orderId = order.value("AID").toString();
    const double preis = order.value("preis").toDouble();
    const qint64 placed = order.value("datum").toLongLong();
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(german.toString(preis, 'f', 2) + QStringLiteral(" €"), seen.total);
    QVERIFY(placed > 0);
    const QString placedText =
        QLocale::c().toString(QDateTime::fromSecsSinceEpoch(placed), QStringLiteral("dddd d MMMM yyyy hh:mm:ss"));

    // The history entry: what the customer pays, dated when the order was
    // placed.
    QVariant history;
    JsonSerializer().loadVariant(history, appData("history/history.db"));
    const QVariantList items = history.toMap().value("Items").toList();
    QCOMPARE(items.size(), 1);
    const QVariantMap item = items.first().toMap();
    QCOMPARE(item.value("AID").toString(), orderId);
    QCOMPARE(item.value("Preis").toDouble(), preis);
    QCOMPARE(item.value("netto").toBool(), false);
    QCOMPARE(item.value("GesamtMenge").toInt(), 3);
    QCOMPARE(item.value("Datum").toString(), placedText);

    // The history dialog's row, also once the server's list is merged in.
    window->GetHTMLInternalLink(QStringLiteral("history"));
    const QList<HistoryDialog*> histories = window->findChildren<HistoryDialog*>();
    QCOMPARE(histories.size(), 1);
    auto* tree = histories.first()->findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    QVERIFY(tree);
    for (bool merged : {false, true}) {
        if (merged)
            QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() == 1 && !tree->topLevelItem(0)->text(5).isEmpty(),
                                     30000);
        QCOMPARE(tree->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = tree->topLevelItem(0);
        QCOMPARE(row->text(1), orderId);
        QCOMPARE(row->text(2), placedText);
        QCOMPARE(row->text(4), german.toString(preis, 'f', 2) + QStringLiteral(" € (inkl. MwSt.)"));
    }
    window->order()->CancelThumbThread();
}

KV_TEST_MAIN(TestCheckoutOrdering)
#include "tst_checkout_ordering.moc"
