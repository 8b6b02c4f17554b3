// The certificate authorities the program trusts beside the system's: the
// build's extra authority file, named at the start. Each HTTP stack takes
// the system's authorities its own way and adds only these:
//
// - Qt's stack: a configuration that names authorities no longer loads the
//   system's as a handshake needs them (Qt 6.4), so the default
//   configuration must list them all. The system's store is read once, on a
//   thread of its own after the extra files, and the list goes into the
//   default configuration before the first request that needs it (await(),
//   whenRead()), or as soon as it is read, whichever comes first.
//   Naming a file at the start reads nothing (readFile()): the reading
//   begins when something first needs the authorities, so that it neither
//   holds up the GUI thread nor competes with it while the first window is
//   built (parsing a certificate loads Qt's TLS backend and OpenSSL's
//   configuration). The GUI thread never parses the store.
// - The picture upload (libcurl): its own default store, and the extra
//   authorities as PEM text (extraPem()).
//
// Without an extra authority, and where the store is no OpenSSL store (see
// below), nothing of this happens: Qt loads the system's authorities as it
// needs them.
//
// Where the environment names the system's store as OpenSSL reads it
// (SSL_CERT_FILE, SSL_CERT_DIR), both stacks take that store instead of
// their defaults, each variable in place of its own half only (systemStore()).
// Qt's stack by itself ignores both, so its default configuration then lists
// that store, with or without an extra authority.
//
// On Linux and the other Unix systems but Apple's, the system's store is
// OpenSSL's default one, read as OpenSSL reads it, for both stacks also
// without the variables and without an extra authority: Qt's own reading
// would take every ".pem" and ".crt" file of its folders (all of them where
// none has hashed names), where OpenSSL (and with it libcurl) finds only
// the hashed names that the system's tools make for the authorities it
// trusts.
//
// One object per process, among the process's objects (ProcessObjects.h),
// so that the program and its plugins (each with its own copy of this
// library) share it.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QThreadPool>

#include <functional>

class Authorities : public QObject
{
    Q_OBJECT

public:
    // Adds the PEM certificates of path as extra authorities; the number of
    // certificates not trusted before (0 when path is empty, unreadable or
    // holds none).
    static int addFile(const QString& path);
    // The same for certificates in hand.
    static int add(const QList<QSslCertificate>& certificates);
    // Names path as a file of PEM certificates to trust as extra
    // authorities and returns at once. Nothing is read until something needs
    // the authorities (await(), whenRead(), extraPem()); the file is then
    // read beside the GUI thread, followed by the system's store. Once the
    // reading has begun, a file named later is read at once. An unreadable
    // file or one without certificates is reported when it is read and adds
    // nothing. Where the system's store is read as OpenSSL reads it
    // (Store::byOpenSsl), Qt's stack is given that store the same way even
    // when path names no file.
    static void readFile(const QString& path);

    // Waits until Qt's default configuration lists the extra authorities
    // beside the system's (at once when it does already, or when there are
    // none). Whoever is about to create an https request with Qt's stack
    // and may hold up its thread calls this first, on the application
    // object's thread; a request that must not hold up the GUI thread goes
    // out from whenRead(). The waiting thread only waits: the files and the
    // store are read on the reader's thread.
    static void await();

    // Calls then on context's thread once Qt's default configuration lists
    // the extra authorities beside the system's, without waiting here: at
    // once when it does already or there are none, else queued after the
    // reading, which this starts. Nothing is called when context is gone by
    // then. On the application object's thread.
    static void whenRead(QObject* context, std::function<void()> then);

    // The extra authorities as PEM text (empty when there are none), once
    // a file being read is read. Any thread.
    static QByteArray extraPem();

    // The system's store as OpenSSL's default paths read it: the file that
    // SSL_CERT_FILE names, else OpenSSL's default file; the folders that
    // SSL_CERT_DIR names (separated as in PATH), else OpenSSL's default
    // folder. Each variable replaces only its own half; one that is set but
    // empty names nothing. named: the environment sets at least one of them.
    // byOpenSsl: both stacks take this store as OpenSSL reads it (named, or
    // openSslStoreByDefault()); else each stack takes the system's store its
    // own way.
    struct Store
    {
        QByteArray file;
        QByteArray folders;
        bool named = false;
        bool byOpenSsl = false;
    };
    // Whether the system's store is OpenSSL's default one for both stacks
    // also without the variables: where Qt's stack reads OpenSSL's folders
    // (Linux and the other Unix systems but Apple's).
    static bool openSslStoreByDefault();
    static Store systemStore();
    // The folders of a store's list, one by one.
    static QList<QByteArray> foldersOf(const QByteArray& folders);

    // OpenSSL's default file and folder (X509_get_default_cert_file(),
    // X509_get_default_cert_dir()), or the ones set here in their place for
    // the process (a test's system store of its own).
    static void setDefaultStore(const QByteArray& file, const QByteArray& folder);
    static void resetDefaultStore();

    // Whether folder holds certificates under hashed names ("5ad8a5d6.0"),
    // which TLS libraries look up as a handshake needs them.
    static bool hasHashedNames(const QString& folder);

    // The system's authorities for a list of our own. Where the store is
    // read as OpenSSL reads it (Store::byOpenSsl), the certificates OpenSSL
    // finds in it: all of the file's, and those a folder keeps under the
    // hashed name of their subject (a file of another name in the folder
    // counts for nothing); else Qt's reading of the platform's store. Parses
    // the whole store: never on the GUI thread.
    static QList<QSslCertificate> readSystemStore();

private:
    explicit Authorities(QObject* parent);
    void awaitHere();
    QByteArray pemHere();
    static Authorities* instance(bool create);
    static QList<QSslCertificate> certificatesOf(const QString& path);
    int addHere(const QList<QSslCertificate>& certificates);
    void nameFile(const QString& path);
    bool startFileRead();
    void startReading();
    QFuture<void> fileReadNow() const;
    int merge(const QList<QSslCertificate>& certificates);
    QList<QSslCertificate> extrasNow() const;
    void installWhenRead();
    void install();
    void installList(const QList<QSslCertificate>& more);
    // The program's end: the reading is waited for.
    void endReading();
    // Runs work on the reader's thread; waiting for the future never runs
    // it on the waiting thread.
    template<typename Result>
    QFuture<Result> beside(std::function<Result()> work);

    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> then;
    };

    // extras, pem, named and fileRead are used by any thread (extraPem());
    // the rest belongs to the application object's thread.
    mutable QMutex lock;
    QList<QSslCertificate> extras;
    QByteArray pem;
    QStringList named; // files named and not being read yet
    QFuture<void> fileRead;
    QFuture<QList<QSslCertificate>> system;
    bool installed = true;
    QList<Waiting> waiting;
    // The thread the files and the store are read on, of this object's own:
    // the reading neither waits for the program's other background work nor
    // is taken over by a thread that waits for it. Last, so that it is done
    // before the rest goes.
    QThreadPool readers;
};
