// Client of the content server (REST, bearer token). Every reply becomes a
// file of the content cache (StrapiCache) or a product template
// (ProductTemplates); the rest of the program reads those files and listens
// to the signals.
#pragma once

#include "ContentBuilder.h"
#include "StrapiRecords.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

class StrapiClient : public QObject, public MediaStager
{
    Q_OBJECT
public:
    StrapiClient(const QString& baseUrl, const QString& token, QObject* parent = nullptr);

    QString platform = QStringLiteral("win");

    // Sends a GET of path (below the base address, with the token) and hands
    // the reply to finished once it has finished; the reply is the
    // caller's. The request goes out once Qt trusts what the program's start
    // named: at once when it does, else when the authorities are read, the
    // event loop going on meanwhile (never waited for here). Nothing is sent
    // when the client is gone by then.
    void get(const QString& path, std::function<void(QNetworkReply*)> finished);
    void trackPending(int delta);
    static bool writeFileAtomic(const QString& path, const QByteArray& data);

    void refreshAll(bool withProducts);
    // Refreshes menu, product templates and settings and waits for them in a
    // local event loop for at most timeoutMs; true when at least one of the
    // three arrived in time.
    bool refreshForOrder(int timeoutMs);

    void fetchMenu();
    void fetchHelp();
    void fetchSettings();
    void fetchStartbilder();
    void fetchRelease();
    void fetchPages();
    void fetchProducts();
    // settingsComplete is false when the product collection was read in
    // several pages without a count, so that an entry may have been missed
    // unseen; templates then keep the keys of their file that the reading
    // could not confirm.
    void fetchProductsFromEditor(const QHash<QString, QJsonObject>& settings, bool settingsComplete = true);

    QString stageMedia(const QString& url, const QString& dir, const QString& fileName) override;
    QString stageMediaScaled(const QString& url, const QString& dir, const QString& fileName,
                             int boxWidth, int boxHeight) override;
    QString rewriteHtmlImages(QString html, const QString& dir, const QString& prefix);

    QString baseAddress() const { return baseUrl; }
    QString rootAddress() const { return rootUrl; }
    int pendingCount() const { return pending; }
    // Media downloads stored since the client was made.
    int storedMediaCount() const { return storedMedia; }
    bool hasError() const { return anyError; }
    // Aborts a request or download that transfers nothing for this long.
    void setTransferTimeout(int ms);

signals:
    void menuUpdated();
    void helpUpdated();
    void productsUpdated();
    void settingsUpdated();
    void pagesUpdated();
    void releaseReady(const kvstrapi::ReleaseInfo& info);
    void refreshFinished(bool anyError);
    // The server answered a request of the menu, the product templates or
    // the settings without new content (an HTTP error or a body that is no
    // content); ends that request's part of the wait of refreshForOrder.
    void requestAnswered(QPrivateSignal);

private:
    // What the "data" of a reply must be: an array for collections, an
    // object (or null) for single types.
    enum class Shape { Collection, Single };
    struct PagedFetch;
    // What the pages of a collection gave.
    struct Reading
    {
        // Every page arrived and they add up to one collection.
        bool ok = false;
        // Every failed page had an answer of the server.
        bool answered = true;
        // The entries are shown to be the whole collection: they add up to
        // the count the server reported, or came in one page shorter than
        // the page size. Pages read one after the other without a count
        // miss an entry unseen when one is unpublished in between.
        bool complete = false;
        // "data" (the union of all pages) and page 1's "meta"; empty unless ok.
        QJsonObject body;
    };
    // The body of a reply that holds content of the expected shape; false on
    // a network error or a body that is no such content (an HTML page, a
    // proxy's answer, JSON without "data").
    static bool readContent(QNetworkReply* reply, Shape shape, QJsonObject* body);
    // True when the server sent an HTTP status (also an error status).
    static bool hasAnswer(QNetworkReply* reply);
    // Fetches a collection with every page and hands the reading to done,
    // before the fetch's own count closes. The counts are asked for
    // ("pagination[withCount]=true"; a server may leave them out by
    // default); the pages are those page 1 reports (meta.pagination.
    // pageCount or total). From a server that still gives no count, pages
    // are asked for one after the other until one comes back shorter than
    // the page size. The reading fails when any page failed or the pages do
    // not add up to page 1's total (or hold an entry twice).
    void fetchAllPages(const QString& path, const std::function<void(const Reading&)>& done);
    void requestPage(const std::shared_ptr<PagedFetch>& fetch, int page);
    // Keeps one page's entries and asks for the pages that follow from it.
    void takePage(const std::shared_ptr<PagedFetch>& fetch, int page, const QJsonObject& body);
    void onPageOfCollection(const std::shared_ptr<PagedFetch>& fetch, QNetworkReply* reply, int page);
    // True when url has the scheme, host and port of the base address.
    bool isOwnOrigin(const QUrl& url) const;
    QNetworkRequest mediaRequest(const QUrl& url) const;
    // Sends request as get() does.
    void send(const QNetworkRequest& request, std::function<void(QNetworkReply*)> finished);
    // Full address of a media URL, or an empty URL when it cannot be fetched.
    QUrl mediaAddress(const QString& url) const;
    void startRequest(const QString& path, void (StrapiClient::*handler)(QNetworkReply*));
    // Downloads url into name inside dir unless that file is there already;
    // store gets the local path and the body of a successful download.
    // Returns name, or an empty text when nothing can be fetched.
    QString startMediaDownload(const QString& url, const QString& dir, const QString& name,
                               const std::function<void(const QString&, const QByteArray&)>& store);

    // A collection that failed: the refresh ends with an error.
    void collectionFailed(bool answered);
    void onSettingsReply(QNetworkReply* reply);
    void onReleaseReply(QNetworkReply* reply);
    void onPageReply(QNetworkReply* reply, const QString& name);

    QNetworkAccessManager* manager = nullptr;
    QString baseUrl;
    QString rootUrl;
    QString token;
    int pending = 0;
    bool anyError = false;
    int storedMedia = 0;
};
