// Ends a network reply that runs longer than its time-out: the reply is
// closed and finishes as cancelled (QNetworkReply::OperationCanceledError).
#pragma once

#include <QBasicTimer>
#include <QObject>

class QNetworkReply;

class ReplyTimeout : public QObject
{
    Q_OBJECT

public:
    // Attaches a time-out of timeoutMs milliseconds to a running reply; the
    // guard is a child of the reply and goes with it.
    static void set(QNetworkReply* reply, int timeoutMs);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    ReplyTimeout(QNetworkReply* reply, int timeoutMs);

    QBasicTimer m_timer;
};
