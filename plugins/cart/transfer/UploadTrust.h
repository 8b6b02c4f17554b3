// Inside the upload's own HTTP requests: the authorities libcurl verifies
// the servers against. Only UploadAccessManager.cpp, UploadReply.cpp and the
// tests include this header.
//
// libcurl keeps its own default store and gets only the program's extra
// authorities (Authorities::extraPem()). What can be set depends on the TLS
// library libcurl runs on:
// - the OpenSSL this program is linked with: the store's folder of hashed
//   names (looked up as a handshake needs them), and the extra authorities
//   added to the store of every new connection (CURLOPT_SSL_CTX_FUNCTION);
//   where the store is one file, it is read once per process on a thread
//   of its own (never by the sending thread, whose event loop goes on
//   meanwhile: the first request waits for it, see ready()) with the extra
//   authorities in it, and every new connection takes that store;
// - another OpenSSL, GnuTLS, wolfSSL, mbedTLS: the store as above; the
//   extra authorities as a blob, which takes the store file's place (so the
//   blob then holds the file too);
// - Secure Transport, Schannel and the rest: the system's store of the
//   platform as libcurl takes it; the extra authorities as a blob where the
//   backend takes one (it then replaces the platform's store: a warning
//   says so).
// An option the backend refuses as not built in is left: the set-up goes
// on with what the backend does by default.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <memory>

#include <curl/curl.h>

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

    // The store libcurl takes by default: its CA file and folder, each
    // replaced by the one the environment names (SSL_CERT_FILE,
    // SSL_CERT_DIR), as OpenSSL and curl read them. folderHashed: the folder
    // has hashed names.
    struct Store
    {
        QByteArray file;
        QByteArray folder;
        bool folderHashed = false;
    };
    static Store systemStore();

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

    // What apply() hands libcurl besides its store: the extra authorities,
    // one by one (added to each new connection's store, or in the blob).
    int extraCount() const { return extraCerts; }
    const QByteArray& blob() const { return blobBytes; }
    Backend backend() const { return tls; }
    const Store& store() const { return where; }

private:
    static CURLcode prepareContext(CURL* easy, void* context, void* self);
    void loadStore();

    Backend tls;
    Store where;
    QByteArray extraPemText;
    QByteArray blobBytes; // the extra authorities (and the store file where it takes its place)
    int extraCerts = 0;
    QList<void*> parsed; // X509* of the own OpenSSL
    void* ownStore = nullptr; // X509_STORE* read from the store file, with the extras
    mutable QFuture<void> loading;
};
