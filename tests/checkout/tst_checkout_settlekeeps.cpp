// A settle at the start removes only what its own order used. The customer
// answers "fortsetzen" for an order the first run left unsettled and, while
// the lab holds back its confirmation, puts pictures into an editor: the
// very pictures the order sent (their working copies have the same names)
// and a new one. Once the order is confirmed, every picture the editor
// holds still opens and its order goes to the lab once. An order whose
// working copy is gone before "zahlungspflichtig bestellen" creates nothing
// at the lab, and the customer reads which picture and what to do.

#include "OrderingFixture.h"

#include "TransferMarker.h"
#include "WorkingCopies.h"

#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>

using namespace ordering;
using realcart::cartDialog;

namespace {

const QString kAuftragNeu = QStringLiteral("kv5auftragneu");
const QString kFinish = QStringLiteral("kv5finishUpload");

QVariantMap readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

bool opens(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && QImageReader(&file).canRead();
}

// An editor as the photo book and the gift design are to the record: it
// shows pictures and answers which working copies it uses.
class EditorStandIn : public QObject
{
    Q_OBJECT
public:
    explicit EditorStandIn(QStringList names)
        : held(std::move(names))
    {
        workingcopies::addHolder(this);
    }
    Q_INVOKABLE QStringList workingCopiesInUse(const QStringList& /*ordersDone*/) const { return held; }

private:
    QStringList held;
};

} // namespace

class TestCheckoutSettleKeeps : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { startLab(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void startSettle_leavesTheEditorsPictures_data();
    void startSettle_leavesTheEditorsPictures();
    void missingPicture_createsNothing();

private:
    // The lines of the order file of the first run that the settle sends.
    QList<OrderItem> carriedLines(PreisInterface* preis) const;
    // The print page filled with lines (an order file it reads and that
    // then goes, as the page keeps its order in memory only).
    bool fillPrintPage(WiringWindow& window, const QList<OrderItem>& lines, const QString& pageAid);
};

QList<OrderItem> TestCheckoutSettleKeeps::carriedLines(PreisInterface* preis) const
{
    QList<OrderItem> lines;
    for (const QString& name : filesIn(appData("Orders"), {"*.dat"})) {
        for (const QVariant& entry : readJson(QDir(appData("Orders")).filePath(name)).value("orders").toList()) {
            OrderItem line(preis->GetArtikelListe());
            line.fromVariant(entry);
            lines.append(line);
        }
    }
    return lines;
}

bool TestCheckoutSettleKeeps::fillPrintPage(WiringWindow& window, const QList<OrderItem>& lines, const QString& pageAid)
{
    QVariantList orders;
    for (OrderItem line : lines) {
        line.AID = pageAid;
        orders << line.toVariant();
    }
    const QString file = QDir(appData("Orders")).filePath(pageAid + ".dat");
    if (!JsonSerializer().saveVariant(QVariantMap{{"orders", orders}, {"OrderTitel", "Neu"}}, file, QString()))
        return false;
    window.launch(QStringLiteral("BILD"), pageAid);
    const bool filled = QTest::qWaitFor([&] { return window.order()->getItemCount() == lines.size(); }, 20000);
    QFile::remove(file);
    return filled;
}

void TestCheckoutSettleKeeps::startSettle_leavesTheEditorsPictures_data()
{
    QTest::addColumn<QString>("editor");
    QTest::newRow("print page") << QStringLiteral("print page");
    QTest::newRow("photo book") << QStringLiteral("photo book");
    QTest::newRow("gift design") << QStringLiteral("gift design");
}

void TestCheckoutSettleKeeps::startSettle_leavesTheEditorsPictures()
{
    QFETCH(QString, editor);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    const QStringList sentCopies = filesIn(appData("Images"), {"*.jpg"});
    QCOMPARE(sentCopies.size(), 3);

    // ---- the next start: "fortsetzen"; the confirmation is held back
    api->holdReplyAfterHandling(kFinish, 3000);
    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 1, 60000);
    QCOMPARE(TransferMarker::id(), transferred);

    // Meanwhile the editor gets two of the order's pictures and a new one.
    const QList<OrderItem> sentLines = carriedLines(window->preis());
    QCOMPARE(sentLines.size(), 3);
    OrderItem added = sentLines.first();
    added.FilePath = fixtures.jpeg(QStringLiteral("neu.jpg"), QSize(180, 120));
    added.Hash = QString::fromLatin1(pictureHash(added.FilePath));
    const QList<OrderItem> pageLines{sentLines.at(0), sentLines.at(1), added};
    QStringList held;
    for (const OrderItem& line : pageLines)
        held << line.Hash + QStringLiteral(".jpg");
    std::unique_ptr<EditorStandIn> standIn;
    const QString pageAid = QStringLiteral("1800000000123");
    if (editor == QLatin1String("print page")) {
        QVERIFY(fillPrintPage(*window, pageLines, pageAid));
    } else {
        QVERIFY(QFile::copy(added.FilePath, QDir(appData("Images")).filePath(held.last())));
        standIn = std::make_unique<EditorStandIn>(held);
    }
    for (const QString& name : held)
        QVERIFY2(opens(QDir(appData("Images")).filePath(name)), qPrintable(name));

    // ---- the confirmation arrives: the order is settled once
    QTRY_VERIFY_WITH_TIMEOUT(!QSettings().contains(QStringLiteral("Auftrag/AID")), 60000);
    const QVariantMap order = orderlab::order(*api, kEmail, transferred);
    QCOMPARE(order.value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(order.value(QStringLiteral("confirmed")).toInt(), 1);
    // The editor's pictures still open; the one only the order used is gone.
    for (const QString& name : held)
        QVERIFY2(opens(QDir(appData("Images")).filePath(name)), qPrintable(name));
    QVERIFY(!QFile::exists(QDir(appData("Images")).filePath(sentLines.at(2).Hash + QStringLiteral(".jpg"))));
    if (editor != QLatin1String("print page"))
        return;

    // ---- the page orders: created once, every picture sent
    QCOMPARE(window->order()->getItemCount(), 3);
    if (QDialog* settled = cartDialog()) {
        settled->close();
        QTRY_VERIFY(!cartDialog());
    }
    const int createdBefore = api->requests(kAuftragNeu).size();
    auto* cartButton = child<QPushButton>(window->order()->GetWidget(), "WarenkorbButton");
    QVERIFY(cartButton);
    QTRY_VERIFY(cartButton->isEnabled());
    cartButton->click();
    QTRY_VERIFY(cartDialog() && cartDialog()->isVisible());
    orderFromCart(cartDialog());
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QSettings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QCOMPARE(api->requests(kAuftragNeu).size(), createdBefore + 1);
    const QString placed = api->requests(kAuftragNeu).last().jsonMap().value(QStringLiteral("Unique")).toString();
    QVERIFY(!placed.isEmpty());
    QVERIFY(placed != transferred);
    const QVariantMap pageOrder = orderlab::order(*api, kEmail, placed);
    QCOMPARE(pageOrder.value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(pageOrder.value(QStringLiteral("confirmed")).toInt(), 1);
}

// A working copy removed before "zahlungspflichtig bestellen": nothing is
// created at the lab, the customer is told which picture and what to do,
// and the summary stays.
void TestCheckoutSettleKeeps::missingPicture_createsNothing()
{
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 2);
    QVERIFY(dialog);
    const QStringList copies = filesIn(appData("Images"), {"*.jpg"});
    QCOMPARE(copies.size(), 2);
    QString gone;
    for (const QVariant& entry : readJson(QDir(appData("Orders")).filePath(aid + ".dat")).value("orders").toList()) {
        const QVariantMap line = entry.toMap();
        if (line.value("Hash").toString() + ".jpg" == copies.last())
            gone = line.value("FilePath").toString();
    }
    QVERIFY(!gone.isEmpty());
    QVERIFY(QFile::remove(QDir(appData("Images")).filePath(copies.last())));
    answerer->answerAll(QStringLiteral("OK"));

    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);
    toCommentPage(dialog);
    if (QTest::currentTestFailed())
        return;
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 3);
    child<QRadioButton>(dialog, "rbKaufAufRechnung")->setChecked(true);
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 4);
    QCOMPARE(next->text(), QStringLiteral("zahlungspflichtig bestellen"));
    next->click();
    const auto told = [this]() {
        for (const kvtest::ModalRecord& record : answerer->records()) {
            if (record.title == QLatin1String("Auftrag nicht gesendet"))
                return record;
        }
        return kvtest::ModalRecord();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!told().title.isEmpty() || !api->requests(kAuftragNeu).isEmpty(), 20000);
    QVERIFY(!told().title.isEmpty());
    QVERIFY2(told().text.contains(QDir::toNativeSeparators(gone)), qPrintable(told().text));
    QVERIFY(told().text.contains(QStringLiteral("erneut hinzu")));
    QTest::qWait(300);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QVERIFY(!QSettings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    // The summary stays, ready to order once the picture is back.
    QCOMPARE(pages->currentIndex(), 4);
    QVERIFY(next->isVisible());
    QVERIFY(next->isEnabled());
    QCOMPARE(next->text(), QStringLiteral("zahlungspflichtig bestellen"));
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList{aid + ".dat"});
}

KV_TEST_MAIN(TestCheckoutSettleKeeps)
#include "tst_checkout_settlekeeps.moc"
