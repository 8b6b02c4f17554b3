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

#include "OrderWidget.h"
#include "PictureHash.h"
#include "PrintTestSupport.h"

#include <QDir>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Runs before main, while the process has a single thread (a condition of
// entering a user namespace).
bool enterOwnMountNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
        || !writeProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
        return false;
    // Mounts made here stay here.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

const bool ownMounts = enterOwnMountNamespace();

bool mountTinyDisk(const QString& path)
{
    return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
}

void unmount(const QString& path)
{
    ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}
#else
const bool ownMounts = false;
bool mountTinyDisk(const QString&)
{
    return false;
}
void unmount(const QString&) {}
#endif

QString dataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A picture of noise: its file and its thumbnail are far larger than the
// tiny disk.
bool writeNoisePicture(const QString& path)
{
    QImage image(800, 600, QImage::Format_RGB32);
    QRandomGenerator random(4711);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QImageWriter writer(path, "jpg");
    writer.setQuality(90);
    return writer.write(image);
}

} // namespace

class TestPrintFullDisk : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir pictures;
    FakePreis preis;
    QMap<QString, QVariant> debugMap;
    QString mounted;

private slots:
    void initTestCase()
    {
        if (!ownMounts)
            QSKIP("no user and mount namespace of its own: no tiny disk can be mounted");
        QVERIFY(pictures.isValid());
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152);
    }

    void cleanup()
    {
        if (!mounted.isEmpty())
            unmount(mounted);
        mounted.clear();
        QDir(dataPath()).removeRecursively();
    }

    void fullDisk_pictureNotTakenAndDiskNamed_data()
    {
        QTest::addColumn<QString>("folder");
        // The whole data folder full: the thumbnail cannot be written either.
        QTest::newRow("data folder") << QString();
        // Only the working copies' folder full: the thumbnail is made.
        QTest::newRow("Images") << QStringLiteral("Images");
    }

    void fullDisk_pictureNotTakenAndDiskNamed()
    {
        QFETCH(QString, folder);
        const QString picture = pictures.filePath(QStringLiteral("urlaub_%1.jpg").arg(QTest::currentDataTag()));
        QVERIFY(writeNoisePicture(picture));
        QVERIFY(QFileInfo(picture).size() > 64 * 1024);

        mounted = QDir(dataPath()).filePath(folder);
        QVERIFY(QDir().mkpath(mounted));
        QVERIFY2(mountTinyDisk(mounted), strerror(errno));

        auto page = std::make_unique<OrderWidget>();
        page->initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), &debugMap);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({makeLine(preis.articles, preis.articles.at(0), picture)});
        page->CancelThumbThread();

        QCOMPARE(page->getItemCount(), 0);
        QCOMPARE(answerer.count(), 1);
        const QString text = answerer.last().text;
        QVERIFY2(text.contains(QLatin1String("ist voll")), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(picture)), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("beschädigt")), qPrintable(text));
        // No working copy and no half-written file remains.
        const QString images = QDir(dataPath()).filePath(QStringLiteral("Images"));
        QCOMPARE(QDir(images).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
};

KV_TEST_MAIN(TestPrintFullDisk)
#include "tst_printorder_fulldisk.moc"
