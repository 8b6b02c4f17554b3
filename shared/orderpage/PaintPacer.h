// The paints of one window while a page takes many lines in a row: what is
// asked for within one interval is painted together, an interval or more
// after the end of the paint before and never in the same turn of the
// event loop as the work that asked for it; what is still to paint when the
// pacer goes is painted at the next turn.
//
// Under X every paint over what the last one sent waits for the window
// system to have taken that picture (the window's buffer is shared with the
// server). A page that painted after every line it placed waited once per
// line, and its first paint fell into the same stretch as its first line.
// Paints come as Qt asks for them (its requests to the window to bring its
// buffer up to date); the pacer only holds them back, so every change is
// painted, at the latest one interval after it was made.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace pagesupport {

class PaintPacer : public QObject
{
public:
    // The shortest time from the end of one paint of the window to the
    // next.
    static constexpr int kIntervalMs = 40;

    // Paces the window of `widget` from now on.
    explicit PaintPacer(QWidget* widget);
    // What is held is painted at the next turn of the event loop.
    ~PaintPacer() override;
    PaintPacer(const PaintPacer&) = delete;
    PaintPacer& operator=(const PaintPacer&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintHeld();

    QPointer<QWidget> window;
    QTimer due;
    // Since the end of the last paint let through.
    QElapsedTimer sincePaint;
    // A request to paint was held back.
    bool held = false;
    // The pacer's own request is on its way.
    bool releasing = false;
};

} // namespace pagesupport
