// The folder of hashed names that the picture upload makes for a libcurl on
// another OpenSSL whose store is one file: made below the temporary folder
// with a lock beside it, gone at the end of the process, and, when a process
// ended without removing it (killed, as in a crash), removed by the next
// start; never a folder that another running process still uses, nor
// anything of another name, a link or a folder of an earlier run of a
// name alike.
//
// The processes that make the folders are this test executable started
// again ("--make-trust-folder"): each makes its folder through the upload's
// trust, says where, and waits until it is killed or its input closes.
//
// A process that ends while the store is still being read ("--end-while-
// reading") waits for the read and ends cleanly: the reader is not cut off
// inside OpenSSL's clean-up.

#include "TransferTestSupport.h"

#include "AuthorityFolders.h"
#include "UploadTrust.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

const char kChildMode[] = "--make-trust-folder";

// The child: the upload's trust on LibreSSL over a bundle store reads the
// store into a folder of hashed names below the temporary folder.
int makeTrustFolder(const QString& bundle)
{
    UploadTrust::Store where;
    where.file = QFile::encodeName(bundle);
    where.fileThere = true;
    const UploadTrust trust(UploadTrust::backendOf(QStringLiteral("LibreSSL/3.3.6")), where, QByteArray());
    const QByteArray folder = trust.madeFolder();
    std::fprintf(stdout, "%s\n", folder.constData());
    std::fflush(stdout);
    // Until the test kills this process (or lets it end).
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    return folder.isEmpty() ? 1 : 0;
}

const char kEndMode[] = "--end-while-reading";

// The child: starts reading the store named by SSL_CERT_FILE through the
// process's own trust, left to the process's end as the program leaves it,
// and ends at once, saying whether the read was still under way.
int endWhileReading()
{
    const std::shared_ptr<const UploadTrust> trust = UploadTrust::current();
    std::fprintf(stdout, "%s\n", trust->ready() ? "ready" : "reading");
    std::fflush(stdout);
    return 0;
}

// A process that has made its folder in tempDir; the folder, or empty.
QString startMaker(QProcess& process, const QString& tempDir, const QString& bundle)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempDir);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildMode), bundle});
    if (!process.waitForStarted(30000))
        return QString();
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return QString();
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

void kill(QProcess& process)
{
    process.kill();
    process.waitForFinished(30000);
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

class TestTransferTrustFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void ownFolder_lockedWhileInUse_goneWithTheProcess();
    void leftovers_removedAtTheNextStart_onlyOurs();
    void processEnd_whileTheStoreIsRead_endsCleanly();

private:
    TestLab lab;
    QTemporaryDir store;
    QString bundle;
};

void TestTransferTrustFolders::initTestCase()
{
    QVERIFY2(lab.start(), qPrintable(lab.errorString()));
    QVERIFY(store.isValid());
    bundle = store.filePath(QStringLiteral("ca-bundle.crt"));
    QVERIFY(kvtest::writeBundle(bundle, {lab.caCertificate()}));
}

void TestTransferTrustFolders::ownFolder_lockedWhileInUse_goneWithTheProcess()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QString base;
    {
        AuthorityFolders own(temp.path());
        base = own.path();
        QVERIFY(!base.isEmpty());
        const QFileInfo folder(base);
        QCOMPARE(folder.absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
        QVERIFY(AuthorityFolders::isOwnName(folder.fileName()));
        QVERIFY(folder.isDir());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(QFileInfo::exists(base + QStringLiteral(".lock")));
        QVERIFY(transfertest::writeFile(QDir(base).filePath(QStringLiteral("5ad8a5d6.0")), lab.caCertificate().toPem()));
        // In use by this process: the start of another leaves it.
        QCOMPARE(AuthorityFolders::removeLeftovers(temp.path()), 0);
        QVERIFY(QFileInfo::exists(QDir(base).filePath(QStringLiteral("5ad8a5d6.0"))));
    }
    QVERIFY(!exists(base));
    QVERIFY(!exists(base + QStringLiteral(".lock")));
}

void TestTransferTrustFolders::leftovers_removedAtTheNextStart_onlyOurs()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());

    // A run of the upload that is killed with its folder made, and one that
    // still runs.
    QProcess killed;
    const QString leftover = startMaker(killed, temp.path(), bundle);
    QVERIFY2(!leftover.isEmpty(), killed.readAllStandardError().constData());
    QProcess running;
    const QString inUse = startMaker(running, temp.path(), bundle);
    QVERIFY2(!inUse.isEmpty(), running.readAllStandardError().constData());
    const auto endRunning = qScopeGuard([&running] { kill(running); });
    // The folders are the upload's, below the temporary folder, with the
    // store's authority in them.
    for (const QString& made : {leftover, inUse}) {
        const QString base = QFileInfo(made).absolutePath();
        QCOMPARE(QFileInfo(base).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
        QVERIFY2(AuthorityFolders::isOwnName(QFileInfo(base).fileName()), qPrintable(base));
        QCOMPARE(QSslCertificate::fromPath(QDir(made).filePath(kvtest::hashedName(lab.caCertificate()))),
                 QList<QSslCertificate>{lab.caCertificate()});
    }
    kill(killed);
    const QString leftoverBase = QFileInfo(leftover).absolutePath();
    QVERIFY(exists(leftover));

    // A folder of an earlier run that kept no lock.
    const QString earlier = dir.filePath(QStringLiteral("kalvora-authorities-Ab12Cd"));
    QVERIFY(dir.mkpath(QStringLiteral("kalvora-authorities-Ab12Cd/store-x")));
    QVERIFY(transfertest::writeFile(earlier + QStringLiteral("/store-x/5ad8a5d6.0"), "PEM"));
    // What is not ours: other names, a plain file, and a link of our name
    // to a folder elsewhere, whose content stays.
    const QStringList others{QStringLiteral("kalvora-authorities-Ab12C"), QStringLiteral("kalvora-authorities-Ab12Cd7"),
                             QStringLiteral("xkalvora-authorities-Ab12Cd"), QStringLiteral("kalvora-authorities-Ab_2Cd"),
                             QStringLiteral("Kalvora-Authorities-Ab12Cd")};
    for (const QString& name : others) {
        QVERIFY(dir.mkpath(name));
        QVERIFY(transfertest::writeFile(dir.filePath(name + QStringLiteral("/keep")), "keep"));
    }
    QVERIFY(transfertest::writeFile(dir.filePath(QStringLiteral("kalvora-authorities-Qq12Cd")), "a file"));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QVERIFY(transfertest::writeFile(elsewhere.filePath(QStringLiteral("keep")), "keep"));
    QVERIFY(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("kalvora-authorities-Zz12Cd"))));

    // The next start.
    QCOMPARE(AuthorityFolders::removeLeftovers(temp.path()), 2);
    QVERIFY(!exists(leftoverBase));
    QVERIFY(!exists(leftoverBase + QStringLiteral(".lock")));
    QVERIFY(!exists(earlier));
    QVERIFY2(exists(inUse), "a folder in use by a running process was removed");
    QVERIFY(QFileInfo(inUse).isDir());
    for (const QString& name : others)
        QVERIFY2(QFileInfo::exists(dir.filePath(name + QStringLiteral("/keep"))), qPrintable(name));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("kalvora-authorities-Qq12Cd"))).isFile());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("kalvora-authorities-Zz12Cd"))).isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("keep"))));

    // Ended as it should, the running one removes its own folder.
    running.closeWriteChannel();
    QVERIFY(running.waitForFinished(30000));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
    QCOMPARE(running.exitCode(), 0);
    QVERIFY(!exists(QFileInfo(inUse).absolutePath()));
    QVERIFY(!exists(QFileInfo(inUse).absolutePath() + QStringLiteral(".lock")));
    QCOMPARE(AuthorityFolders::removeLeftovers(temp.path()), 0);
}

void TestTransferTrustFolders::processEnd_whileTheStoreIsRead_endsCleanly()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // A store long enough to read that the process ends before it is read.
    QByteArray many;
    const QByteArray pem = lab.caCertificate().toPem();
    for (int i = 0; i < 2000; ++i)
        many += pem;
    const QString big = temp.filePath(QStringLiteral("big.pem"));
    QVERIFY(transfertest::writeFile(big, many));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    environment.insert(QStringLiteral("SSL_CERT_FILE"), big);
    environment.insert(QStringLiteral("SSL_CERT_DIR"), temp.filePath(QStringLiteral("none")));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kEndMode)});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray said = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(said.startsWith("reading"), said.constData()); // else the row shows nothing
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, errors.constData());
}

int main(int argc, char** argv)
{
    kvtest::keepCryptoToTheEnd();
    if (argc == 3 && qstrcmp(argv[1], kChildMode) == 0) {
        QCoreApplication app(argc, argv);
        return makeTrustFolder(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 2 && qstrcmp(argv[1], kEndMode) == 0) {
        QCoreApplication app(argc, argv);
        return endWhileReading();
    }
    kvtest::isolateEnvironment();
    QApplication app(argc, argv);
    kvtest::nameApplication();
    TestTransferTrustFolders test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transfer_trustfolders.moc"
