// An order file in "Orders" that the cart cannot read (cut short while it
// was written, or one the program has no right to read) in the running main
// window against the test lab: alone in the cart nothing is ordered, neither
// through "Weiter" nor past it; beside a readable order only the readable
// one goes. Either way the file stays in "Orders" as it was, byte for byte.

#include "OrderingFixture.h"

#include "OtherOwner.h"

#include <QApplication>
#include <QDirIterator>

#include <optional>

using namespace ordering;
using realcart::cartDialog;

class TestCheckoutUnreadable : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void aloneInTheCart_nothingOrdered_data();
    void aloneInTheCart_nothingOrdered();
    void besideAReadableOrder_onlyThatOneSent_data();
    void besideAReadableOrder_onlyThatOneSent();

private:
    void addCases();
    // Writes the case's order file into "Orders" (for a file without rights:
    // a whole order of seven prints, read by nobody but root); its path.
    QString plantFile(const QByteArray& content, WiringWindow& window);
};

namespace {

const QString kPlanted = QStringLiteral("1700000000602.dat");

// The file's mode: its owner's, group's and others' rights (not those of
// whoever asks).
QFileDevice::Permissions rightsOf(const QString& path)
{
    const QFileDevice::Permissions userRights = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    return QFileInfo(path).permissions() & ~userRights;
}

} // namespace

void TestCheckoutUnreadable::addCases()
{
    QTest::addColumn<QByteArray>("content");
    // The file is the program's, but it may not read it.
    QTest::addColumn<bool>("noRights");
    QTest::newRow("cut short while written") << QByteArray("{\"orders\": [{\"Hash\": \"0123") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("no order document") << QByteArray("[1, 2, 3]") << false;
    QTest::newRow("no right to read") << QByteArray() << true;
}

QString TestCheckoutUnreadable::plantFile(const QByteArray& content, WiringWindow& window)
{
    QByteArray bytes = content;
    if (bytes.isEmpty() && QTest::currentDataTag() == QLatin1String("no right to read")) {
        QVariantList lines;
        for (int i = 0; i < 7; ++i)
            lines << printLine(window.preis(), fixtures.jpeg(QStringLiteral("sieben_%1.jpg").arg(i), QSize(120, 90)),
                               QStringLiteral("1700000000602"))
                         .toVariant();
        bytes = QJsonDocument::fromVariant(QVariantMap{{"orders", lines}, {"OrderTitel", "Sieben"}}).toJson();
    }
    QDir().mkpath(appData("Orders"));
    const QString path = QDir(appData("Orders")).filePath(kPlanted);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    file.close();
    return path;
}

void TestCheckoutUnreadable::aloneInTheCart_nothingOrdered_data()
{
    addCases();
}

// The customer's stored login answers as the cart opens (which once
// enabled "Weiter"): "Weiter" stays off and the cart says why. Taken past
// the cart page all the same, the summary's "zahlungspflichtig bestellen"
// creates nothing at the lab and says so.
void TestCheckoutUnreadable::aloneInTheCart_nothingOrdered()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, noRights);
    answerer->answerAll(QStringLiteral("OK"));
    storeLogin(QStringLiteral("5001"), kEmail, kPassword);
    auto window = makeWindow();
    const QString path = plantFile(content, *window);
    QVERIFY(!path.isEmpty());
    const QByteArray digest = sha256Of(path);
    std::optional<kvtest::AsCustomer> customer;
    if (noRights) {
        customer.emplace();
        if (customer->needsRoot())
            KV_NEED_ROOT_FOR_OWNERS();
        QVERIFY2(customer->isActive(), qPrintable(customer->errorString()));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QFile probe(path);
        QVERIFY(!probe.open(QIODevice::ReadOnly));
    }
    const QFileDevice::Permissions rights = rightsOf(path);

    QDialog* dialog = openCart(*window);
    QVERIFY(dialog);
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);
    QTRY_VERIFY_WITH_TIMEOUT(!api->requests(kGetAdress).isEmpty(), 20000);
    QTRY_COMPARE(child<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    QTRY_VERIFY(!QApplication::overrideCursor());
    QCoreApplication::processEvents();

    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(!next->isEnabled());
    auto* note = child<QLabel>(dialog, "lbNichtBestellbar");
    QVERIFY(note);
    QVERIFY(note->isVisibleTo(dialog));
    QVERIFY2(note->text().contains(QStringLiteral("kann nicht bestellt werden")), qPrintable(note->text()));
    QVERIFY2(note->text().contains(QStringLiteral("bleiben unverändert im Warenkorb")), qPrintable(note->text()));
    // A click that reaches the button anyway goes nowhere.
    emit next->clicked(false);
    QCOMPARE(pages->currentIndex(), 0);

    // Past the cart page as a fault would take it: the payment page, the
    // invoice, the summary, "zahlungspflichtig bestellen".
    pages->setCurrentIndex(3);
    QTRY_VERIFY(!QApplication::overrideCursor());
    auto* invoice = child<QRadioButton>(dialog, "rbKaufAufRechnung");
    QVERIFY(invoice);
    QTRY_VERIFY(invoice->isEnabled());
    invoice->setChecked(true);
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 4);
    const int boxesBefore = answerer->count();
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QVERIFY(answerer->waitForCount(boxesBefore + 1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Auftrag nicht gesendet"));
    QVERIFY2(answerer->last().text.contains(QStringLiteral("Es wurde nichts bestellt")),
             qPrintable(answerer->last().text));
    QCOMPARE(pages->currentIndex(), 4);

    // The lab waits a moment for a request that must not come.
    QTest::qWait(300);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QCOMPARE(api->requests(kFinish).size(), 0);
    QCOMPARE(api->orders(kEmail).size(), 0);
    QVERIFY(TransferMarker::id().isEmpty());
    dialog->close();
    QTRY_VERIFY(!cartDialog());
    if (window->order())
        window->order()->CancelThumbThread();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    customer.reset();
    QCOMPARE(filesIn(appData("Orders")), QStringList{kPlanted});
    QCOMPARE(rightsOf(path), rights);
    QCOMPARE(sha256Of(path), digest);
}

void TestCheckoutUnreadable::besideAReadableOrder_onlyThatOneSent_data()
{
    addCases();
}

// A print order of two pictures in the cart beside the file: the order
// carries the two prints only, the lab confirms it, and the file is left in
// "Orders" as it was, with the working copies that it may name.
void TestCheckoutUnreadable::besideAReadableOrder_onlyThatOneSent()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, noRights);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    // The readable order goes into the cart from the print page; the cart
    // is left for the start page with it.
    QDialog* first = fillCart(*window, 2);
    QVERIFY(first);
    const QString readableFile = aid + QStringLiteral(".dat");
    QTRY_VERIFY(QFileInfo::exists(QDir(appData("Orders")).filePath(readableFile)));
    child<QPushButton>(first, "ButtonAdd")->click();
    QTRY_VERIFY(!cartDialog());
    const QStringList copies = filesIn(appData("Images"), {"*.jpg"});
    QCOMPARE(copies.size(), 2);

    const QString path = plantFile(content, *window);
    QVERIFY(!path.isEmpty());
    const QByteArray digest = sha256Of(path);
    std::optional<kvtest::AsCustomer> customer;
    if (noRights) {
        customer.emplace();
        if (customer->needsRoot())
            KV_NEED_ROOT_FOR_OWNERS();
        QVERIFY2(customer->isActive(), qPrintable(customer->errorString()));
        // The lab runs in this process: its store is written as the customer.
        QStringList store{uploads->storeDir()};
        QDirIterator it(uploads->storeDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            store.append(it.next());
        QVERIFY2(customer->giveBack(store), qPrintable(customer->errorString()));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
    const QFileDevice::Permissions rights = rightsOf(path);

    QDialog* dialog = openCart(*window);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChildren<QLabel*>(QStringLiteral("UnreadableNote")).size(), 1);
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 60000);

    // The lab holds the two prints, confirmed, and nothing else.
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    const QVariantMap sent = api->requests(kAuftragNeu).first().jsonMap().value("data").toMap();
    QCOMPARE(sent.value("Orders").toList().size(), 2);
    const QList<QVariantMap> orders = api->orders(kEmail);
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.first().value("status").toInt(), orderlab::kStatusConfirmed);
    const QString orderId = orders.first().value("AID").toString();
    QStringList expected = copies;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(uploads->files(orderId), expected);
    QVERIFY(TransferMarker::id().isEmpty());

    // The readable order's file is in the history; the other stays where
    // it was, and with it every working copy.
    QCOMPARE(filesIn(appData("Orders")), QStringList{kPlanted});
    const QVariantList archived = readJson(appData("history/" + orderId + ".dat")).value("Orders").toList();
    QCOMPARE(archived.size(), 1);
    QCOMPARE(archived.first().toMap().value("orders").toList().size(), 2);
    QVERIFY(!QFileInfo::exists(appData("history/" + kPlanted)));
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}), copies);
    // Nothing tells it as an order put into the cart after this one began.
    for (const kvtest::ModalRecord& record : answerer->records())
        QVERIFY2(!record.text.contains(QStringLiteral("nach dem Beginn dieser Übertragung")), qPrintable(record.text));

    dialog->close();
    QTRY_VERIFY(!cartDialog());
    window->order()->CancelThumbThread();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    customer.reset();
    QCOMPARE(filesIn(appData("Orders")), QStringList{kPlanted});
    QCOMPARE(rightsOf(path), rights);
    QCOMPARE(sha256Of(path), digest);
}

KV_TEST_MAIN(TestCheckoutUnreadable)
#include "tst_checkout_unreadable.moc"
