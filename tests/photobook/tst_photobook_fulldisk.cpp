// Taking pictures into the photo book when the data folder's disk is full:
// no page is added, and the customer is told that the disk is full, with
// the same message as on the print-order page.
//
// The full disk is real: a tmpfs of a few kilobytes mounted over the data
// folder (or its "Images") in a user and mount namespace of the test
// process's own (see TinyDisk.h). Where the system allows no such
// namespace the test is skipped.
#include "KvTest.h"
#include "ModalAnswerer.h"
#include "TinyDisk.h"

#include "BookTestSupport.h"

#include <QTemporaryDir>

using namespace booktest;

class TestPhotoBookFullDisk : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private:
    QTemporaryDir pictures;
    PreisInterface* preis = nullptr;

private slots:
    void initTestCase()
    {
        KV_NEED_OWN_MOUNTS();
        QVERIFY(pictures.isValid());
        preis = standInPrices();
        QVERIFY2(preis, "the price plugin stand-in does not load");
    }

    void fullDisk_noPageAndDiskNamed_data()
    {
        kvtest::addFullDiskRows();
    }

    void fullDisk_noPageAndDiskNamed()
    {
        QFETCH(QString, folder);
        const QString picture = pictures.filePath(QStringLiteral("seite_%1.jpg").arg(QTest::currentDataTag()));
        QVERIFY(kvtest::writeNoisePicture(picture));
        kvtest::TinyDataDisk disk(folder);
        QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));

        auto page = makePage(preis);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({pageLine(preis, QStringLiteral("FBS2121"), picture)});
        page->CancelThumbThread();

        QCOMPARE(page->getItemCount(), 0);
        QCOMPARE(tabs(page.get())->count(), 0);
        QVERIFY(!cartButton(page.get())->isEnabled());
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Bilder nicht übernommen"));
        QCOMPARE(kvtest::fullDiskMessageFault(answerer.last().text, picture), QString());
        // No working copy and no half-written file remains.
        QCOMPARE(kvtest::filesInImages(), QStringList());
    }
};

KV_TEST_MAIN(TestPhotoBookFullDisk)
#include "tst_photobook_fulldisk.moc"
