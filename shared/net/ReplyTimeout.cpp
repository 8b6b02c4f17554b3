/*
 * Hangs a one-shot timer on a reply as its child object; when it fires, the reply is marked and
 * closed, and timedOut() later reads the mark from the reply itself.
 */
#include "ReplyTimeout.h"

#include <QDebug>
#include <QNetworkReply>
#include <QTimerEvent>

namespace {
const char kTimedOutProperty[] = "kvReplyTimedOut";
}

ReplyTimeout::ReplyTimeout(QNetworkReply* reply, int timeoutMs)
    : QObject(reply)
{
    if (reply->isRunning())
        m_timer.start(timeoutMs, Qt::CoarseTimer, this);
}

void ReplyTimeout::set(QNetworkReply* reply, int timeoutMs)
{
    if (reply)
        new ReplyTimeout(reply, timeoutMs);
}

bool ReplyTimeout::timedOut(const QNetworkReply* reply)
{
    return reply && reply->property(kTimedOutProperty).toBool();
}

QString ReplyTimeout::text()
{
    return tr("Der Server hat nicht rechtzeitig geantwortet.");
}

void ReplyTimeout::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // QBasicTimer repeats until stopped.
    m_timer.stop();
    auto* reply = static_cast<QNetworkReply*>(parent());
    if (reply && reply->isRunning()) {
        qDebug() << "Http Timeout";
        // Set before close(), whose finished signal can reach the reader of the mark before
        // close() returns.
        reply->setProperty(kTimedOutProperty, true);
        // Closing a running reply finishes it with OperationCanceledError.
        reply->close();
    }
}
