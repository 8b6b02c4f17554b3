// The update server of the test lab: the feed "/updates/kalvora-mac.xml" and
// the release archives "/updates/<version>.zip", signed with the build's
// demo key. Tests publish releases as they need them (broken signatures,
// wrong lengths, stalled downloads); the demo lab serves a feed without a
// newer release. Requests are recorded by the lab like every other.
#pragma once

#include "UpdateArchive.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class TestLab;

class UpdateServer
{
public:
    struct Release
    {
        QString version;
        QString minimumSystemVersion;
        QList<UpdateArchive::File> files;
        bool badSignature = false;   // signed over other bytes
        qint64 announcedLength = -1; // -1: the archive's length
        bool stallDownload = false;  // the download never answers
        bool notFound = false;       // the download answers 404
    };

    explicit UpdateServer(TestLab& lab);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Installs a server for the lab's whole life with a feed whose only
    // release is the running version (demo lab).
    static void install(TestLab& lab);

    static QString feedPath();      // "/updates/kalvora-mac.xml"
    QString feedUrl() const;         // https://127.0.0.1:<port>/updates/kalvora-mac.xml
    // The build's demo private key (empty when the build has a release key).
    static QByteArray demoPrivateKey();
    static QByteArray demoPublicKey();

    // Lists a release in the feed and serves its archive; returns the
    // archive's bytes.
    QByteArray addRelease(const Release& release);
    // Replaces the whole feed document.
    void setFeedBody(const QByteArray& body);
    void clear();

    struct State;

private:
    TestLab& m_lab;
    int m_handlerId = 0;
    std::shared_ptr<State> d;
};

// Lab module entry used by installLabModules().
void installUpdateServer(TestLab& lab, const QString& dataDir);
