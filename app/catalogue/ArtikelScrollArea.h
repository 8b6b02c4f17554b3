// The horizontal strip of article tiles. It tells which of its ends are
// visible (ScrollLeftEnd, ScrollRightEnd, ScrollCenter, ScrollOff), so the
// arrow buttons beside it can follow, and scrolls sideways by the wheel.
#pragma once

#include <QScrollArea>

class ArtikelScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ArtikelScrollArea(QWidget* parent = nullptr);

    bool event(QEvent* e) override;

signals:
    void ScrollLeftEnd();
    void ScrollRightEnd();
    void ScrollCenter();
    void ScrollOff();

private slots:
    void reportEnds();
};
