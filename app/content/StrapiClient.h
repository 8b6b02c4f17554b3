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

    QNetworkReply* get(const QString& path);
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
    void fetchProductsFromEditor(const QHash<QString, QJsonObject>& settings);

    QString stageMedia(const QString& url, const QString& dir, const QString& fileName) override;
    QString stageMediaScaled(const QString& url, const QString& dir, const QString& fileName,
                             int boxWidth, int boxHeight) override;
    QString rewriteHtmlImages(QString html, const QString& dir, const QString& prefix);

    QString baseAddress() const { return baseUrl; }
    QString rootAddress() const { return rootUrl; }
    int pendingCount() const { return pending; }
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

private:
    // True when url has the scheme, host and port of the base address.
    bool isOwnOrigin(const QUrl& url) const;
    QNetworkRequest mediaRequest(const QUrl& url) const;
    // Full address of a media URL, or an empty URL when it cannot be fetched.
    QUrl mediaAddress(const QString& url) const;
    void startRequest(const QString& path, void (StrapiClient::*handler)(QNetworkReply*));
    static QJsonObject parseBody(QNetworkReply* reply);
    // Common end of a content reply: on a network error only the error flag
    // is set, else work gets the parsed body; then the reply is released and
    // the request's count closed.
    void finishReply(QNetworkReply* reply, const std::function<void(const QJsonObject&)>& work);
    // Downloads url into name inside dir unless that file is there already;
    // store gets the local path and the body of a successful download.
    // Returns name, or an empty text when nothing can be fetched.
    QString startMediaDownload(const QString& url, const QString& dir, const QString& name,
                               const std::function<void(const QString&, const QByteArray&)>& store);

    void onMenuReply(QNetworkReply* reply);
    void onHelpReply(QNetworkReply* reply);
    void onSettingsReply(QNetworkReply* reply);
    void onStartbilderReply(QNetworkReply* reply);
    void onReleaseReply(QNetworkReply* reply);
    void onPageReply(QNetworkReply* reply, const QString& name);
    void onProductsReply(QNetworkReply* reply);
    void onEditorReply(QNetworkReply* reply, const QHash<QString, QJsonObject>& settings);

    QNetworkAccessManager* manager = nullptr;
    QString baseUrl;
    QString rootUrl;
    QString token;
    int pending = 0;
    bool anyError = false;
};
