/*
 * Registers one object as Qt's handler for a fixed list of URL schemes and keeps the URLs it is
 * given in order of arrival. openUrl appends before it emits, so waitForCount, which listens to
 * that signal, sees a list that already holds the new URL.
 */
#include "BrowserRecorder.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QTimer>

namespace kvtest {

BrowserRecorder::BrowserRecorder(QObject* parent)
    : QObject(parent)
{
    for (const QString& scheme : schemes())
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

BrowserRecorder::~BrowserRecorder()
{
    for (const QString& scheme : schemes())
        QDesktopServices::unsetUrlHandler(scheme);
}

QStringList BrowserRecorder::schemes()
{
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("mailto")};
}

QList<QUrl> BrowserRecorder::urls() const
{
    return m_urls;
}

QUrl BrowserRecorder::last() const
{
    return m_urls.isEmpty() ? QUrl() : m_urls.last();
}

int BrowserRecorder::count() const
{
    return m_urls.size();
}

void BrowserRecorder::clear()
{
    m_urls.clear();
}

bool BrowserRecorder::waitForCount(int count, int timeoutMs)
{
    // The count is a total since construction or the last clear(), so URLs that came before the
    // call can satisfy the wait at once.
    if (m_urls.size() >= count)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &BrowserRecorder::urlOpened, &loop, [this, &loop, count] {
        if (m_urls.size() >= count)
            loop.quit();
    });
    deadline.start(timeoutMs);
    loop.exec();
    return m_urls.size() >= count;
}

void BrowserRecorder::openUrl(const QUrl& url)
{
    m_urls.append(url);
    emit urlOpened(url);
}

} // namespace kvtest
