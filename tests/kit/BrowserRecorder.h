// Records the URLs the code under test hands to the system browser (or mail
// program, or file viewer) through QDesktopServices::openUrl, instead of
// opening them. Handles "http", "https", "file" and "mailto" while it lives.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace kvtest {

class BrowserRecorder : public QObject
{
    Q_OBJECT

public:
    explicit BrowserRecorder(QObject* parent = nullptr);
    ~BrowserRecorder() override; // unsets the handlers

    static QStringList schemes();

    QList<QUrl> urls() const;
    QUrl last() const;
    int count() const;
    void clear();
    // Runs the event loop until count URLs in total were opened (or the time is up).
    bool waitForCount(int count, int timeoutMs = 5000);

signals:
    void urlOpened(const QUrl& url);

public slots:
    // Called by QDesktopServices for every URL of the handled schemes.
    void openUrl(const QUrl& url);

private:
    QList<QUrl> m_urls;
};

} // namespace kvtest
