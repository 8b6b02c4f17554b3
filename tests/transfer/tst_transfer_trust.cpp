// The trust of the program's two HTTP stacks once the build's extra
// authority file is added at the start (AppStart): Qt's own requests and
// the picture upload (UploadAccessManager) trust the same authorities, the
// system's and the file's. A server certified by the file's authority is
// accepted by both, one certified by an authority that neither trusts is
// refused by both, before any request reaches it.
//
// KV_TRUST_STORE chooses the system's store: unset, the machine's own;
// "folder", a folder of hashed names; "bundle", one file without hashed
// names (as on Fedora and RHEL). Both are named to the program as OpenSSL
// reads them (SSL_CERT_DIR, SSL_CERT_FILE) and hold the authority of a
// third lab, which both stacks must then trust as a system authority.
//
// Beside it, stores of the test's own with OpenSSL's defaults set to them:
// SSL_CERT_FILE and SSL_CERT_DIR each replace only their own half, for both
// stacks alike; and what the upload hands libcurl, decided per TLS library
// (as libcurl names it) and store layout, the store read on a thread of its
// own while Qt's global pool is busy.

#include "TransferTestSupport.h"

#include "AppStart.h"
#include "Authorities.h"
#include "TransferConfig.h"
#include "UploadAccessManager.h"
#include "UploadReply.h"
#include "UploadTrust.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <optional>

namespace {

const QString kPath = QStringLiteral("/kv5/kv5apiV2.php");

int certificatesIn(const QByteArray& pem)
{
    return int(pem.count("-----BEGIN CERTIFICATE-----"));
}

// libcurl's side of the set-up, recorded; the options of refused are
// refused as a backend without them does.
class RecordedOptions : public UploadTlsOptions
{
public:
    QList<CURLoption> refused;
    QList<CURLoption> taken;
    QHash<int, QByteArray> texts; // "-": cleared
    QByteArray blob;
    bool callback = false;

    CURLcode answer(CURLoption option)
    {
        if (refused.contains(option))
            return CURLE_NOT_BUILT_IN;
        taken.append(option);
        return CURLE_OK;
    }
    CURLcode setNumber(CURLoption option, long) override { return answer(option); }
    CURLcode setText(CURLoption option, const char* value) override
    {
        const CURLcode code = answer(option);
        if (code == CURLE_OK)
            texts.insert(option, value ? QByteArray(value) : QByteArray("-"));
        return code;
    }
    CURLcode setBlob(CURLoption option, curl_blob* value) override
    {
        const CURLcode code = answer(option);
        if (code == CURLE_OK)
            blob = QByteArray(static_cast<const char*>(value->data), qsizetype(value->len));
        return code;
    }
    CURLcode setContextCallback(curl_ssl_ctx_callback, void*) override
    {
        const CURLcode code = answer(CURLOPT_SSL_CTX_FUNCTION);
        callback = code == CURLE_OK;
        return code;
    }
};

// The upload's warning that its blob replaces the platform's store, counted
// over the whole process.
const char kOnlyExtrasWarning[] = "prueft libcurl hier nur gegen diese";
std::atomic<int> onlyExtrasWarnings{0};
QtMessageHandler passOn = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String(kOnlyExtrasWarning)))
        ++onlyExtrasWarnings;
    if (passOn)
        passOn(type, context, message);
}

// A plan in words, the store's file and folder by their role.
QString describe(const UploadTrust::Plan& plan, const UploadTrust::Store& store)
{
    const auto name = [&store](const QByteArray& value) -> QString {
        if (value.isEmpty())
            return QStringLiteral("-");
        if (value == store.file)
            return QStringLiteral("file");
        if (value == store.folder)
            return QStringLiteral("folder");
        if (value == Authorities::foldersOf(store.folder).value(0))
            return QStringLiteral("first folder");
        return QString::fromLocal8Bit(value);
    };
    QStringList parts;
    switch (plan.read) {
    case UploadTrust::Plan::Read::Nothing:
        parts << QStringLiteral("reads nothing");
        break;
    case UploadTrust::Plan::Read::IntoStore:
        parts << QStringLiteral("store of %1 and %2").arg(name(plan.readFile), name(plan.readFolder));
        break;
    case UploadTrust::Plan::Read::IntoFolder:
        parts << QStringLiteral("folder of %1").arg(name(plan.readFile));
        break;
    }
    parts << (plan.setPaths ? QStringLiteral("CAINFO %1, CAPATH %2").arg(name(plan.caInfo), name(plan.caPath))
                            : QStringLiteral("paths untouched"));
    switch (plan.extras) {
    case UploadTrust::Plan::Extras::None:
        parts << QStringLiteral("no extras");
        break;
    case UploadTrust::Plan::Extras::EachConnection:
        parts << QStringLiteral("extras each connection");
        break;
    case UploadTrust::Plan::Extras::InRead:
        parts << QStringLiteral("extras in what is read");
        break;
    case UploadTrust::Plan::Extras::Blob:
        parts << QStringLiteral("blob of extras");
        break;
    case UploadTrust::Plan::Extras::BlobWithFile:
        parts << QStringLiteral("blob of file and extras");
        break;
    }
    if (plan.onlyExtras)
        parts << QStringLiteral("platform store replaced");
    return parts.join(QStringLiteral("; "));
}

} // namespace

class TestTransferTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void extraAuthority_keepsTheSystemAuthorities();
    void upload_handsLibcurlOnlyTheExtraAuthority();
    void bothStacks_data();
    void bothStacks();
    void environment_bothStacksTrustTheSame_data();
    void environment_bothStacksTrustTheSame();
    void backendOf_data();
    void backendOf();
    void plan_data();
    void plan();
    void anotherOpenSsl_bundleStore_isReadOnceBesideTheSendingThread();
    void storeRead_whileQtsPoolIsBusy();
    void setUp_perBackend_data();
    void setUp_perBackend();
    void platformWarning_oncePerProcess();

private:
    // An environment variable as it was, put back.
    struct Variable
    {
        const char* name;
        bool set;
        QByteArray value;

        explicit Variable(const char* name)
            : name(name)
            , set(qEnvironmentVariableIsSet(name))
            , value(qgetenv(name))
        {
        }
        void restore() const
        {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    };

    // Whether the stack reached lab (true) or refused its certificate before
    // any request reached it (false); configuration: the request's own.
    std::optional<bool> reaches(QNetworkAccessManager& manager, TestLab& lab,
                                const QSslConfiguration* configuration = nullptr);

    // Certified by the authority of the build's extra file.
    TestLab trusted;
    // Certified by an authority that nobody trusts.
    TestLab stranger;
    // Certified by an authority of the system's store (a store of the test's
    // own only).
    TestLab system;
    // Certified by the authorities of the stores of the test's own: in
    // OpenSSL's default file and folder, and in the file and folder the
    // environment names.
    TestLab defaultFile;
    TestLab defaultFolder;
    TestLab namedFile;
    TestLab namedFolder;
    // In the folders of those stores as a ".pem" without a hashed name.
    TestLab loose;
    QTemporaryDir store;
    QTemporaryDir stores;
    QString layout;
    QList<Variable> environment{Variable("SSL_CERT_FILE"), Variable("SSL_CERT_DIR")};
};

void TestTransferTrust::initTestCase()
{
    passOn = qInstallMessageHandler(countWarnings);
    // Neither lab is made trusted by the test: only the program's start
    // names the first one's authority, as the build's extra file.
    QVERIFY2(trusted.start(), qPrintable(trusted.errorString()));
    QVERIFY2(stranger.start(), qPrintable(stranger.errorString()));
    system.setAuthorityName(QStringLiteral("KalvoraV5 Test System Root CA"));
    QVERIFY2(system.start(), qPrintable(system.errorString()));
    defaultFile.setAuthorityName(QStringLiteral("KalvoraV5 Test Default File CA"));
    defaultFolder.setAuthorityName(QStringLiteral("KalvoraV5 Test Default Folder CA"));
    namedFile.setAuthorityName(QStringLiteral("KalvoraV5 Test Named File CA"));
    namedFolder.setAuthorityName(QStringLiteral("KalvoraV5 Test Named Folder CA"));
    loose.setAuthorityName(QStringLiteral("KalvoraV5 Test Loose CA"));
    for (TestLab* lab :
         {&trusted, &stranger, &system, &defaultFile, &defaultFolder, &namedFile, &namedFolder, &loose}) {
        if (!lab->isListening())
            QVERIFY2(lab->start(), qPrintable(lab->errorString()));
        lab->setReply(kPath, LabReply::text("vertraut"));
    }

    // The stores of the test's own, in both layouts: "hashed", whose folders
    // keep the authorities under hashed names (as on Debian), and "bundle",
    // whose folders hold them in files of other names only (as on Fedora),
    // where OpenSSL finds nothing.
    QVERIFY(stores.isValid());
    for (const QString& each : {QStringLiteral("hashed"), QStringLiteral("bundle")}) {
        const QDir dir(stores.filePath(each));
        QVERIFY(QDir().mkpath(dir.path()));
        QVERIFY(kvtest::writeBundle(dir.filePath(QStringLiteral("default.pem")), {defaultFile.caCertificate()}));
        QVERIFY(kvtest::writeBundle(dir.filePath(QStringLiteral("named.pem")), {namedFile.caCertificate()}));
        for (const auto& [folder, lab] : {std::pair<QString, TestLab*>(QStringLiteral("default-certs"), &defaultFolder),
                                          std::pair<QString, TestLab*>(QStringLiteral("named-certs"), &namedFolder)}) {
            const QString path = dir.filePath(folder);
            if (each == QLatin1String("hashed")) {
                QVERIFY(kvtest::writeHashedFolder(path, {lab->caCertificate()}));
                // Put there by hand, without running the system's tool
                // that makes the hashed names.
                QVERIFY(kvtest::writeBundle(QDir(path).filePath(QStringLiteral("local-ca.pem")),
                                            {loose.caCertificate()}));
            } else {
                QVERIFY(QDir().mkpath(path));
                QVERIFY(kvtest::writeBundle(QDir(path).filePath(QStringLiteral("ca-bundle.crt")), {lab->caCertificate()}));
                QVERIFY(kvtest::writeBundle(QDir(path).filePath(QStringLiteral("authority.pem")), {lab->caCertificate()}));
            }
        }
    }

    layout = qEnvironmentVariable("KV_TRUST_STORE");
    if (!layout.isEmpty()) {
        QVERIFY(store.isValid());
        const QSslCertificate authority = system.caCertificate();
        const QString folder = store.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(folder));
        if (layout == QLatin1String("folder")) {
            QVERIFY(kvtest::writeHashedFolder(folder, {authority}));
            qputenv("SSL_CERT_DIR", QFile::encodeName(folder));
            qputenv("SSL_CERT_FILE", QFile::encodeName(store.filePath(QStringLiteral("none.pem"))));
        } else {
            QCOMPARE(layout, QStringLiteral("bundle"));
            // The folder beside the bundle has no hashed names.
            QVERIFY(kvtest::writeBundle(store.filePath(QStringLiteral("ca-bundle.crt")), {authority}));
            QVERIFY(kvtest::writeBundle(QDir(folder).filePath(QStringLiteral("ca-bundle.crt")), {authority}));
            qputenv("SSL_CERT_FILE", QFile::encodeName(store.filePath(QStringLiteral("ca-bundle.crt"))));
            qputenv("SSL_CERT_DIR", QFile::encodeName(folder));
        }
        environment = {Variable("SSL_CERT_FILE"), Variable("SSL_CERT_DIR")};
    }
    AppStart::addExtraCaCertificates(trusted.caFile());
    QCOMPARE(Authorities::extraPem(), trusted.caCertificate().toPem());
}

void TestTransferTrust::cleanupTestCase()
{
    qInstallMessageHandler(passOn);
}

std::optional<bool> TestTransferTrust::reaches(QNetworkAccessManager& manager, TestLab& lab,
                                               const QSslConfiguration* configuration)
{
    lab.clearRequests();
    auto* body = new QBuffer;
    body->setData(transfertest::content(7, 4096));
    body->open(QIODevice::ReadOnly);
    QNetworkRequest request(QUrl(lab.url(kPath)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    if (configuration)
        request.setSslConfiguration(*configuration);
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    body->setParent(reply.get());
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(20000))
        return std::nullopt;
    if (reply->error() == QNetworkReply::NoError && reply->readAll() == "vertraut" && lab.requestCount() == 1)
        return true;
    if (reply->error() == QNetworkReply::SslHandshakeFailedError && lab.requestCount() == 0)
        return false;
    qWarning() << "unexpected end:" << reply->error() << reply->errorString() << lab.requestCount();
    return std::nullopt;
}

void TestTransferTrust::extraAuthority_keepsTheSystemAuthorities()
{
    // As every requester of the program does before its first request.
    Authorities::await();
    const QList<QSslCertificate> system = Authorities::readSystemStore();
    if (system.isEmpty())
        QSKIP("this machine has no system authorities");
    const QList<QSslCertificate> configured = QSslConfiguration::defaultConfiguration().caCertificates();
    // Naming authorities switches Qt's own loading of the system's off:
    // they must be in the list, beside the extra one.
    const QSet<QSslCertificate> listed(configured.begin(), configured.end());
    for (const QSslCertificate& certificate : system)
        QVERIFY2(listed.contains(certificate), qPrintable(certificate.subjectDisplayName()));
    QVERIFY(listed.contains(trusted.caCertificate()));
    QVERIFY(!listed.contains(stranger.caCertificate()));
    // Added once, however often the start runs.
    AppStart::addExtraCaCertificates(trusted.caFile());
    Authorities::await();
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), configured.size());
    QCOMPARE(Authorities::extraPem(), trusted.caCertificate().toPem());
}

void TestTransferTrust::upload_handsLibcurlOnlyTheExtraAuthority()
{
    // libcurl keeps its own store; of the list Qt's stack needs, it gets the
    // extra authority alone.
    const std::shared_ptr<const UploadTrust> trust = UploadTrust::current();
    QCOMPARE(trust->extraCount(), 1);
    const UploadTrust::Store& where = trust->store();
    if (layout == QLatin1String("folder"))
        QVERIFY(where.folderHashed);
    if (layout == QLatin1String("bundle")) {
        QVERIFY(!where.folderHashed);
        QCOMPARE(where.file, qgetenv("SSL_CERT_FILE"));
    }
    RecordedOptions options;
    QVERIFY(trust->apply(options));
    if (trust->backend() == UploadTrust::Backend::OwnOpenSsl) {
        QVERIFY(options.callback);
        QVERIFY(!options.taken.contains(CURLOPT_CAINFO_BLOB));
    } else if (options.taken.contains(CURLOPT_CAINFO_BLOB)) {
        QVERIFY(options.blob.contains(trusted.caCertificate().toPem()));
    }
}

void TestTransferTrust::bothStacks_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("authority");
    QTest::newRow("Qt's stack, extra authority") << false << QStringLiteral("extra");
    QTest::newRow("upload, extra authority") << true << QStringLiteral("extra");
    QTest::newRow("Qt's stack, unknown authority") << false << QStringLiteral("unknown");
    QTest::newRow("upload, unknown authority") << true << QStringLiteral("unknown");
    // A system authority needs a system store of the test's own: those rows
    // run where the test is started with one (tst_transfer_trust_folder,
    // tst_transfer_trust_bundle).
    if (!layout.isEmpty()) {
        QTest::newRow("Qt's stack, system authority") << false << QStringLiteral("system");
        QTest::newRow("upload, system authority") << true << QStringLiteral("system");
    }
}

void TestTransferTrust::bothStacks()
{
    QFETCH(bool, upload);
    QFETCH(QString, authority);
    TestLab& lab = authority == QLatin1String("extra") ? trusted
                   : authority == QLatin1String("system") ? system
                                                           : stranger;
    const bool accepted = authority != QLatin1String("unknown");
    lab.clearRequests();

    Authorities::await(); // as every requester of the program does
    std::unique_ptr<QNetworkAccessManager> manager(upload ? new UploadAccessManager : new QNetworkAccessManager);
    auto* body = new QBuffer;
    body->setData(transfertest::content(7, 64 * 1024));
    body->open(QIODevice::ReadOnly);
    QNetworkRequest request(QUrl(lab.url(kPath)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    QNetworkReply* reply = manager->post(request, body);
    body->setParent(reply);
    QCOMPARE(qobject_cast<UploadReply*>(reply) != nullptr, upload);
    QSignalSpy sslErrors(reply, &QNetworkReply::sslErrors);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));

    if (accepted) {
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        QCOMPARE(reply->readAll(), QByteArray("vertraut"));
        QCOMPARE(sslErrors.size(), 0);
        QCOMPARE(lab.requestsForPath(kPath).size(), 1);
    } else {
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(sslErrors.size(), 1);
        QVERIFY(!sslErrors.first().first().value<QList<QSslError>>().isEmpty());
        QCOMPARE(lab.requestCount(), 0);
    }
}

void TestTransferTrust::environment_bothStacksTrustTheSame_data()
{
    // OpenSSL's default file and folder are the test's own store of the
    // layout; the environment names the other file and folder of it. Each
    // variable replaces only its own half, as OpenSSL reads them; a folder
    // counts by hashed names only ("loose", a ".pem" beside them, never).
    // Without either, where Qt's stack reads OpenSSL's folders, both stacks
    // take OpenSSL's default store the same way; elsewhere each takes the
    // platform's store its own way, which trusts none of the test's
    // authorities. "extra": the build's extra authority, "unknown": none.
    QTest::addColumn<QString>("storeLayout");
    // "": unset; "named": the layout's file or folder; "empty": set but
    // empty; "missing:named": a list of a missing folder and the layout's.
    QTest::addColumn<QString>("fileVariable");
    QTest::addColumn<QString>("folderVariable");
    QTest::addColumn<QString>("tlsText"); // "": the libcurl in the process
    QTest::addColumn<QStringList>("accepted");
    const QString libre = QStringLiteral("LibreSSL/3.3.6");
    const QString named = QStringLiteral("named");
    const QString extra = QStringLiteral("extra");
    const QString file = QStringLiteral("default file");
    const QString folder = QStringLiteral("default folder");
    const QString namedFileLab = QStringLiteral("named file");
    const QString namedFolderLab = QStringLiteral("named folder");
    const bool byDefault = Authorities::openSslStoreByDefault();
    const QStringList hashedNeither = byDefault ? QStringList{extra, file, folder} : QStringList{extra};
    const QStringList bundleNeither = byDefault ? QStringList{extra, file} : QStringList{extra};
    for (const QString& tls : {QString(), libre}) {
        const QString on = tls.isEmpty() ? QString() : QStringLiteral(", ") + tls;
        const char* hashed = "hashed";
        const char* bundle = "bundle";
        QTest::addRow("hashed, neither%s", qPrintable(on)) << hashed << QString() << QString() << tls << hashedNeither;
        QTest::addRow("hashed, SSL_CERT_FILE alone%s", qPrintable(on))
            << hashed << named << QString() << tls << QStringList{extra, folder, namedFileLab};
        QTest::addRow("hashed, SSL_CERT_DIR alone%s", qPrintable(on))
            << hashed << QString() << named << tls << QStringList{extra, file, namedFolderLab};
        QTest::addRow("hashed, both%s", qPrintable(on))
            << hashed << named << named << tls << QStringList{extra, namedFileLab, namedFolderLab};
        QTest::addRow("bundle, neither%s", qPrintable(on)) << bundle << QString() << QString() << tls << bundleNeither;
        QTest::addRow("bundle, SSL_CERT_FILE alone%s", qPrintable(on))
            << bundle << named << QString() << tls << QStringList{extra, namedFileLab};
        QTest::addRow("bundle, SSL_CERT_DIR alone%s", qPrintable(on))
            << bundle << QString() << named << tls << QStringList{extra, file};
        QTest::addRow("bundle, both%s", qPrintable(on))
            << bundle << named << named << tls << QStringList{extra, namedFileLab};
    }
    // A list of folders, as in PATH; a variable set but empty names nothing.
    QTest::newRow("hashed, SSL_CERT_DIR a list of two folders")
        << QStringLiteral("hashed") << QString() << QStringLiteral("missing:named") << QString()
        << QStringList{extra, file, namedFolderLab};
    QTest::newRow("hashed, SSL_CERT_FILE empty")
        << QStringLiteral("hashed") << QStringLiteral("empty") << QString() << QString() << QStringList{extra, folder};
}

void TestTransferTrust::environment_bothStacksTrustTheSame()
{
    QFETCH(QString, storeLayout);
    QFETCH(QString, fileVariable);
    QFETCH(QString, folderVariable);
    QFETCH(QString, tlsText);
    QFETCH(QStringList, accepted);
    const QDir dir(stores.filePath(storeLayout));
    const auto restore = qScopeGuard([this] {
        for (const Variable& variable : std::as_const(environment))
            variable.restore();
        Authorities::resetDefaultStore();
        UploadLibrary::reset();
    });
    Authorities::setDefaultStore(QFile::encodeName(dir.filePath(QStringLiteral("default.pem"))),
                                 QFile::encodeName(dir.filePath(QStringLiteral("default-certs"))));
    const auto name = [&dir](const QString& variable, const QString& ownName) -> QByteArray {
        QStringList paths;
        for (const QString& part : variable.split(QLatin1Char(':'))) {
            if (part == QLatin1String("named"))
                paths << dir.filePath(ownName);
            else if (part == QLatin1String("missing"))
                paths << dir.filePath(QStringLiteral("missing"));
        }
        return QFile::encodeName(paths.join(QDir::listSeparator()));
    };
    if (fileVariable.isEmpty())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", name(fileVariable, QStringLiteral("named.pem")));
    if (folderVariable.isEmpty())
        qunsetenv("SSL_CERT_DIR");
    else
        qputenv("SSL_CERT_DIR", name(folderVariable, QStringLiteral("named-certs")));
    if (!tlsText.isEmpty()) {
        UploadLibrary library = UploadLibrary::current();
        library.tlsText = tlsText;
        UploadLibrary::setCurrent(library);
    }

    // Qt's stack with the list the program installs for it: the system's
    // store as read now, and the extra authority.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(Authorities::readSystemStore()
                                    + QSslCertificate::fromData(Authorities::extraPem(), QSsl::Pem));
    QNetworkAccessManager qt;
    UploadAccessManager upload;
    const QList<std::pair<QString, TestLab*>> labs{
        {QStringLiteral("extra"), &trusted},           {QStringLiteral("unknown"), &stranger},
        {QStringLiteral("default file"), &defaultFile}, {QStringLiteral("default folder"), &defaultFolder},
        {QStringLiteral("named file"), &namedFile},     {QStringLiteral("named folder"), &namedFolder},
        {QStringLiteral("loose"), &loose}};
    QStringList byQt;
    QStringList byUpload;
    for (const auto& [key, lab] : labs) {
        const std::optional<bool> qtReached = reaches(qt, *lab, &configuration);
        QVERIFY2(qtReached.has_value(), qPrintable(key));
        if (*qtReached)
            byQt << key;
        const std::optional<bool> uploadReached = reaches(upload, *lab);
        QVERIFY2(uploadReached.has_value(), qPrintable(key));
        if (*uploadReached)
            byUpload << key;
    }
    byQt.sort();
    byUpload.sort();
    accepted.sort();
    QCOMPARE(byQt, accepted);
    QCOMPARE(byUpload, accepted);
}

void TestTransferTrust::backendOf_data()
{
    QTest::addColumn<QString>("tlsText");
    QTest::addColumn<int>("backend");
    using Backend = UploadTrust::Backend;
    // The libcurl of this build runs on the OpenSSL the program links.
    QTest::newRow("the program's OpenSSL") << UploadLibrary::current().tlsText << int(Backend::OwnOpenSsl);
    QTest::newRow("another OpenSSL") << QStringLiteral("OpenSSL/1.1.1w") << int(Backend::OtherOpenSsl);
    QTest::newRow("LibreSSL") << QStringLiteral("LibreSSL/3.3.6") << int(Backend::OtherOpenSsl);
    QTest::newRow("LibreSSL beside Secure Transport")
        << QStringLiteral("(SecureTransport) LibreSSL/3.3.6") << int(Backend::OtherOpenSsl);
    QTest::newRow("BoringSSL") << QStringLiteral("BoringSSL") << int(Backend::OtherOpenSsl);
    QTest::newRow("GnuTLS") << QStringLiteral("GnuTLS/3.7.9") << int(Backend::OtherWithPath);
    QTest::newRow("wolfSSL") << QStringLiteral("wolfSSL/5.5.4") << int(Backend::OtherWithPath);
    QTest::newRow("mbedTLS") << QStringLiteral("mbedTLS/3.4.0") << int(Backend::OtherWithPath);
    QTest::newRow("Secure Transport") << QStringLiteral("SecureTransport") << int(Backend::PlatformStore);
    QTest::newRow("Schannel beside OpenSSL") << QStringLiteral("(OpenSSL/3.0.19) Schannel") << int(Backend::PlatformStore);
    QTest::newRow("rustls") << QStringLiteral("rustls-ffi/0.10.0/rustls/0.21.0") << int(Backend::PlatformStore);
    QTest::newRow("no TLS") << QString() << int(Backend::None);
}

void TestTransferTrust::backendOf()
{
    QFETCH(QString, tlsText);
    QFETCH(int, backend);
    QCOMPARE(int(UploadTrust::backendOf(tlsText)), backend);
}

void TestTransferTrust::plan_data()
{
    QTest::addColumn<QString>("tlsText");
    QTest::addColumn<QString>("storeLayout");
    QTest::addColumn<bool>("extras");
    QTest::addColumn<bool>("canRead");
    QTest::addColumn<QString>("expected");
    const QString own = UploadLibrary::current().tlsText;
    const QString libre = QStringLiteral("LibreSSL/3.3.6");
    const QString gnu = QStringLiteral("GnuTLS/3.7.9");
    const QString apple = QStringLiteral("SecureTransport");
    // Store layouts: libcurl's own ("debian": a file and a folder of hashed
    // names holding the same; "bundle only": a file, its folder without
    // hashed names or none); the environment's ("named ...").
    const auto row = [](const char* name, const QString& tls, const char* store, bool extras, bool canRead,
                        const char* expected) {
        QTest::newRow(name) << tls << QString::fromLatin1(store) << extras << canRead << QString::fromLatin1(expected);
    };
    row("own OpenSSL, debian", own, "debian", true, true, "reads nothing; CAINFO -, CAPATH folder; extras each connection");
    row("own OpenSSL, bundle only", own, "bundle only", true, true,
        "store of file and -; CAINFO -, CAPATH -; extras in what is read");
    row("own OpenSSL, bundle only, no extras", own, "bundle only", false, true,
        "store of file and -; CAINFO -, CAPATH -; no extras");
    row("own OpenSSL, bundle only, unread", own, "bundle only", true, false,
        "reads nothing; CAINFO file, CAPATH -; extras each connection");
    row("own OpenSSL, named file and folder", own, "named file and folder", true, true,
        "store of file and folder; CAINFO -, CAPATH -; extras in what is read");
    row("own OpenSSL, named file and folder, unread", own, "named file and folder", true, false,
        "reads nothing; CAINFO file, CAPATH folder; extras each connection");
    row("own OpenSSL, named folder, file missing", own, "named folder only", true, true,
        "store of - and folder; CAINFO -, CAPATH -; extras in what is read");
    row("own OpenSSL, named store with nothing in it", own, "named nothing", true, true,
        "store of - and -; CAINFO -, CAPATH -; extras in what is read");
    row("LibreSSL, debian", libre, "debian", true, true, "reads nothing; CAINFO -, CAPATH folder; blob of extras");
    row("LibreSSL, bundle only", libre, "bundle only", true, true,
        "folder of file; CAINFO -, CAPATH -; extras in what is read");
    row("LibreSSL beside Secure Transport, bundle only", QStringLiteral("(SecureTransport) LibreSSL/3.3.6"),
        "bundle only", true, true, "folder of file; CAINFO -, CAPATH -; extras in what is read");
    row("LibreSSL, bundle only, no extras", libre, "bundle only", false, true,
        "folder of file; CAINFO -, CAPATH -; no extras");
    row("LibreSSL, bundle only, unread", libre, "bundle only", true, false,
        "reads nothing; CAINFO file, CAPATH -; blob of file and extras");
    row("LibreSSL, named file and folder", libre, "named file and folder", true, true,
        "folder of file; CAINFO -, CAPATH folder; extras in what is read");
    row("LibreSSL, named folder, file missing", libre, "named folder only", true, true,
        "reads nothing; CAINFO -, CAPATH folder; blob of extras");
    row("LibreSSL, named store with nothing in it", libre, "named nothing", true, true,
        "reads nothing; CAINFO -, CAPATH -; blob of extras");
    row("GnuTLS, debian", gnu, "debian", true, true, "reads nothing; CAINFO -, CAPATH folder; blob of extras");
    row("GnuTLS, bundle only", gnu, "bundle only", true, true,
        "reads nothing; CAINFO file, CAPATH -; blob of file and extras");
    row("GnuTLS, named file and two folders", gnu, "named file and two folders", true, true,
        "reads nothing; CAINFO file, CAPATH first folder; blob of file and extras");
    row("Secure Transport, debian", apple, "debian", true, true,
        "reads nothing; paths untouched; blob of extras; platform store replaced");
    row("Secure Transport, named file and folder", apple, "named file and folder", true, true,
        "reads nothing; paths untouched; blob of extras; platform store replaced");
    row("Schannel, bundle only, no extras", QStringLiteral("Schannel"), "bundle only", false, true,
        "reads nothing; paths untouched; no extras");
}

void TestTransferTrust::plan()
{
    QFETCH(QString, tlsText);
    QFETCH(QString, storeLayout);
    QFETCH(bool, extras);
    QFETCH(bool, canRead);
    QFETCH(QString, expected);
    UploadTrust::Store where;
    if (storeLayout == QLatin1String("debian")) {
        where.file = "/etc/ssl/certs/ca-certificates.crt";
        where.fileThere = true;
        where.folder = "/etc/ssl/certs";
        where.folderHashed = true;
    } else if (storeLayout == QLatin1String("bundle only")) {
        where.file = "/etc/pki/tls/certs/ca-bundle.crt";
        where.fileThere = true;
    } else {
        where.named = true;
        where.file = "/srv/store/ca.pem";
        where.fileThere = storeLayout != QLatin1String("named folder only")
                          && storeLayout != QLatin1String("named nothing");
        if (storeLayout == QLatin1String("named file and two folders"))
            where.folder = "/srv/store/certs:/srv/more/certs";
        else if (storeLayout != QLatin1String("named nothing"))
            where.folder = "/srv/store/certs";
        where.folderHashed = !where.folder.isEmpty();
    }
    const UploadTrust::Plan plan = UploadTrust::planFor(UploadTrust::backendOf(tlsText), where, extras, canRead);
    QCOMPARE(describe(plan, where), expected);
}

void TestTransferTrust::anotherOpenSsl_bundleStore_isReadOnceBesideTheSendingThread()
{
    // LibreSSL's blob takes the store file's place: libcurl must get neither
    // the file nor a blob of it to parse at a connection, but a folder of
    // hashed names, made once, with the store's and the extra authorities.
    const QString bundle = stores.filePath(QStringLiteral("bundle/default.pem"));
    UploadTrust::Store where;
    where.file = QFile::encodeName(bundle);
    where.fileThere = true;
    const UploadTrust trust(UploadTrust::backendOf(QStringLiteral("LibreSSL/3.3.6")), where,
                            trusted.caCertificate().toPem());
    RecordedOptions options;
    QVERIFY(trust.apply(options));
    QVERIFY(!options.taken.contains(CURLOPT_CAINFO_BLOB));
    QVERIFY(!options.callback);
    QCOMPARE(options.texts.value(CURLOPT_CAINFO), QByteArray("-"));
    const QByteArray folder = options.texts.value(CURLOPT_CAPATH);
    QVERIFY(!folder.isEmpty() && folder != "-");
    for (const QSslCertificate& authority : {defaultFile.caCertificate(), trusted.caCertificate()}) {
        const QString path = QDir(QFile::decodeName(folder)).filePath(kvtest::hashedName(authority));
        QCOMPARE(QSslCertificate::fromPath(path), QList<QSslCertificate>{authority});
    }
}

void TestTransferTrust::storeRead_whileQtsPoolIsBusy()
{
    // Qt's own work runs on its global pool, and the GUI thread waits for
    // some of it: the store is read on a thread of its own, also while
    // every thread of that pool is taken.
    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    QSemaphore taken;
    QSemaphore held;
    for (int i = 0; i < threads; ++i)
        global->start([&taken, &held] {
            taken.release();
            held.acquire();
        });
    const auto release = qScopeGuard([global, &held, threads] {
        held.release(threads);
        global->waitForDone();
    });
    QVERIFY(taken.tryAcquire(threads, 10000));

    const QString bundle = stores.filePath(QStringLiteral("bundle/default.pem"));
    UploadTrust::Store where;
    where.file = QFile::encodeName(bundle);
    where.fileThere = true;
    const UploadTrust trust(UploadTrust::backendOf(QStringLiteral("LibreSSL/3.3.6")), where,
                            trusted.caCertificate().toPem());
    QVERIFY(trust.loaded().isValid());
    QTRY_VERIFY_WITH_TIMEOUT(trust.ready(), 10000);
    QCOMPARE(trust.plan().read, UploadTrust::Plan::Read::IntoFolder);
    const QString made = QFile::decodeName(trust.madeFolder());
    QVERIFY(!made.isEmpty());
    for (const QSslCertificate& authority : {defaultFile.caCertificate(), trusted.caCertificate()})
        QCOMPARE(QSslCertificate::fromPath(QDir(made).filePath(kvtest::hashedName(authority))),
                 QList<QSslCertificate>{authority});
}

void TestTransferTrust::setUp_perBackend_data()
{
    // What a backend lacks is refused as libcurl refuses it there
    // (CURLE_NOT_BUILT_IN); the set-up goes on with the backend's defaults.
    QTest::addColumn<QString>("tlsText");
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("caPath");
    QTest::addColumn<bool>("extraHanded");
    QTest::newRow("Schannel") << QStringLiteral("Schannel") << QList<int>{CURLOPT_CAPATH} << true << false << true;
    QTest::newRow("Secure Transport")
        << QStringLiteral("SecureTransport") << QList<int>{CURLOPT_CAPATH, CURLOPT_SSL_CTX_FUNCTION} << true << false
        << true;
    QTest::newRow("Secure Transport refuses everything")
        << QStringLiteral("SecureTransport")
        << QList<int>{CURLOPT_CAPATH, CURLOPT_CAINFO, CURLOPT_CAINFO_BLOB, CURLOPT_SSL_CTX_FUNCTION} << true << false
        << false;
    QTest::newRow("another OpenSSL than the program's")
        << QStringLiteral("(SecureTransport) LibreSSL/2.8.3") << QList<int>{} << true << true << true;
    QTest::newRow("GnuTLS without a CA path")
        << QStringLiteral("GnuTLS/3.7.9") << QList<int>{CURLOPT_CAPATH, CURLOPT_CAINFO} << true << false << true;
    QTest::newRow("no verification") << QStringLiteral("Schannel") << QList<int>{CURLOPT_SSL_VERIFYPEER} << false
                                     << false << false;
}

void TestTransferTrust::setUp_perBackend()
{
    QFETCH(QString, tlsText);
    QFETCH(QList<int>, refused);
    QFETCH(bool, succeeds);
    QFETCH(bool, caPath);
    QFETCH(bool, extraHanded);
    UploadTrust::Store where;
    where.folder = "/etc/ssl/certs";
    where.folderHashed = true;
    const UploadTrust trust(UploadTrust::backendOf(tlsText), where, trusted.caCertificate().toPem());
    QVERIFY(trust.backend() != UploadTrust::Backend::OwnOpenSsl);
    RecordedOptions options;
    for (const int option : refused)
        options.refused.append(CURLoption(option));
    QCOMPARE(trust.apply(options), succeeds);
    if (!succeeds)
        return;
    QVERIFY(options.taken.contains(CURLOPT_SSL_VERIFYPEER));
    QVERIFY(options.taken.contains(CURLOPT_SSL_VERIFYHOST));
    // A backend without a CA path is never asked for one.
    QCOMPARE(options.taken.contains(CURLOPT_CAPATH), caPath);
    if (!UploadTrust::takesCaPath(trust.backend()))
        QVERIFY(!options.taken.contains(CURLOPT_CAINFO));
    QCOMPARE(!options.blob.isEmpty(), extraHanded);
    if (extraHanded)
        QCOMPARE(certificatesIn(options.blob), 1);

    // The same backend named for the libcurl in the process: the upload's
    // set-up succeeds and the extra authority's server is reached.
    if (!extraHanded || !refused.isEmpty())
        return;
    UploadLibrary library = UploadLibrary::current();
    library.tlsText = tlsText;
    UploadLibrary::setCurrent(library);
    const auto reset = qScopeGuard([] { UploadLibrary::reset(); });
    UploadAccessManager manager;
    QCOMPARE(reaches(manager, trusted), std::optional<bool>(true));
}

void TestTransferTrust::platformWarning_oncePerProcess()
{
    // On Secure Transport the extra authority replaces the platform's store:
    // a fact of the process's set-up, said once however many pictures of
    // however many orders go out (each order with its own upload manager).
    UploadLibrary library = UploadLibrary::current();
    library.tlsText = QStringLiteral("SecureTransport");
    UploadLibrary::setCurrent(library);
    const auto reset = qScopeGuard([] { UploadLibrary::reset(); });
    for (int order = 0; order < 2; ++order) {
        UploadAccessManager manager;
        for (int picture = 0; picture < 3; ++picture)
            QCOMPARE(reaches(manager, trusted), std::optional<bool>(true));
    }
    QCOMPARE(onlyExtrasWarnings.load(), 1);
}

KV_TEST_MAIN(TestTransferTrust)
#include "tst_transfer_trust.moc"
