// Writing a whole file or nothing: what fits is written exactly; what does
// not fit on the disk, cannot be written into its folder or cannot take the
// target's place, leaves the old file as it was (or no file) and a German
// message that names the file and the cause; the rights asked for are the
// file's.
//
// The full disk, the read-only folder and the refused commit are real:
// before anything else runs, the process enters a user and mount namespace
// of its own, and the test mounts a tmpfs of 16 KiB, or the folder itself
// without the right to write, over a temporary folder, or the old file over
// itself. Where the system allows no such namespace
// those rows are skipped.

#include "KvTest.h"
#include "TinyDisk.h"

#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

const QString kFullDisk = QStringLiteral("Auf dem Datenträger ist nicht genug Platz.");
const QString kNoRight = QStringLiteral("Der Ordner ist schreibgeschützt oder nicht erreichbar.");
const QString kProtectedFile = QStringLiteral("Die Datei ist schreibgeschützt.");
// The cause of a refused commit is in the system's words.
const QString kNotSaved = QStringLiteral("konnte nicht gespeichert werden");

// Bytes of a pattern that no cut or shifted copy matches.
QByteArray pattern(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i)
        bytes.append(char('a' + (i * 7 + i / 26) % 26));
    return bytes;
}

} // namespace

class TestWholeFile : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writeOrNothing_data();
    void writeOrNothing();
    void permissionsApplied_data();
    void permissionsApplied();

private:
    std::unique_ptr<QTemporaryDir> temporary;
    QString mounted;
};

void TestWholeFile::init()
{
    temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(temporary->isValid());
}

void TestWholeFile::cleanup()
{
    if (!mounted.isEmpty())
        kvtest::unmountTinyDisk(mounted);
    mounted.clear();
    temporary.reset();
}

// disk: "tiny" (a 16 KiB tmpfs), "plain", "read-only" (a folder mounted
// without the right to write), "read-only file" (the old file mounted so
// over itself) or "busy name" (the old file mounted over
// itself). left: the bytes another file leaves free
// on the disk (0: no other file). old: the target's content before (null: no file). size: the bytes
// written. cause: the sentence the message must hold (empty: written).
void TestWholeFile::writeOrNothing_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<int>("left");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("cause");

    const QByteArray none;
    const QByteArray old = QByteArrayLiteral("{\"Items\": [\"alter Stand\"]}");
    QTest::newRow("fits, new file") << "tiny" << 0 << none << 9000 << QString();
    QTest::newRow("fits, replaces the old file") << "tiny" << 0 << old << 9000 << QString();
    QTest::newRow("fits, empty") << "tiny" << 0 << old << 0 << QString();
    // More than the buffer takes: the system writes what fits and says so
    // only by the count.
    QTest::newRow("larger than the free space, new file") << "tiny" << 0 << none << 28000 << kFullDisk;
    QTest::newRow("larger than the free space, old file") << "tiny" << 0 << old << 28000 << kFullDisk;
    // Less than the buffer takes: the bytes reach the disk only when the
    // buffer is emptied before the commit.
    QTest::newRow("larger than the free space, less than a write buffer") << "tiny" << 4096 << old << 10000 << kFullDisk;
    QTest::newRow("read-only folder, old file") << "read-only" << 0 << old << 100 << kNoRight;
    QTest::newRow("read-only folder, new file") << "read-only" << 0 << none << 100 << kNoRight;
    // Every byte written, but the new file cannot take the old one's place:
    // the target's name is a mount point, which the commit's rename may not
    // replace.
    QTest::newRow("commit refused, old file") << "busy name" << 0 << old << 100 << kNotSaved;
    // The folder takes files, the old file may not be replaced: the file is
    // told, not the folder.
    QTest::newRow("read-only file, writable folder") << "read-only file" << 0 << old << 100 << kProtectedFile;
    QTest::newRow("folder made") << "plain" << 0 << none << 100 << QString();
}

void TestWholeFile::writeOrNothing()
{
    QFETCH(QString, disk);
    QFETCH(int, left);
    QFETCH(QByteArray, old);
    QFETCH(int, size);
    QFETCH(QString, cause);

    QString folder = temporary->filePath(QStringLiteral("Daten"));
    QVERIFY(QDir().mkpath(folder));
    if (disk != QLatin1String("plain"))
        KV_NEED_OWN_MOUNTS();
    if (disk == QLatin1String("tiny")) {
        QVERIFY2(kvtest::mountTinyDisk(folder), qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
        mounted = folder;
    }
    if (disk == QLatin1String("plain"))
        folder += QStringLiteral("/neu/tiefer");
    const QString path = QDir(folder).filePath(QStringLiteral("history.db"));
    if (!old.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    if (left > 0)
        QVERIFY(kvtest::fillTinyDisk(folder, QStringLiteral("anderes"), left));
    if (disk == QLatin1String("read-only")) {
        QVERIFY2(kvtest::mountReadOnly(folder), qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
        mounted = folder;
    }
    if (disk == QLatin1String("read-only file")) {
        QVERIFY2(kvtest::mountReadOnly(path), qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
        mounted = path;
    }
    if (disk == QLatin1String("busy name")) {
        QVERIFY2(kvtest::mountOverItself(path), qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
        mounted = path;
    }
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    const QByteArray bytes = pattern(size);
    QString error = QStringLiteral("unchanged");
    const bool written = kvfile::writeWholeFile(path, bytes, &error);

    if (cause.isEmpty()) {
        QVERIFY2(written, qPrintable(error));
        QCOMPARE(error, QStringLiteral("unchanged"));
        QCOMPARE(QFileInfo(path).size(), qint64(size));
        QVERIFY(kvtest::fileBytes(path) == bytes);
        return;
    }
    QVERIFY(!written);
    // The old file as it was, or none; no cut file and no temporary one.
    QCOMPARE(QFileInfo::exists(path), !old.isNull());
    QCOMPARE(kvtest::fileBytes(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    QVERIFY2(error.contains(QStringLiteral("„history.db“")), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(folder)), qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    if (cause != kNoRight)
        QVERIFY2(!error.contains(kNoRight), qPrintable(error));
}

void TestWholeFile::permissionsApplied_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("replaces a file with other rights") << true;
}

void TestWholeFile::permissionsApplied()
{
    QFETCH(bool, existing);
    const QString path = temporary->filePath(QStringLiteral("update.key"));
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("alt") == 3);
        file.close();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther));
    }
    kvfile::WriteOptions options;
    options.permissions = QFile::ReadOwner | QFile::WriteOwner;
    QString error;
    QVERIFY2(kvfile::writeWholeFile(path, "geheim", &error, options), qPrintable(error));
    QCOMPARE(kvtest::fileBytes(path), QByteArray("geheim"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
    QVERIFY(QFileInfo(path).permissions().testFlag(QFile::ReadOwner));
    QVERIFY(QFileInfo(path).permissions().testFlag(QFile::WriteOwner));
}

KV_TEST_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
