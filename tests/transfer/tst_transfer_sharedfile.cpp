// Several order lines of one picture that upload under one name: the upload
// list, the preparation and the upload worker together against the test
// lab over TLS. The lab receives the file once, at the size the largest
// print needs.

#include "TransferTestSupport.h"

#include "HttpPutWorker.h"
#include "ProcessImageWorker.h"
#include "SettingsAccess.h"
#include "TransferConfig.h"
#include "UploadList.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>

using namespace transfertest;

namespace {

// Sizes in millimetres at a fixed 300 dpi: 300 x 450 needs 5314 x 3543 pixels, 100 x 150 needs
// 1771 x 1181.
ArtikelStruct article(const QString& nr, int breite, int hoehe)
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = QStringLiteral("Abzug ") + nr;
    a.Breite = breite;
    a.Hoehe = hoehe;
    a.Aufloesung = 300;
    return a;
}

// Every line refers to the same 4000 x 3000 picture; only the article, the crop and the edited
// mark differ. Vollbild is not set, so the edited mark alone decides whether the crop is looked
// at.
OrderItem line(const QString& hash, const ArtikelStruct& art, const QRect& crop, bool editiert)
{
    OrderItem item{QList<ArtikelStruct>()};
    item.Hash = hash;
    item.FilePath = QStringLiteral("/bilder/urlaub.jpg");
    item.Artikel = art;
    item.Menge = 1;
    item.AusschnittRect = crop;
    item.Editiert = editiert;
    item.ImageSize = QSize(4000, 3000);
    item.ExifOrientation = 1;
    return item;
}

} // namespace

// Runs the three stages in their real order, each with the list the first one built: list,
// preparation, upload. The fixture keeps its ports for all rows, while the server, token and
// folders are new for each.
class TestTransferSharedFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void uncutLinesOfOnePicture_oneUploadAtTheLargestSize_data();
    void uncutLinesOfOnePicture_oneUploadAtTheLargestSize();

private:
    UploadFixture fx;
};

void TestTransferSharedFile::initTestCase()
{
    QVERIFY2(fx.start(), qPrintable(fx.lab.errorString()));
    // Ports and timing are settings of the whole process, so they are set once the lab has its
    // ports and before an upload worker exists. cleanupTestCase() takes them back.
    UploadPorts::setCurrent(UploadPorts(fx.first, fx.second));
    UploadTiming timing;
    timing.repeatDelayMs = 20;
    timing.timeoutMs = 10000;
    UploadTiming::setCurrent(timing);
}

void TestTransferSharedFile::cleanupTestCase()
{
    UploadPorts::reset();
    UploadTiming::reset();
}

void TestTransferSharedFile::init()
{
    // Issues a new token and a new open order, so a worker has to be created after this call to
    // use the current token.
    fx.reset();
    folder(QStringLiteral("Images")).removeRecursively();
    folder(QStringLiteral("tmp")).removeRecursively();
    kvsettings::Settings().remove(QStringLiteral("HTTP"));
}

void TestTransferSharedFile::uncutLinesOfOnePicture_oneUploadAtTheLargestSize_data()
{
    // The crop of the edited line has no coordinate above 0: the picture is
    // not cut and uploads under its plain name, as the never-edited line.
    QTest::addColumn<QRect>("editedCrop");
    QTest::addColumn<bool>("editedFirst");
    QTest::newRow("(-5,-5,-1,-1) after the never-edited line")
        << QRect(QPoint(-5, -5), QPoint(-1, -1)) << false;
    // These are the coordinates of a default QRect, whereas (-5,-5,-1,-1) is a valid rectangle of
    // 5 x 5 pixels. Both orders are tried, as the larger target has to win whether it comes first
    // or second.
    QTest::newRow("(0,0,-1,-1) before the never-edited line") << QRect(QPoint(0, 0), QPoint(-1, -1)) << true;
    QTest::newRow("(-5,-5,-1,-1) before the never-edited line") << QRect(QPoint(-5, -5), QPoint(-1, -1)) << true;
}

void TestTransferSharedFile::uncutLinesOfOnePicture_oneUploadAtTheLargestSize()
{
    QFETCH(QRect, editedCrop);
    QFETCH(bool, editedFirst);

    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash("urlaub", QCryptographicHash::Md5).toHex());
    QImage picture = kvtest::quadrantImage(QSize(4000, 3000));
    // With an sRGB profile and fewer pixels than the 30 x 45 print needs, the preparation has no
    // reason to scale or re-encode.
    picture.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QImageWriter writer(folder(QStringLiteral("Images")).filePath(hash + QStringLiteral(".jpg")), "jpg");
    writer.setQuality(90);
    QVERIFY2(writer.write(picture), qPrintable(writer.errorString()));

    // A 30 x 45 print never edited (its automatic crop counts for nothing)
    // and a 10 x 15 print whose crop was edited.
    const OrderItem large = line(hash, article(QStringLiteral("3045"), 300, 450),
                                 QRect(QPoint(0, 250), QPoint(3999, 2749)), false);
    const OrderItem small = line(hash, article(QStringLiteral("1015"), 100, 150), editedCrop, true);
    CartOrderStruct entry;
    entry.orders = editedFirst ? QList<OrderItem>{small, large} : QList<OrderItem>{large, small};

    const QList<HTTPInputFileElement> list = uploadlist::build({entry}, nullptr, folder(QStringLiteral("Images")));
    // One element although one line is edited and the other is not. Had the crop of the large line
    // counted, its name would carry _0_3999_250_2749 and there would be two.
    QCOMPARE(list.size(), 1);
    QCOMPARE(uploadnames::uploadName(list.first()), hash + QStringLiteral(".jpg"));
    QCOMPARE(list.first().targetSize, QSize(5314, 3543));

    ProcessImageWorker preparation;
    bool prepared = false;
    connect(&preparation, &ProcessImageWorker::ProcessFinished, this, [&prepared] { prepared = true; });
    preparation.execute(list);
    // The upload starts only after the preparation has ended, since until then the files it sends
    // may still be written.
    QVERIFY(QTest::qWaitFor([&prepared] { return prepared; }, 60000));

    HttpPutWorker upload(nullptr, fx.url(), fx.token);
    bool finished = false;
    QStringList errors;
    connect(&upload, &HttpPutWorker::finished, this, [&finished] { finished = true; });
    connect(&upload, &HttpPutWorker::error, this,
            [&errors](QNetworkReply::NetworkError, const QString& text, bool) { errors.append(text); });
    upload.execute(list);
    QVERIFY2(QTest::qWaitFor([&finished] { return finished; }, 30000), qPrintable(errors.join(QLatin1Char('\n'))));

    const QList<UploadLab::Upload> log = fx.uploads->uploads();
    // The log on the server side shows that the picture was sent once, which the length of the
    // list alone would not prove.
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().fileName, hash + QStringLiteral(".jpg"));
    QCOMPARE(log.first().outcome, QStringLiteral("stored"));
    QByteArray stored = fx.uploads->fileData(QString::fromLatin1(kAid), hash + QStringLiteral(".jpg"));
    QBuffer buffer(&stored);
    QImageReader reader(&buffer);
    // The full 4000 x 3000 arrives because it is below the 5314 x 3543 target. Had the small
    // print's 1771 x 1181 been used, the file would have been scaled to 1771 x 1328.
    QCOMPARE(reader.size(), QSize(4000, 3000));
}

KV_TEST_MAIN(TestTransferSharedFile)
#include "tst_transfer_sharedfile.moc"
