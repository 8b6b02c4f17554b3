#pragma once

#include "AbstractDisposeable.h"

#include <QDir>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QVariantMap>

class ContentProperties;
class CornerItem;
class GrabberPath;
class QGraphicsScene;
class QTimer;

// Base of every item the customer places on the canvas: content rectangle
// and print zone, five handles and the outline, rotation and perspective,
// shadow effect, snapping to the zone while moving, keyboard nudging, the
// requests the canvas answers and the keys common to all items in a design.
class AbstractContent : public AbstractDisposeable
{
    Q_OBJECT
    Q_PROPERTY(int fxIndex READ fxIndex WRITE setFxIndex NOTIFY fxIndexChanged)

public:
    AbstractContent(QGraphicsScene* scene, bool spontaneous, QGraphicsItem* parent, const QRect& contentRect,
                    int snapDistance, int handleSize, bool configurable, const QRectF& zone, bool oversize);
    ~AbstractContent() override;

    QRect contentRect() const;
    // Ignores rectangles narrower or lower than 1. With keepRatio one axis
    // follows the content's own ratio, limited by the zone (or the scene).
    void resizeContents(const QRect& rect, bool keepRatio = false);
    void resetContentsRatio();
    // A handle drag ended: emits sizeChanged.
    void ContentsResized(const QRect& rect, bool keepRatio);
    // Marks the item as being transformed until ms pass without another call.
    void delayedDirty(int ms = 400);
    bool beingTransformed() const;
    // How long after the last movement of a handle the item still counts as
    // being transformed; 400 ms unless changed.
    int transformSettleDelay() const { return m_transformSettleDelay; }
    void setTransformSettleDelay(int ms) { m_transformSettleDelay = ms; }
    // Rotates about the centre of the bounding rectangle, outline included.
    void setRotation(double degrees);
    // Transform from the perspective angles.
    void applyTransforms();
    double xRotationAngle() const { return m_xRotationAngle; }
    double yRotationAngle() const { return m_yRotationAngle; }

    int fxIndex() const;
    // 1 black shadow, 2 white shadow, anything else none.
    void setFxIndex(int index);

    void setControlsVisible(bool visible);
    bool controlsVisible() const { return m_controlsVisible; }

    // Clamps the position into area when it lies outside.
    void ensureVisible(const QRectF& area);
    // Puts a new item where it was placed, or a stored one where it was
    // stored: this one position change does not snap, every later one does.
    void placeAt(const QPointF& scenePos);
    void layoutChildren();

    QRectF zone() const { return m_zone; }
    bool oversize() const { return m_oversize; }
    int snapDistance() const { return m_snapDistance; }
    int handleSize() const { return m_handleSize; }
    bool isConfigurable() const { return m_configurable; }
    QList<CornerItem*> cornerItems() const { return m_cornerItems; }
    GrabberPath* outline() const { return m_outline; }

    // The pixmap scaled to size with the mode; a different result size is
    // cut (by expanding) or centred on transparency (keeping the ratio).
    QPixmap ratioScaledPixmap(const QPixmap* pixmap, const QSize& size, Qt::AspectRatioMode mode) const;

    void dispose() override;
    virtual QString contentName() const = 0;
    virtual bool fromMap(QVariantMap& map, const QDir& projectDir, QString projectFilePath);
    virtual QVariantMap toMap(const QDir& projectDir) const;
    virtual void drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode mode) = 0;
    virtual QPixmap toPixmap(const QSize& size, Qt::AspectRatioMode mode);
    virtual int contentHeightForWidth(int width) const;
    virtual int contentWidthForHeight(int height) const;
    virtual bool contentOpaque() const;
    // Completes panel (or a new one without parent) and wires it to the item.
    virtual ContentProperties* createPropertyWidget(ContentProperties* panel = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    virtual void selectionChanged(bool selected);

signals:
    void changeStack(int opcode);
    void requestConfig(const QPoint& scenePoint);
    void requestEditing();
    void requestRemoval();
    void fxIndexChanged();
    void sizeChanged();
    void AuswahlWechsel(bool selected);

public slots:
    void slotConfigure();
    void slotStackFront();
    void slotStackRaise();
    void slotStackLower();
    void slotStackBack();

protected slots:
    void slotDirtyEnded();

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

    // Outline takes the item's shape, transform origin and position (and
    // rotation when asked).
    void syncOutline(bool withRotation);

private:
    void snapToReference();

    QRect m_contentRect;
    QRectF m_frameRect;
    QList<CornerItem*> m_cornerItems;
    bool m_controlsVisible = false;
    bool m_placing = false;
    bool m_dirtyTransforming = false;
    QTimer* m_transformRefreshTimer = nullptr;
    int m_transformSettleDelay = 400;
    double m_xRotationAngle = 0;
    double m_yRotationAngle = 0;
    GrabberPath* m_outline = nullptr;
    int m_fxIndex = 0;
    int m_snapDistance;
    int m_handleSize;
    bool m_configurable;
    QRectF m_zone;
    bool m_oversize;
};
