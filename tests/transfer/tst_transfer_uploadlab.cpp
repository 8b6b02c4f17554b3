// The test lab's picture upload on its own: storing by order and file name
// on both ports, replacing a file sent again, refusals, an interrupted
// request that stores nothing, the log, and a store kept across restarts.

#include "TransferTestSupport.h"

#include <QCryptographicHash>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace transfertest;

namespace {

// Posts multipart upload forms over real HTTPS to the lab and checks both the JSON answer and what
// the lab holds afterwards. Each test goes through send(), which waits for one request and hands
// back its network error and the answer's JSON as a map. The tests then compare that answer with
// the lab's state behind fx.uploads: the files of an order, the upload log and the store
// directory. One fixture serves the whole run; init() resets it, so a test may queue drops or
// close an order without undoing that itself.
struct Answer
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QVariantMap map;
};

QHttpPart field(const QByteArray& name, const QByteArray& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QString::fromLatin1("form-data; name=\"" + name + "\""));
    part.setBody(value);
    return part;
}

// One upload form as the program sends it; fileName empty leaves out the file part.
Answer send(quint16 port, const QString& token, const QString& fileName, const QByteArray& data,
            const QString& action = QStringLiteral("kv5upload"))
{
    QNetworkAccessManager manager;
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(field("action", action.toLatin1()));
    form->append(field("token", token.toLatin1()));
    if (!fileName.isEmpty()) {
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"datei\"; filename=\"%1\"").arg(fileName));
        file.setBody(data);
        form->append(file);
    }
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/kv5/kv5apiV2.php").arg(port)));
    QNetworkReply* reply = manager.post(request, form);
    // The manager reads the form while it sends, so the form has to live as long as the request.
    // As a child of the reply it goes with the delete below.
    form->setParent(reply);
    // The spy comes after post() without missing anything: finished arrives only once an event
    // loop runs, which wait() starts.
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(20000);
    Answer answer;
    answer.error = reply->error();
    // An answer that is no JSON object gives an empty map, so lookups in it fall back to 0 or an
    // empty string.
    answer.map = QJsonDocument::fromJson(reply->readAll()).object().toVariantMap();
    delete reply;
    return answer;
}

// Size of the first entry in the answer's list: {"uploads":[{"size":3000}]} gives 3000. Each step
// has a default, so a refusal or an empty answer gives 0 instead of an access out of range.
qint64 storedSize(const Answer& answer)
{
    return answer.map.value(QStringLiteral("uploads")).toList().value(0).toMap().value(QStringLiteral("size")).toLongLong();
}

} // namespace

class TestTransferUploadLab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storesByOrderAndName_onBothPorts_replacesResent();
    void refusals_data();
    void refusals();
    void interruptedRequest_storesNothing();
    void store_keptAcrossRestart();

private:
    // Started once in initTestCase(). The lab and api in it stay in place when
    // store_keptAcrossRestart() exchanges uploads alone.
    UploadFixture fx;
};

void TestTransferUploadLab::initTestCase()
{
    QVERIFY2(fx.start(), qPrintable(fx.lab.errorString()));
}

// Qt Test calls this before every test function and also before every data row, so each refusal
// starts from a reset fixture.
void TestTransferUploadLab::init()
{
    fx.reset();
}

void TestTransferUploadLab::storesByOrderAndName_onBothPorts_replacesResent()
{
    const QString aid = QString::fromLatin1(kAid);
    // Three different lengths, so that the size in an answer tells which of the contents was
    // stored.
    const QByteArray first = content(1, 3000);
    const QByteArray second = content(2, 2500);
    const QByteArray other = content(3, 100);

    Answer a = send(fx.first, fx.token, QStringLiteral("a.jpg"), first);
    QCOMPARE(a.error, QNetworkReply::NoError);
    QCOMPARE(storedSize(a), qint64(3000));
    // The same name through the other port: one order's files are shared by both ports, so this
    // replaces the 3000 bytes sent first.
    a = send(fx.second, fx.token, QStringLiteral("a.jpg"), second);
    QCOMPARE(storedSize(a), qint64(2500));
    a = send(fx.second, fx.token, QStringLiteral("b_1_2_3_4.jpg"), other);
    QCOMPARE(storedSize(a), qint64(100));

    // Three uploads leave two files, a.jpg with the later content, while the log below keeps an
    // entry for each of the three.
    QCOMPARE(fx.uploads->files(aid), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b_1_2_3_4.jpg")}));
    QCOMPARE(fx.uploads->fileData(aid, QStringLiteral("a.jpg")), second);
    const QList<UploadLab::Upload> log = fx.uploads->uploads();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0].port, fx.first);
    QCOMPARE(log[1].port, fx.second);
    QCOMPARE(log[1].fileName, QStringLiteral("a.jpg"));
    QCOMPARE(log[1].size, qint64(2500));
    QCOMPARE(log[1].sha256, QCryptographicHash::hash(second, QCryptographicHash::Sha256).toHex());
    QCOMPARE(log[1].aid, aid);
    QCOMPARE(log[1].email, QString::fromLatin1(kEmail));
    QCOMPARE(log[1].outcome, QStringLiteral("stored"));
    // The order in which send() appends the parts; changing it there breaks this comparison.
    QCOMPARE(log[1].partNames, (QStringList{QStringLiteral("action"), QStringLiteral("token"), QStringLiteral("datei")}));

    // Another order of the customer collects its own files.
    fx.uploads->setOpenOrder(QString::fromLatin1(kEmail), QStringLiteral("1700000000999"));
    send(fx.first, fx.token, QStringLiteral("c.jpg"), other);
    QCOMPARE(fx.uploads->files(QStringLiteral("1700000000999")), QStringList{QStringLiteral("c.jpg")});
    // Still a.jpg and b_1_2_3_4.jpg: opening another order neither moves nor removes the files of
    // the earlier one.
    QCOMPARE(fx.uploads->files(aid).size(), 2);
}

void TestTransferUploadLab::refusals_data()
{
    QTest::addColumn<QString>("token");     // "valid": the customer's
    QTest::addColumn<bool>("openOrder");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("errorcode");
    QTest::newRow("unknown token") << "abc" << true << "a.jpg" << 2;
    QTest::newRow("no open order") << "valid" << false << "a.jpg" << 6;
    QTest::newRow("name with folders") << "valid" << true << "../a.jpg" << 99;
    QTest::newRow("hidden name") << "valid" << true << ".a.jpg" << 99;
    // An empty name makes send() leave out the file part altogether, rather than send a part with
    // an empty file name.
    QTest::newRow("no file part") << "valid" << true << "" << 99;
}

void TestTransferUploadLab::refusals()
{
    QFETCH(QString, token);
    QFETCH(bool, openOrder);
    QFETCH(QString, fileName);
    QFETCH(int, errorcode);
    if (!openOrder)
        fx.uploads->closeOrder(QString::fromLatin1(kEmail));
    const Answer a = send(fx.first, token == QLatin1String("valid") ? fx.token : token, fileName, content(4, 50));
    // A refusal is an ordinary HTTP success; only the errorcode in the JSON tells it from a stored
    // file.
    QCOMPARE(a.error, QNetworkReply::NoError);
    QCOMPARE(a.map.value(QStringLiteral("errorcode")).toInt(), errorcode);
    QVERIFY(!a.map.value(QStringLiteral("errortext")).toString().isEmpty());
    QVERIFY(fx.uploads->files(QString::fromLatin1(kAid)).isEmpty());
    QVERIFY(QDir(fx.uploads->storeDir()).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty());
    // value(0) gives a default entry when the log is empty, so a refusal that was not logged fails
    // the comparison instead of reading past the end.
    QCOMPARE(fx.uploads->uploads().value(0).outcome, QStringLiteral("refused"));
}

void TestTransferUploadLab::interruptedRequest_storesNothing()
{
    // The network library sends a request again by itself when the
    // connection is closed under it (three times here); eight drops outlast
    // that.
    for (int i = 0; i < 8; ++i)
        fx.uploads->queueDrop(10000);
    const Answer a = send(fx.first, fx.token, QStringLiteral("a.jpg"), content(5, 300000));
    QVERIFY(a.error != QNetworkReply::NoError);
    QVERIFY(fx.uploads->files(QString::fromLatin1(kAid)).isEmpty());
    const QList<UploadLab::Upload> log = fx.uploads->uploads();
    // Without this check an empty log would pass the loop below unexamined.
    QVERIFY(!log.isEmpty());
    for (const UploadLab::Upload& upload : log)
        QCOMPARE(upload.outcome, QStringLiteral("drop"));
    // Looks at the disk itself, so that a file left behind is found even if files() does not list
    // it.
    QVERIFY(!QDir(fx.uploads->storeDir()).exists(QStringLiteral("orders/") + QString::fromLatin1(kAid) + QStringLiteral("/a.jpg")));
    // The next request is stored as usual.
    fx.uploads->clearScripts();
    // The drops still queued had to be cleared first, or this request could meet one of them. The
    // same content now arrives whole.
    QCOMPARE(storedSize(send(fx.first, fx.token, QStringLiteral("a.jpg"), content(5, 300000))), qint64(300000));
}

void TestTransferUploadLab::store_keptAcrossRestart()
{
    QTemporaryDir store;
    QVERIFY(store.isValid());
    fx.reset(store.path());
    const QByteArray data = content(6, 4000);
    QCOMPARE(storedSize(send(fx.first, fx.token, QStringLiteral("a.jpg"), data)), qint64(4000));

    // The old object must be gone before the new one opens the same store: make_unique runs before
    // the assignment releases the old pointer, so without this line both would exist at once.
    fx.uploads.reset();
    fx.uploads = std::make_unique<UploadLab>(fx.lab, *fx.api, store.path());
    // Nobody calls setOpenOrder() on the new object, so the open order can only come from the
    // store.
    QCOMPARE(fx.uploads->openOrder(QString::fromLatin1(kEmail)), QString::fromLatin1(kAid));
    QCOMPARE(fx.uploads->files(QString::fromLatin1(kAid)), QStringList{QStringLiteral("a.jpg")});
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), QStringLiteral("a.jpg")), data);
    const QList<QByteArray> lines = readFile(QDir(store.path()).filePath(QStringLiteral("uploads.jsonl"))).split('\n');
    QVERIFY(!lines.isEmpty());
    // The log file holds one JSON object per line; the first line belongs to the only upload made
    // so far.
    const QJsonObject entry = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(entry.value(QLatin1String("fileName")).toString(), QStringLiteral("a.jpg"));
    QCOMPARE(entry.value(QLatin1String("port")).toInt(), int(fx.first));
    QCOMPARE(entry.value(QLatin1String("sha256")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
    // Uploads carry on into the kept order.
    QCOMPARE(storedSize(send(fx.second, fx.token, QStringLiteral("b.jpg"), data)), qint64(4000));
    // The a.jpg from before the restart and the b.jpg sent after it, through the other port.
    QCOMPARE(fx.uploads->files(QString::fromLatin1(kAid)).size(), 2);
}

KV_TEST_MAIN(TestTransferUploadLab)
#include "tst_transfer_uploadlab.moc"
