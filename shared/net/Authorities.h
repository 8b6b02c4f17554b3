// The certificate authorities the program trusts beside the system's: the
// build's extra authority file, named at the start. Each HTTP stack takes
// the system's authorities its own way and adds only these:
//
// - Qt's stack: a configuration that names authorities no longer loads the
//   system's as a handshake needs them (Qt 6.4), so the default
//   configuration must list them all. The system's store is read once, on a
//   thread of its own started with the first extra authority, and the list
//   goes into the default configuration before the first request that
//   needs it (await()), or as soon as it is read, whichever comes first.
//   The GUI thread never parses the store, and at the start not even the
//   extra authority's file (readFile()): parsing a certificate loads Qt's
//   TLS backend and OpenSSL's configuration.
// - The picture upload (libcurl): its own default store, and the extra
//   authorities as PEM text (extraPem()).
//
// Without an extra authority nothing of this happens: Qt loads the system's
// authorities as it needs them.
//
// Where the environment names the system's store as OpenSSL reads it
// (SSL_CERT_FILE, SSL_CERT_DIR), both stacks take that store instead of
// their defaults.
//
// One object per process, on the application object, so that the program
// and its plugins (each with its own copy of this library) share it.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>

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
    // Reads the PEM certificates of path as extra authorities beside the
    // GUI thread, then the system's store, and returns at once. Whoever needs
    // them waits for the file (await(), extraPem()); an unreadable file or
    // one without certificates is reported there and adds nothing.
    static void readFile(const QString& path);

    // Waits until Qt's default configuration lists the extra authorities
    // beside the system's (at once when it does already, or when there are
    // none). Whoever is about to create an https request with Qt's stack
    // calls this first, on the application object's thread.
    static void await();

    // The extra authorities as PEM text (empty when there are none), once
    // a file being read is read. Any thread.
    static QByteArray extraPem();

    // The system's store as the environment names it (SSL_CERT_FILE,
    // SSL_CERT_DIR); empty where it names none.
    static QByteArray environmentFile();
    static QByteArray environmentFolder();

    // Whether folder holds certificates under hashed names ("5ad8a5d6.0"),
    // which TLS libraries look up as a handshake needs them.
    static bool hasHashedNames(const QString& folder);

    // The system's authorities for a list of our own: the environment's
    // store where it names one, else Qt's reading of the system's. Parses
    // the whole store: never on the GUI thread.
    static QList<QSslCertificate> readSystemStore();

    Q_INVOKABLE void awaitHere();
    Q_INVOKABLE QByteArray pemHere() const;

private:
    explicit Authorities(QObject* parent);
    static Authorities* instance(bool create);
    static QList<QSslCertificate> certificatesOf(const QString& path);
    int addHere(const QList<QSslCertificate>& certificates);
    void readFileHere(const QString& path);
    int merge(const QList<QSslCertificate>& certificates);
    QList<QSslCertificate> extrasNow() const;
    void installWhenRead();
    void install();

    // extras, pem and fileRead are read by any thread (extraPem()); the rest
    // belongs to the application object's thread.
    mutable QMutex lock;
    QList<QSslCertificate> extras;
    QByteArray pem;
    QFuture<void> fileRead;
    QFuture<QList<QSslCertificate>> system;
    bool installed = true;
};
