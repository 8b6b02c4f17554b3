#include "UploadTrust.h"

#include "Authorities.h"
#include "TransferConfig.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

bool refusedAsMissing(CURLcode code)
{
    return code == CURLE_NOT_BUILT_IN || code == CURLE_UNKNOWN_OPTION;
}

// "OpenSSL 3.0.19 27 Jan 2026" -> "OpenSSL/3.0.19": the OpenSSL this
// program runs with, named as libcurl names its backend.
QString ownOpenSsl()
{
    const QStringList words = QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)).split(QLatin1Char(' '));
    return words.size() >= 2 ? words.at(0) + QLatin1Char('/') + words.at(1) : QString();
}

} // namespace

UploadTrust::Backend UploadTrust::backendOf(const QString& tlsText)
{
    // In a build with several backends, the ones not in use stand in
    // parentheses: "(SecureTransport) LibreSSL/3.3.6".
    QString inUse;
    for (const QString& word : tlsText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!word.startsWith(QLatin1Char('('))) {
            inUse = word;
            break;
        }
    }
    if (inUse.isEmpty())
        return Backend::None;
    const QString name = inUse.section(QLatin1Char('/'), 0, 0);
    for (const char* family : {"OpenSSL", "LibreSSL", "BoringSSL", "quictls", "AWS-LC"}) {
        if (name.compare(QLatin1String(family), Qt::CaseInsensitive) == 0)
            return inUse == ownOpenSsl() ? Backend::OwnOpenSsl : Backend::OtherOpenSsl;
    }
    for (const char* withPath : {"GnuTLS", "wolfSSL", "mbedTLS"}) {
        if (name.compare(QLatin1String(withPath), Qt::CaseInsensitive) == 0)
            return Backend::OtherWithPath;
    }
    return Backend::PlatformStore; // Schannel, SecureTransport, BearSSL, rustls ...
}

UploadTrust::Store UploadTrust::systemStore()
{
    Store store;
    if (CURL* probe = curl_easy_init()) {
        char* file = nullptr;
        char* folder = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &file) == CURLE_OK && file)
            store.file = file;
        if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK && folder)
            store.folder = folder;
        curl_easy_cleanup(probe);
    }
    const QByteArray file = Authorities::environmentFile();
    const QByteArray folder = Authorities::environmentFolder();
    if (!file.isEmpty())
        store.file = file;
    if (!folder.isEmpty())
        store.folder = folder;
    store.folderHashed = !store.folder.isEmpty() && Authorities::hasHashedNames(QString::fromLocal8Bit(store.folder));
    return store;
}

std::shared_ptr<const UploadTrust> UploadTrust::current()
{
    // Kept while nothing it was made of changes: the libcurl, the
    // environment's store and the extra authorities.
    // Never destroyed: its certificates would be freed after OpenSSL's own
    // clean-up at the process's end.
    static QMutex lock;
    static auto* madeFor = new QByteArray;
    static auto* made = new std::shared_ptr<const UploadTrust>;
    const UploadLibrary library = UploadLibrary::current();
    const QByteArray extras = Authorities::extraPem();
    const QByteArray key = library.tlsText.toUtf8() + '\n' + Authorities::environmentFile() + '\n'
                           + Authorities::environmentFolder() + '\n' + extras;
    QMutexLocker locked(&lock);
    if (!*made || key != *madeFor) {
        *made = std::make_shared<UploadTrust>(backendOf(library.tlsText), systemStore(), extras);
        *madeFor = key;
    }
    return *made;
}

UploadTrust::UploadTrust(Backend backend, const Store& store, const QByteArray& extraPem)
    : tls(backend)
    , where(store)
    , extraPemText(extraPem)
{
    const bool storeFile = tls == Backend::OwnOpenSsl && !where.folderHashed && !where.file.isEmpty();
    if (extraPem.isEmpty()) {
        if (storeFile)
            loading = QtConcurrent::run([this] { loadStore(); });
        return;
    }
    // The extra authorities parsed once, for every new connection's store.
    if (BIO* in = BIO_new_mem_buf(extraPem.constData(), int(extraPem.size()))) {
        while (X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr))
            parsed.append(certificate);
        BIO_free(in);
        ERR_clear_error(); // the end of the text
    }
    extraCerts = int(parsed.size());
    // A blob takes the store file's place: where the store is that file, the
    // blob holds it too.
    const bool viaFolder = takesCaPath(tls) && where.folderHashed;
    if (tls != Backend::PlatformStore && !viaFolder && !where.file.isEmpty()) {
        QFile file(QString::fromLocal8Bit(where.file));
        if (file.open(QIODevice::ReadOnly))
            blobBytes = file.readAll() + '\n';
    }
    blobBytes += extraPem;
    if (storeFile)
        loading = QtConcurrent::run([this] { loadStore(); });
}

void UploadTrust::loadStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return;
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    const int loaded = X509_STORE_load_file(store, where.file.constData());
#else
    const int loaded = X509_STORE_load_locations(store, where.file.constData(), nullptr);
#endif
    if (loaded != 1) {
        // libcurl reads the file itself then, and says what is wrong with it.
        X509_STORE_free(store);
        ERR_clear_error();
        return;
    }
    for (void* certificate : std::as_const(parsed))
        X509_STORE_add_cert(store, static_cast<X509*>(certificate));
    ERR_clear_error();
    ownStore = store;
}

UploadTrust::~UploadTrust()
{
    loading.waitForFinished();
    if (ownStore)
        X509_STORE_free(static_cast<X509_STORE*>(ownStore));
    for (void* certificate : std::as_const(parsed))
        X509_free(static_cast<X509*>(certificate));
}

CURLcode UploadTrust::prepareContext(CURL*, void* context, void* self)
{
    const auto* trust = static_cast<const UploadTrust*>(self);
    auto* ssl = static_cast<SSL_CTX*>(context);
    if (trust->ownStore) {
        // The store read once, the extra authorities in it.
        SSL_CTX_set1_cert_store(ssl, static_cast<X509_STORE*>(trust->ownStore));
        return CURLE_OK;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(ssl);
    if (!store)
        return CURLE_SSL_CERTPROBLEM;
    for (void* certificate : std::as_const(trust->parsed))
        X509_STORE_add_cert(store, static_cast<X509*>(certificate)); // one there already is no failure
    ERR_clear_error();
    return CURLE_OK;
}

bool UploadTrust::apply(UploadTlsOptions& options) const
{
    // The server's certificate and name are verified, always.
    if (options.setNumber(CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK
        || options.setNumber(CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK)
        return false;
    bool ok = true;
    // Set, refused as not built in (the backend's default stays), or failed.
    auto set = [&ok](CURLcode code) {
        if (code != CURLE_OK && !refusedAsMissing(code))
            ok = false;
        return code == CURLE_OK;
    };
    loading.waitForFinished();
    if (ownStore) {
        // Every new connection takes the store read once (with the extra
        // authorities); libcurl reads nothing itself.
        if (set(options.setContextCallback(&UploadTrust::prepareContext, const_cast<UploadTrust*>(this)))) {
            set(options.setText(CURLOPT_CAINFO, nullptr));
            set(options.setText(CURLOPT_CAPATH, nullptr));
            return ok;
        }
        if (!ok)
            return false;
    }
    if (takesCaPath(tls)) {
        if (where.folderHashed) {
            // Looked up as a handshake needs them; the same store's file is
            // not parsed for every connection.
            if (set(options.setText(CURLOPT_CAPATH, where.folder.constData())))
                set(options.setText(CURLOPT_CAINFO, nullptr));
        } else if (!where.file.isEmpty()) {
            // Read once per multi handle and kept by libcurl.
            set(options.setText(CURLOPT_CAINFO, where.file.constData()));
            set(options.setText(CURLOPT_CAPATH, nullptr));
        }
    }
    if (extraPemText.isEmpty() || !ok)
        return ok;
    if (tls == Backend::OwnOpenSsl && !parsed.isEmpty()) {
        if (set(options.setContextCallback(&UploadTrust::prepareContext, const_cast<UploadTrust*>(this))))
            return ok;
        if (!ok)
            return false;
    }
    curl_blob blob{const_cast<char*>(blobBytes.constData()), size_t(blobBytes.size()), CURL_BLOB_COPY};
    if (!set(options.setBlob(CURLOPT_CAINFO_BLOB, &blob))) {
        if (ok)
            qWarning() << "Upload: libcurl nimmt die zusaetzliche Zertifizierungsstelle nicht an;"
                          " ihre Server werden abgelehnt";
        return ok;
    }
    if (tls == Backend::PlatformStore)
        qWarning() << "Upload: mit der zusaetzlichen Zertifizierungsstelle prueft libcurl hier nur gegen diese";
    return ok;
}
