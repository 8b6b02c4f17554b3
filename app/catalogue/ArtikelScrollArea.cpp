#include "ArtikelScrollArea.h"

#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

ArtikelScrollArea::ArtikelScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    // Scrolling moves only the content widget, which does not repaint the
    // area itself; report the ends after every change of the strip as well.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ArtikelScrollArea::reportEnds,
            Qt::QueuedConnection);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &ArtikelScrollArea::reportEnds,
            Qt::QueuedConnection);
}

void ArtikelScrollArea::reportEnds()
{
    QWidget* content = widget();
    if (!content)
        return;
    const int x = content->x();
    const int overhang = x + content->width() - viewport()->width();
    if (x >= 0)
        emit ScrollLeftEnd();
    if (overhang <= 0)
        emit ScrollRightEnd();
    else if (x < 0)
        emit ScrollCenter();
    if (x >= 0 && overhang <= 0)
        emit ScrollOff();
}

bool ArtikelScrollArea::event(QEvent* e)
{
    if (widget()) {
        if (e->type() == QEvent::Paint) {
            reportEnds();
        } else if (e->type() == QEvent::Show || e->type() == QEvent::Resize) {
            // The viewport covers the area, so the area itself is seldom
            // painted; report once the new geometry is in place.
            QMetaObject::invokeMethod(this, &ArtikelScrollArea::reportEnds, Qt::QueuedConnection);
        } else if (e->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(e);
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - wheel->angleDelta().y());
        }
    }
    return QScrollArea::event(e);
}
