#include "UploadTrust.h"

#include "AuthorityFolders.h"
#include "Authorities.h"
#include "TransferConfig.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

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

QByteArray listSeparator()
{
    return QByteArray(1, QDir::listSeparator().toLatin1());
}

// The folder that holds the folders of hashed names made for libcurl;
// removed with the process's other statics at its end, or by the next start
// after a crash.
QString madeFoldersBase()
{
    static AuthorityFolders base;
    return base.path();
}

// A fact of the process's set-up, the same for every picture: said once.
void warnOnce(std::atomic_bool& said, const char* text)
{
    if (!said.exchange(true))
        qWarning() << text;
}

// The threads that read a store. The process's end waits for them: a
// reader writing into the folder that the end removes, or cut off inside
// OpenSSL while OpenSSL cleaned up at the end (where a process has not
// kept OpenSSL to its end, see CryptoLifetime.h), brought the program down
// as it ended. (Plain standard types: the end runs after Qt's own statics
// are gone.)
struct StoreReaders
{
    std::mutex lock;
    std::vector<QThread*> threads;
};

StoreReaders& storeReaders()
{
    // Never destroyed: used at the very end.
    static auto* readers = new StoreReaders;
    return *readers;
}

void awaitStoreReaders()
{
    StoreReaders& readers = storeReaders();
    const std::lock_guard<std::mutex> locked(readers.lock);
    for (QThread* thread : readers.threads)
        thread->wait();
}

// Called before a reader starts and after whatever it uses at the end is
// set up (OpenSSL; the folders' base where `intoFolder`): a handler
// registered later runs earlier at the end, so the wait comes before their
// clean-up. Registered again only when it must also come before the
// folders' base, set up after the last registration.
void awaitAtTheEnd(QThread* reader, bool intoFolder)
{
    // OpenSSL set up now at the latest, so that its clean-up, where the
    // process has one registered, comes after this wait. (No options would
    // return at once, setting up nothing, when nothing was set up before.)
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    enum class Before { Nothing, OpenSsl, OpenSslAndFolders };
    static Before waitComesBefore = Before::Nothing;
    const Before needed = intoFolder ? Before::OpenSslAndFolders : Before::OpenSsl;
    StoreReaders& readers = storeReaders();
    const std::lock_guard<std::mutex> locked(readers.lock);
    readers.threads.push_back(reader);
    if (waitComesBefore < needed) {
        std::atexit(awaitStoreReaders);
        waitComesBefore = needed;
    }
}

// A reader waited for by its trust, which deletes it.
void forget(QThread* reader)
{
    StoreReaders& readers = storeReaders();
    const std::lock_guard<std::mutex> locked(readers.lock);
    readers.threads.erase(std::remove(readers.threads.begin(), readers.threads.end(), reader), readers.threads.end());
}

std::atomic_bool blobRefusedSaid{false};
std::atomic_bool onlyExtrasSaid{false};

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
    QByteArray folders;
    const Authorities::Store system = Authorities::systemStore();
    if (system.byOpenSsl) {
        store.named = true;
        store.file = system.file;
        folders = system.folders;
    } else if (CURL* probe = curl_easy_init()) {
        char* file = nullptr;
        char* folder = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &file) == CURLE_OK && file)
            store.file = file;
        if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK && folder)
            folders = folder;
        curl_easy_cleanup(probe);
    }
    store.fileThere = !store.file.isEmpty() && QFileInfo(QFile::decodeName(store.file)).isFile();
    // OpenSSL finds certificates in a folder by hashed names only: the
    // others add nothing.
    QList<QByteArray> hashed;
    for (const QByteArray& folder : Authorities::foldersOf(folders)) {
        if (Authorities::hasHashedNames(QFile::decodeName(folder)))
            hashed.append(folder);
    }
    store.folder = hashed.join(listSeparator());
    store.folderHashed = !hashed.isEmpty();
    return store;
}

UploadTrust::Plan UploadTrust::planFor(Backend backend, const Store& store, bool extras, bool canRead)
{
    using Read = Plan::Read;
    using Extras = Plan::Extras;
    Plan plan;
    // The halves that count. Where the store is OpenSSL's, both, as OpenSSL
    // reads them. Else libcurl's own: its folder where it has
    // hashed names (its file then holds the same store, as on Debian), else
    // its file.
    const bool file = store.named ? store.fileThere : !store.folderHashed && !store.file.isEmpty();
    const bool folder = store.folderHashed;
    plan.setPaths = store.named || file || folder;
    plan.caInfo = file ? store.file : QByteArray();
    plan.caPath = folder ? store.folder : QByteArray();
    switch (backend) {
    case Backend::OwnOpenSsl:
        if (canRead && (store.named || file)) {
            plan.read = Read::IntoStore;
            plan.readFile = std::exchange(plan.caInfo, QByteArray());
            plan.readFolder = std::exchange(plan.caPath, QByteArray());
            plan.setPaths = true;
            plan.extras = extras ? Extras::InRead : Extras::None;
        } else {
            plan.extras = extras ? Extras::EachConnection : Extras::None;
        }
        break;
    case Backend::OtherOpenSsl:
        // Its blob would take the store file's place.
        if (canRead && file) {
            plan.read = Read::IntoFolder;
            plan.readFile = std::exchange(plan.caInfo, QByteArray());
            plan.extras = extras ? Extras::InRead : Extras::None;
        } else {
            plan.extras = !extras ? Extras::None : file ? Extras::BlobWithFile : Extras::Blob;
        }
        break;
    case Backend::OtherWithPath:
        // One folder, whose every file some of them read.
        plan.caPath = Authorities::foldersOf(plan.caPath).value(0);
        plan.extras = !extras ? Extras::None : file ? Extras::BlobWithFile : Extras::Blob;
        break;
    case Backend::PlatformStore:
    case Backend::None:
        plan.setPaths = false;
        plan.caInfo.clear();
        plan.caPath.clear();
        plan.extras = extras ? Extras::Blob : Extras::None;
        plan.onlyExtras = extras && backend == Backend::PlatformStore;
        break;
    }
    return plan;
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
    const Authorities::Store system = Authorities::systemStore();
    QByteArray key = library.tlsText.toUtf8() + '\n';
    if (system.byOpenSsl)
        key += system.file + '\n' + system.folders;
    key += '\n' + extras;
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
    // The extra authorities parsed once, for every new connection's store
    // or what is read once.
    if (!extraPem.isEmpty()) {
        if (BIO* in = BIO_new_mem_buf(extraPem.constData(), int(extraPem.size()))) {
            while (X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr))
                parsed.append(certificate);
            BIO_free(in);
        }
        ERR_clear_error(); // the end of the text
    }
    const bool extras = !parsed.isEmpty();
    planned = planFor(tls, where, extras);
    unread = planFor(tls, where, extras, false);
    if (planned.read != Plan::Read::Nothing || planned.extras == Plan::Extras::BlobWithFile) {
        loading = reading.future();
        reading.start();
        reader.reset(QThread::create([this] {
            read();
            reading.finish();
        }));
        reader->setObjectName(QStringLiteral("uploadTrustStore"));
        const bool intoFolder = planned.read == Plan::Read::IntoFolder;
        if (intoFolder)
            madeFoldersBase();
        awaitAtTheEnd(reader.get(), intoFolder);
        reader->start();
    } else if (planned.extras == Plan::Extras::Blob) {
        blobBytes = extraPemText;
    }
}

void UploadTrust::read()
{
    switch (planned.read) {
    case Plan::Read::IntoStore:
        readFailed = !readIntoStore();
        break;
    case Plan::Read::IntoFolder:
        readFailed = !readIntoFolder();
        break;
    case Plan::Read::Nothing:
        break;
    }
    const Plan& now = readFailed ? unread : planned;
    if (now.extras == Plan::Extras::BlobWithFile) {
        // A blob takes the store file's place: it holds the file too.
        QFile file(QFile::decodeName(where.file));
        if (file.open(QIODevice::ReadOnly))
            blobBytes = file.readAll() + '\n';
    }
    if (now.extras == Plan::Extras::Blob || now.extras == Plan::Extras::BlobWithFile)
        blobBytes += extraPemText;
}

bool UploadTrust::readIntoStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return false;
    const QByteArray& file = planned.readFile;
    if (!file.isEmpty()) {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
        const int loaded = X509_STORE_load_file(store, file.constData());
#else
        const int loaded = X509_STORE_load_locations(store, file.constData(), nullptr);
#endif
        // A file of OpenSSL's store that cannot be read adds nothing, as
        // for OpenSSL. libcurl's own file it reads itself then,
        // and says what is wrong with it.
        if (loaded != 1 && !where.named) {
            X509_STORE_free(store);
            ERR_clear_error();
            return false;
        }
    }
    // Looked up as a handshake needs them.
    const QByteArray& folders = planned.readFolder;
    if (!folders.isEmpty()) {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
        X509_STORE_load_path(store, folders.constData());
#else
        X509_STORE_load_locations(store, nullptr, folders.constData());
#endif
    }
    for (void* certificate : std::as_const(parsed))
        X509_STORE_add_cert(store, static_cast<X509*>(certificate));
    ERR_clear_error();
    ownStore = store;
    return true;
}

bool UploadTrust::readIntoFolder()
{
    const QString base = madeFoldersBase();
    if (base.isEmpty())
        return false;
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/store-XXXXXX"));
    // The folder goes into a list of folders.
    if (!folder->isValid() || folder->path().contains(QDir::listSeparator()))
        return false;
    QList<X509*> certificates;
    const auto freeCertificates = qScopeGuard([&certificates] {
        for (X509* certificate : std::as_const(certificates))
            X509_free(certificate);
    });
    QFile file(QFile::decodeName(planned.readFile));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        if (BIO* in = BIO_new_mem_buf(text.constData(), int(text.size()))) {
            // Plain certificates and trusted ones ("TRUSTED CERTIFICATE").
            while (X509* certificate = PEM_read_bio_X509_AUX(in, nullptr, nullptr, nullptr))
                certificates.append(certificate);
            BIO_free(in);
        }
        ERR_clear_error();
    }
    // libcurl's own file it reads itself where it holds nothing here, and
    // says what is wrong with it.
    if (certificates.isEmpty() && !where.named)
        return false;
    QList<X509*> all = certificates;
    for (void* certificate : std::as_const(parsed))
        all.append(static_cast<X509*>(certificate));
    QHash<unsigned long, int> taken;
    for (X509* certificate : std::as_const(all)) {
        const unsigned long hash = X509_subject_name_hash(certificate);
        const QString name = QString::asprintf("%08lx.%d", hash, taken[hash]++);
        BIO* out = BIO_new(BIO_s_mem());
        if (!out)
            return false;
        // With what it is trusted for where the file says so.
        const bool trustNoted = i2d_X509_AUX(certificate, nullptr) != i2d_X509(certificate, nullptr);
        const bool written = (trustNoted ? PEM_write_bio_X509_AUX(out, certificate) : PEM_write_bio_X509(out, certificate)) == 1;
        char* bytes = nullptr;
        const long size = BIO_get_mem_data(out, &bytes);
        QFile entry(folder->filePath(name));
        const bool saved = written && size > 0 && entry.open(QIODevice::WriteOnly)
                           && entry.write(bytes, size) == size && entry.flush();
        BIO_free(out);
        if (!saved) {
            ERR_clear_error();
            return false;
        }
    }
    ownFolder = std::move(folder);
    return true;
}

UploadTrust::~UploadTrust()
{
    loading.waitForFinished();
    if (reader) {
        reader->wait();
        forget(reader.get());
    }
    if (ownStore)
        X509_STORE_free(static_cast<X509_STORE*>(ownStore));
    for (void* certificate : std::as_const(parsed))
        X509_free(static_cast<X509*>(certificate));
}

const UploadTrust::Plan& UploadTrust::plan() const
{
    loading.waitForFinished();
    return readFailed ? unread : planned;
}

QByteArray UploadTrust::madeFolder() const
{
    loading.waitForFinished();
    return ownFolder ? QFile::encodeName(ownFolder->path()) : QByteArray();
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
    void* self = const_cast<UploadTrust*>(this);
    const Plan* now = &plan();
    if (now->read == Plan::Read::IntoStore) {
        // Every new connection takes the store read once (with the extra
        // authorities); libcurl reads nothing itself.
        if (!set(options.setContextCallback(&UploadTrust::prepareContext, self))) {
            if (!ok)
                return false;
            now = &unread;
        }
    }
    if (now->setPaths) {
        QByteArray folders = now->caPath;
        if (now->read == Plan::Read::IntoFolder)
            folders = madeFolder() + (folders.isEmpty() ? QByteArray() : listSeparator() + folders);
        const bool folderTaken = set(options.setText(CURLOPT_CAPATH, folders.isEmpty() ? nullptr : folders.constData()));
        // Where the folder was to stand for the file and is not taken,
        // libcurl keeps its file.
        if (!now->caInfo.isEmpty() || folders.isEmpty() || folderTaken)
            set(options.setText(CURLOPT_CAINFO, now->caInfo.isEmpty() ? nullptr : now->caInfo.constData()));
    }
    if (!ok)
        return false;
    QByteArray bytes;
    switch (now->extras) {
    case Plan::Extras::None:
    case Plan::Extras::InRead:
        return ok;
    case Plan::Extras::EachConnection:
        if (set(options.setContextCallback(&UploadTrust::prepareContext, self)))
            return ok;
        if (!ok)
            return false;
        // As a blob then, which takes the store file's place.
        if (!now->caInfo.isEmpty()) {
            QFile file(QFile::decodeName(now->caInfo));
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll() + '\n';
        }
        bytes += extraPemText;
        break;
    case Plan::Extras::Blob:
    case Plan::Extras::BlobWithFile:
        bytes = blobBytes; // made for the plan in force
        break;
    }
    curl_blob blob{const_cast<char*>(bytes.constData()), size_t(bytes.size()), CURL_BLOB_COPY};
    if (!set(options.setBlob(CURLOPT_CAINFO_BLOB, &blob))) {
        if (ok)
            warnOnce(blobRefusedSaid, "Upload: libcurl nimmt die zusaetzliche Zertifizierungsstelle nicht an;"
                                      " ihre Server werden abgelehnt");
        return ok;
    }
    if (now->onlyExtras)
        warnOnce(onlyExtrasSaid, "Upload: mit der zusaetzlichen Zertifizierungsstelle prueft libcurl hier nur gegen diese");
    return ok;
}
