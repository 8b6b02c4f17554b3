// Taking pictures into the print order when the data folder's disk is
// full: the pictures are not taken, and the message names the full disk,
// not the pictures.
//
// The full disk is real: before anything else runs, the process enters a
// user and mount namespace of its own, and the test mounts a tmpfs of a
// few kilobytes over the data folder (or its "Images"). Nothing of it is
// seen outside this process. Where the system allows no such namespace the
// test is skipped.

#include "KvTest.h"
#include "ModalAnswerer.h"
#include "TinyDisk.h"

#include "OrderWidget.h"
#include "PictureHash.h"
#include "PrintTestSupport.h"

#include <QTemporaryDir>

class TestPrintFullDisk : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private:
    QTemporaryDir pictures;
    FakePreis preis;
    QMap<QString, QVariant> debugMap;

private slots:
    void initTestCase()
    {
        KV_NEED_OWN_MOUNTS();
        QVERIFY(pictures.isValid());
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152);
    }

    void fullDisk_pictureNotTakenAndDiskNamed_data()
    {
        kvtest::addFullDiskRows();
    }

    void fullDisk_pictureNotTakenAndDiskNamed()
    {
        QFETCH(QString, folder);
        const QString picture = pictures.filePath(QStringLiteral("urlaub_%1.jpg").arg(QTest::currentDataTag()));
        QVERIFY(kvtest::writeNoisePicture(picture));
        kvtest::TinyDataDisk disk(folder);
        QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));

        auto page = std::make_unique<OrderWidget>();
        page->initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), &debugMap);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({makeLine(preis.articles, preis.articles.at(0), picture)});
        page->CancelThumbThread();

        QCOMPARE(page->getItemCount(), 0);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(kvtest::fullDiskMessageFault(answerer.last().text, picture), QString());
        // No working copy and no half-written file remains.
        QCOMPARE(kvtest::filesInImages(), QStringList());
    }
};

KV_TEST_MAIN(TestPrintFullDisk)
#include "tst_printorder_fulldisk.moc"
