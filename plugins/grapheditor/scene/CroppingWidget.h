#pragma once

#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class QGraphicsScene;

// The darkening layer of the cropping view, with a clear hole for the frame.
// Fades in over one second after it was made.
class MaskItem : public QGraphicsWidget
{
    Q_OBJECT
    Q_PROPERTY(double strength READ strength WRITE setStrength)

public:
    MaskItem();

    QRect hole() const { return m_hole; }
    double strength() const { return m_strength; }
    void setStrength(double strength);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

public slots:
    void setHole(const QRect& hole);
    void resizeToScene();

private:
    QRect m_hole;
    double m_strength = 0.0;
};

// The crop frame: moved by its inside, resized by eight handles, never
// narrower or lower than 25 pixels and never over the last column or row.
class RubberBandItem : public QGraphicsWidget
{
    Q_OBJECT

public:
    RubberBandItem();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void geometryChanged(const QRect& geometry);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QList<QRect> m_handles;
    QPoint m_dragOffset;
    int m_activeHandle = -1;
};

// Shows a picture scaled into at most 500 x 500 pixels with the mask and
// the frame over it.
class CroppingWidget : public QGraphicsView
{
public:
    explicit CroppingWidget(QWidget* parent = nullptr);

    void setPixmap(QPixmap* pixmap);
    // The frame in pixels of the picture given to setPixmap; a null
    // rectangle when no picture is shown or the frame has no area.
    QRect getCroppingRect() const;

    float scaleFactor() const { return m_scale; }
    QPixmap displayPixmap() const { return m_display; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    QGraphicsScene* m_scene;
    MaskItem* m_mask;
    RubberBandItem* m_frame;
    QPixmap m_display;
    float m_scale = 1.0f;
};
