// The timer events the thread delivers, to any object, while one of these
// stands: how a test sees that an idle program sleeps.
#pragma once

#include <QObject>
#include <QStringList>

namespace kvtest {

class TimerEvents : public QObject
{
public:
    TimerEvents();
    ~TimerEvents() override;

    // Every timer event delivered.
    int count() const { return all; }
    // The receivers (class, a timer's interval, object name, the owner's
    // class) of those that were not Qt's one-off single shots
    // (QTimer::singleShot(): a step put off once, as a loop's end or a
    // network connection's clean-up) nor the pixmap cache's housekeeping,
    // i.e. of timers that may wake the program again and again. The kit's
    // own count too (ModalAnswerer).
    QStringList repeating() const { return others; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int all = 0;
    QStringList others;
};

} // namespace kvtest
