/*
 * Manages a scene's size, its optional border and two view values, perspective and rotation. Size
 * changes end in resize(), which updates the scene rectangle and the border before calling the
 * resizeEvent() hook. Perspective and rotation are only stored and signalled; nothing in the scene
 * is turned here.
 */
#include "AbstractScene.h"

#include "AbstractDisposeable.h"
#include "GrabberPath.h"

#include <QList>
#include <QPointer>

#include <QPainterPath>
#include <QtMath>

namespace {

// Per coordinate: relative tolerance 1e-12, or an absolute one of 1e-12
// when either side is 0.
bool fuzzyEqual(double a, double b)
{
    // qFuzzyCompare() scales its tolerance by the smaller value, so against 0 even 1e-13 would
    // count as different.
    if (qFuzzyIsNull(a) || qFuzzyIsNull(b))
        return qAbs(a - b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

} // namespace

AbstractScene::AbstractScene(QObject* parent, bool border)
    : QGraphicsScene(parent)
    , m_hasBorder(border)
{
    if (m_hasBorder) {
        m_border = new GrabberPath(0, QColor(Qt::blue), Qt::CustomDashLine, nullptr);
        m_border->updateBorder(false);
        addItem(m_border);
    }
}

AbstractScene::~AbstractScene()
{
    // An item deletes its outline; QGraphicsScene would delete both from one
    // list taken beforehand, so the items go first.
    QList<QPointer<AbstractDisposeable>> disposeables;
    // Only top-level items are collected, since children go with their parents. The QPointer turns
    // null if deleting one item also deletes another.
    const QList<QGraphicsItem*> all = items();
    for (QGraphicsItem* item : all) {
        if (!item->parentItem())
            if (auto* disposeable = dynamic_cast<AbstractDisposeable*>(item))
                disposeables.append(disposeable);
    }
    for (const QPointer<AbstractDisposeable>& disposeable : disposeables)
        delete disposeable.data();
}

void AbstractScene::resize(const QSize& size)
{
    if (size.width() == m_size.width() && size.height() == m_size.height())
        return;
    m_size = size;
    m_rect = QRectF(0, 0, size.width(), size.height());
    setSceneRect(m_rect);
    if (m_border) {
        QPainterPath path;
        path.addRect(m_rect);
        m_border->setPath(path);
    }
    // Called last, so an override already sees the new size, scene rectangle and border.
    resizeEvent();
}

void AbstractScene::resizeEvent()
{
}

bool AbstractScene::sceneSelectable() const
{
    return true;
}

void AbstractScene::pasteFromClipboard()
{
}

void AbstractScene::SetMimeData(QMimeData*)
{
}

void AbstractScene::UpdateBorder(bool selected)
{
    if (m_hasBorder && m_border)
        m_border->updateBorder(selected);
}

void AbstractScene::adjustSceneSize()
{
    emit sceneSizeChanged();
}

void AbstractScene::resizeAutoFit()
{
    const QRectF bounds = itemsBoundingRect();
    // Measured from the origin, not from the left edge of the items: x 20 and width 300 give 320.
    // An empty scene becomes 10 x 10.
    const int right = qMax(10, int(bounds.x() + bounds.width()));
    const int bottom = qMax(10, int(bounds.y() + bounds.height()));
    resize(QSize(right, bottom));
}

QPointF AbstractScene::perspective() const
{
    return m_perspective;
}

void AbstractScene::setPerspective(const QPointF& perspective)
{
    if (fuzzyEqual(perspective.x(), m_perspective.x()) && fuzzyEqual(perspective.y(), m_perspective.y()))
        return;
    m_perspective = perspective;
    emit scenePerspectiveChanged();
}

qreal AbstractScene::rotation() const
{
    return m_rotation;
}

void AbstractScene::setRotation(qreal rotation)
{
    // Compared exactly and without wrapping, so 0 and 360 count as different.
    if (rotation == m_rotation)
        return;
    m_rotation = rotation;
    emit sceneRotationChanged();
}
