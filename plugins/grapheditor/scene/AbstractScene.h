#pragma once

#include <QGraphicsScene>
#include <QPointF>
#include <QRectF>
#include <QSize>

class GrabberPath;
class QMimeData;

// Base of the editor's canvas: scene size, an optional dashed border around
// the scene and the two view parameters (perspective, rotation) that the
// scene view follows.
class AbstractScene : public QGraphicsScene
{
    Q_OBJECT
    Q_PROPERTY(QPointF perspective READ perspective WRITE setPerspective NOTIFY scenePerspectiveChanged)
    Q_PROPERTY(qreal rotation READ rotation WRITE setRotation NOTIFY sceneRotationChanged)

public:
    explicit AbstractScene(QObject* parent = nullptr, bool border = false);
    // Deletes the items first, each with the outline it keeps as a separate
    // scene item, then the rest.
    ~AbstractScene() override;

    // A size equal to the current one does nothing; otherwise the scene
    // rectangle becomes (0, 0, size), the border follows and resizeEvent() runs.
    virtual void resize(const QSize& size);
    virtual void resizeEvent();
    virtual bool sceneSelectable() const;
    virtual void pasteFromClipboard();
    virtual void SetMimeData(QMimeData* data);

    QSize sceneSize() const { return m_size; }
    QRectF sceneRectangle() const { return m_rect; }
    bool hasBorder() const { return m_hasBorder; }
    GrabberPath* border() const { return m_border; }

    // Shows or hides the border; nothing without a border.
    void UpdateBorder(bool selected);
    // Announces the size to the view.
    void adjustSceneSize();
    // Resizes to the bottom-right corner of all items, at least 10 x 10.
    void resizeAutoFit();

    QPointF perspective() const;
    void setPerspective(const QPointF& perspective);
    qreal rotation() const;
    void setRotation(qreal rotation);

signals:
    void sceneSizeChanged();
    void scenePerspectiveChanged();
    void sceneRotationChanged();

private:
    QSize m_size = QSize(-1, -1);
    QRectF m_rect = QRectF(0, 0, 0, 0);
    QPointF m_perspective = QPointF(0, 0);
    qreal m_rotation = 0;
    GrabberPath* m_border = nullptr;
    bool m_hasBorder;
};
