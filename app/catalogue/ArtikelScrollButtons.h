// The two arrow buttons beside the tile strip: their enabled states follow
// the strip's visible ends, and a click scrolls the strip by one tile step.
// The main window's slots (ArtikelScrollLeftEnd, ..., on_pbLeft_clicked,
// on_pbRight_clicked) can hand over to this object.
#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class ArtikelScrollArea;

class ArtikelScrollButtons : public QObject
{
    Q_OBJECT
public:
    // Scroll step of one arrow click, in pixels.
    static constexpr int kStep = 195;

    // Connects the strip's signals to the buttons' states; does not connect
    // the buttons' clicks (the main window does that by name).
    ArtikelScrollButtons(ArtikelScrollArea* area, QAbstractButton* left, QAbstractButton* right,
                         QObject* parent = nullptr);

public slots:
    void ScrollLeftEnd();  // left disabled, right enabled
    void ScrollRightEnd(); // left enabled, right disabled
    void ScrollOff();      // both disabled
    void ScrollCenter();   // both enabled
    void scrollLeft();     // strip's value - kStep
    void scrollRight();    // strip's value + kStep

private:
    void setStates(bool leftEnabled, bool rightEnabled);

    QPointer<ArtikelScrollArea> area;
    QPointer<QAbstractButton> left;
    QPointer<QAbstractButton> right;
};
