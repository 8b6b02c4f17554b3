// The customer's hold on the vertical scroll bar of an order table: whether
// a mouse button holds the bar, on its handle or on its track (where Qt
// pages on towards the pointer). While it is held the table stays where the
// customer holds it and does not follow new lines; a handle dragged while
// lines come stays under the pointer (HandleGrip, attached with it).
#pragma once

#include <QObject>

class QScrollBar;

namespace pagesupport {

class BarHold : public QObject
{
    Q_OBJECT

public:
    // Looks after `bar`; a child of the bar.
    explicit BarHold(QScrollBar* bar);

    // Whether a mouse button holds `bar` (false for a bar nobody looks
    // after).
    static bool held(const QScrollBar* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isHeld = false;
};

} // namespace pagesupport
