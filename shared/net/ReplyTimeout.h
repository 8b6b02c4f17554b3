// Ends a network reply that runs longer than its time-out: the reply is
// closed and finishes as cancelled (QNetworkReply::OperationCanceledError),
// and is marked as timed out, so that its reader names a time-out rather
// than the network layer's "cancelled".
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QString>

class QNetworkReply;

class ReplyTimeout : public QObject
{
    Q_OBJECT

public:
    // Attaches a time-out of timeoutMs milliseconds to a running reply; the
    // guard is a child of the reply and goes with it.
    static void set(QNetworkReply* reply, int timeoutMs);
    // Whether the reply was ended by its time-out.
    static bool timedOut(const QNetworkReply* reply);
    // The customer's sentence for a reply ended by its time-out.
    static QString text();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    ReplyTimeout(QNetworkReply* reply, int timeoutMs);

    QBasicTimer m_timer;
};
