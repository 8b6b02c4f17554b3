#pragma once

#include <QCommonStyle>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QSize>

class AbstractScene;
class QTimer;

// Style of the view's viewport: draws the selection rubber band as a
// translucent highlight rectangle without a mask.
class RubberBandStyle : public QCommonStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// The graphics view of the editor: lets the scene take the viewport's size,
// applies zoom, rotation and perspective, turns wheel steps into zoom
// requests, offers the paste shortcut and reports runs of slow repaints.
class SceneView : public QGraphicsView
{
    Q_OBJECT
    Q_PROPERTY(double viewScale READ viewScale WRITE setViewScale NOTIFY viewScaleChanged)

public:
    explicit SceneView(QWidget* parent = nullptr);
    ~SceneView() override;

    void setScene(AbstractScene* scene);
    AbstractScene* scene() const;
    // The scene shown until now; the view then shows none.
    AbstractScene* takeScene();

    double viewScale() const;
    // A value strictly between 0.98 and 1.02 becomes exactly 1.
    void setViewScale(double scale);

signals:
    void heavyRepaint();
    void viewScaleChanged();
    void ZoomSliderChange(int step);
    void SceneResized(QSize size);

public slots:
    void slotLayoutScene();
    void slotUpdateViewTransform();
    void slotPasteActionTriggered();
    void slotSceneDestroyed(QObject* object);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    double m_viewScale = 1.0;
    AbstractScene* m_abstractScene = nullptr;
    RubberBandStyle* m_style = nullptr;
    QPixmap* m_shadowTile = nullptr;
    QElapsedTimer m_paintClock;
    QTimer* m_heavyTimer = nullptr;
    int m_heavyCounter = 0;
    // The view's size last announced by SceneResized.
    QSize m_announcedSize;
};
