// The handle of a scroll bar whose range grows while the customer drags it
// (an order table taking new lines) stays under the pointer, held at the
// same share of its length as where it was grabbed, also while the pointer
// rests.
//
// Qt keeps the distance in pixels from the handle's start to the point
// where it was grabbed, and places the handle only when the pointer moves.
// A growing range makes the handle shorter and leaves it behind a pointer
// at rest: grabbed low on a long handle, the pointer ended up below it, and
// the handle reached the top while the pointer was still far below and
// stayed there as the pointer moved on; held still, the handle crept away
// from the pointer and jumped back at its next move.
//
// A press on the track, the wheel and the keys are left to Qt.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QScrollBar;

namespace pagesupport {

class HandleGrip : public QObject
{
public:
    // Looks after the handle of `bar`; a child of the bar.
    explicit HandleGrip(QScrollBar* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The handle was pressed where the pointer is.
    void grab();
    // Puts the handle under the pointer, now or at the next turn of the
    // event loop (a table sets its range before its page step, and lays
    // itself out after its scroll bar was resized).
    void place();
    void placeLater();
    bool holding() const;

    QPointer<QScrollBar> bar;
    // Where the pointer is on the screen, and the button that holds it.
    QPoint pointer;
    Qt::MouseButton button = Qt::NoButton;
    // Where along the handle it is held, 0 at its start to 1 at its end;
    // below 0 while nothing holds it.
    double share = -1;
    // The handle's place before the press, where it goes back to when the
    // style lets it snap back (the pointer far off the bar).
    int snapBack = 0;
    bool placing = false;
};

} // namespace pagesupport
