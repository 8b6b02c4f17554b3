// What a window shows and what its widgets paint: the part of the window's
// picture a widget covers (what its last paints left there, as the window
// system has it), the widget painted afresh, and the region a widget was
// painted in for the window.
#pragma once

#include <QImage>
#include <QObject>
#include <QRegion>

class QWidget;

namespace kvtest {

// What the window shows of `widget`, in a format to compare.
QImage onScreen(QWidget* widget);
// What painting `widget` now gives, in the same format.
QImage rendered(QWidget* widget);
// An image in the format the two above give.
QImage comparable(const QImage& image);

// The region one widget was painted in, in its own coordinates, from the
// object's making; its paints into a grab while `grabbing` holds are left
// out.
class PaintedRegion : public QObject
{
public:
    explicit PaintedRegion(QWidget* widget);
    QRegion painted;
    bool grabbing = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kvtest
