#pragma once

#include <QColor>
#include <QGraphicsPathItem>

// Outline of a canvas item (frame, four corner squares and the rotation
// handle) and the dashed border of a scene. Draws nothing while a scene is
// rendered for output.
class GrabberPath : public QGraphicsPathItem
{
public:
    GrabberPath(int handleSize, const QColor& colour, Qt::PenStyle style, QGraphicsItem* parent = nullptr);

    // Show the corner squares and rotation handle.
    void updateControls(bool shown);
    // Show the outline.
    void updateBorder(bool shown);

    bool controlsShown() const { return m_controls; }
    bool borderShown() const { return m_border; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    bool m_controls = false;
    bool m_border = false;
    int m_handleSize;
    QColor m_colour;
    Qt::PenStyle m_style;
};
