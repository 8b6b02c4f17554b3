/*
 * Keeps a content opacity apart from QGraphicsItem's own: setting it only stores, repaints and
 * signals, so a derived paint() must apply it, while dispose() leaves deletion to the event loop.
 */
#include "AbstractDisposeable.h"

AbstractDisposeable::AbstractDisposeable(bool spontaneous, QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    if (spontaneous)
        setVisible(true);
}

void AbstractDisposeable::dispose()
{
    deleteLater();
}

qreal AbstractDisposeable::contentOpacity() const
{
    return m_contentOpacity;
}

void AbstractDisposeable::setContentOpacity(qreal opacity)
{
    // Exact comparison on purpose: any change repaints. NaN != NaN.
    if (opacity == m_contentOpacity)
        return;
    m_contentOpacity = opacity;
    update();
    emit contentOpacityChanged();
}
