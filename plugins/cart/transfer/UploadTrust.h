// Inside the upload's own HTTP requests: the authorities libcurl verifies
// the servers against. Only UploadAccessManager.cpp, UploadReply.cpp and the
// tests include this header.
//
// libcurl takes the system's store and gets only the program's extra
// authorities (Authorities::extraPem()) beside it. Where the store is
// OpenSSL's (Authorities::Store::byOpenSsl: the environment names it with
// SSL_CERT_FILE or SSL_CERT_DIR, or on Linux and the other Unix systems
// but Apple's), it is that store as OpenSSL reads it: its file and its
// folders both, as Qt's stack reads it too (Authorities::systemStore());
// else libcurl's own default one. What can be set depends on the TLS
// library libcurl runs on (planFor()):
// - the OpenSSL this program is linked with: where only a folder of hashed
//   names counts (looked up as a handshake needs them), that folder, and
//   the extra authorities added to the store of every new connection
//   (CURLOPT_SSL_CTX_FUNCTION); where a store file counts, or the store is
//   OpenSSL's, the store is read once per process on a thread of its own
//   with the extra authorities in it, and every new connection takes it;
// - another OpenSSL (LibreSSL, as on macOS; BoringSSL ...), whose blob
//   would take the store file's place: the store's folders, and, where a
//   store file counts, that file read once per process on a thread of its
//   own into a folder of hashed names with the extra authorities, put first
//   in the folder list (below the temporary folder, AuthorityFolders); else
//   the extra authorities alone as a blob;
// - GnuTLS, wolfSSL, mbedTLS: the store's file or folder; the extra
//   authorities as a blob, which holds the store file too (some of them let
//   the blob take the file's place);
// - Secure Transport, Schannel and the rest: the system's store of the
//   platform as libcurl takes it; the extra authorities as a blob where the
//   backend takes one (it then replaces the platform's store: a warning
//   says so, once per process).
// No store file is parsed on the sending thread: its event loop goes on
// while the store is read, and the first request waits for it (ready()). An option
// the backend refuses as not built in is left: the set-up goes on with what
// the backend does by default.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <memory>

#include <curl/curl.h>

class QTemporaryDir;
class QThread;

// How the set-up reaches libcurl: the easy handle, or a stand-in.
class UploadTlsOptions
{
public:
    virtual ~UploadTlsOptions() = default;
    virtual CURLcode setNumber(CURLoption option, long value) = 0;
    virtual CURLcode setText(CURLoption option, const char* value) = 0;
    virtual CURLcode setBlob(CURLoption option, curl_blob* value) = 0;
    virtual CURLcode setContextCallback(curl_ssl_ctx_callback callback, void* data) = 0;
};

// The options of one easy handle.
class UploadEasyOptions : public UploadTlsOptions
{
public:
    explicit UploadEasyOptions(CURL* easy)
        : easy(easy)
    {
    }
    CURLcode setNumber(CURLoption option, long value) override { return curl_easy_setopt(easy, option, value); }
    CURLcode setText(CURLoption option, const char* value) override { return curl_easy_setopt(easy, option, value); }
    CURLcode setBlob(CURLoption option, curl_blob* value) override { return curl_easy_setopt(easy, option, value); }
    CURLcode setContextCallback(curl_ssl_ctx_callback callback, void* data) override
    {
        const CURLcode set = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, callback);
        return set == CURLE_OK ? curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, data) : set;
    }

private:
    CURL* easy;
};

class UploadTrust
{
public:
    // The TLS library libcurl runs on.
    enum class Backend { OwnOpenSsl, OtherOpenSsl, OtherWithPath, PlatformStore, None };
    static Backend backendOf(const QString& tlsText);
    static bool takesCaPath(Backend backend) { return backend != Backend::PlatformStore && backend != Backend::None; }

    // The store libcurl verifies against: where the system's store is
    // OpenSSL's (named: Authorities::Store::byOpenSsl), that store as
    // OpenSSL reads it; else libcurl's own CA file and folder.
    struct Store
    {
        QByteArray file;
        QByteArray folder; // one folder or several, separated as in PATH
        bool fileThere = false;    // the file exists
        bool folderHashed = false; // a folder has hashed names
        bool named = false;
    };
    static Store systemStore();

    // What the set-up hands libcurl for a backend, a store and whether there
    // are extra authorities.
    struct Plan
    {
        // Read once per process beside the sending thread, with the extra
        // authorities: into one store of the own OpenSSL that every new
        // connection takes (readFile, and readFolder looked up), or into a
        // folder of hashed names (readFile) put first in CURLOPT_CAPATH.
        enum class Read { Nothing, IntoStore, IntoFolder };
        Read read = Read::Nothing;
        QByteArray readFile;
        QByteArray readFolder;
        // CURLOPT_CAINFO and CURLOPT_CAPATH where setPaths (an empty value
        // clears the option); else libcurl's defaults stay.
        bool setPaths = false;
        QByteArray caInfo;
        QByteArray caPath;
        // How the extra authorities reach libcurl: added to each new
        // connection's store, in what is read once, or as a blob (of them
        // alone, or after the store file).
        enum class Extras { None, EachConnection, InRead, Blob, BlobWithFile };
        Extras extras = Extras::None;
        // The blob replaces the platform's store.
        bool onlyExtras = false;
    };
    // canRead false: the plan where nothing is read beforehand (the reading
    // failed, or the backend took no callback after all).
    static Plan planFor(Backend backend, const Store& store, bool extras, bool canRead = true);

    // The trust for the libcurl in the process (UploadLibrary) and the
    // program's extra authorities, with the store as it is now.
    static std::shared_ptr<const UploadTrust> current();
    UploadTrust(Backend backend, const Store& store, const QByteArray& extraPem);
    ~UploadTrust();
    UploadTrust(const UploadTrust&) = delete;
    UploadTrust& operator=(const UploadTrust&) = delete;

    // Whether the store is there to be handed over; loaded() ends when it is.
    bool ready() const { return !loading.isValid() || loading.isFinished(); }
    QFuture<void> loaded() const { return loading; }

    // Sets the verification and the authorities; false only when the
    // verification itself cannot be set. Waits for the store when it is
    // not ready.
    bool apply(UploadTlsOptions& options) const;

    // The extra authorities parsed (added to each new connection's store,
    // to the store or folder read once, or in the blob).
    int extraCount() const { return int(parsed.size()); }
    Backend backend() const { return tls; }
    const Store& store() const { return where; }
    // The plan as it stands once the store is read.
    const Plan& plan() const;
    // The folder of hashed names made for the plan (empty when none).
    QByteArray madeFolder() const;

private:
    static CURLcode prepareContext(CURL* easy, void* context, void* self);
    void read();
    bool readIntoStore();
    bool readIntoFolder();

    Backend tls;
    Store where;
    QByteArray extraPemText;
    Plan planned;
    Plan unread;
    bool readFailed = false;
    QByteArray blobBytes; // the extra authorities (after the store file where it takes its place)
    QList<void*> parsed; // X509* of the own OpenSSL
    void* ownStore = nullptr; // X509_STORE* read once, with the extras
    std::unique_ptr<QTemporaryDir> ownFolder; // hashed names, read once, with the extras
    // The store is read on a thread of its own, not on Qt's global pool,
    // whose work the GUI thread waits for.
    std::unique_ptr<QThread> reader;
    QPromise<void> reading;
    mutable QFuture<void> loading;
};
