// The network manager of the picture upload. A POST with a body of known
// size to an http or https address is sent by an UploadReply through
// libcurl, which sets TCP_NODELAY, so that the last short piece of a request
// leaves at once instead of waiting for the server's delayed acknowledgement
// (some 40 ms per request on Linux, which the standard HTTP stack of Qt 6.4
// pays on every file). Everything libcurl cannot do as Qt would (client
// certificates, another peer name, authorities of the request's own,
// cookies, caching proxies) goes to QNetworkAccessManager as usual; so does
// every request where libcurl cannot be set up.
//
// One libcurl multi handle per manager (UploadCurl, inside the manager's
// sources): the connection of a finished request stays open for the next
// request to the same server, unless the server has written anything on it
// since its answer. libcurl runs on the manager's thread, driven by its
// event loop; nothing blocks the thread. The proxy is the one Qt's stack
// would take for the request, handed to libcurl explicitly.
//
// Both trust the program's authorities once they are read: whoever makes
// the manager and its https requests does so from Authorities::whenRead()
// (as HttpPutWorker does), so that nothing here waits for them.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkProxy>

class UploadCurl;
class UploadReply;

class UploadAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit UploadAccessManager(QObject* parent = nullptr);
    ~UploadAccessManager() override;

    // Whether a request goes to an UploadReply (see above).
    bool sendsItself(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) const;

    // The proxy Qt's own stack takes for url (NoProxy: none); false when it
    // is of a kind that libcurl does not take over.
    bool proxyFor(const QUrl& url, QNetworkProxy* proxy) const;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    friend class UploadReply;

    // Whether the request goes to an UploadReply, and through which proxy.
    bool route(Operation op, const QNetworkRequest& request, QIODevice* outgoingData, QNetworkProxy* proxy) const;

    // A child; its requests end before it goes. Null when libcurl could not
    // be set up: every request then goes to Qt's stack.
    UploadCurl* curl = nullptr;
    bool curlInitialised = false; // libcurl's global set-up, undone with this manager
};
