/*
 * Shows an AbstractScene with zoom, rotation and perspective, and draws a shadow strip along its
 * top edge. Changes of scale, rotation or perspective go through slotUpdateViewTransform(), which
 * builds one matrix and then calls slotLayoutScene() to choose scroll bars and drag mode. Resizes
 * and scene size changes enter at slotLayoutScene() directly. The view does not delete the scene
 * it shows, and it clears its pointer when the scene is destroyed elsewhere.
 */
#include "SceneView.h"

#include "AbstractScene.h"

#include <QAction>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QTimer>
#include <QWheelEvent>

void RubberBandStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (element == CE_RubberBand) {
        painter->save();
        // The option's rectangle is in viewport pixels, so a transform left on the painter would
        // misplace the band.
        painter->resetTransform();
        QColor colour = option->palette.color(QPalette::Current, QPalette::Highlight);
        painter->setPen(colour);
        colour.setAlpha(80);
        painter->setBrush(colour);
        // The pen draws its right and bottom lines just outside the rectangle's size, hence one
        // pixel less.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    QCommonStyle::drawControl(element, option, painter, widget);
}

int RubberBandStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const
{
    // Without a mask the whole band is painted, so the translucent filling shows and not just a
    // frame.
    if (hint == SH_RubberBand_Mask)
        return 0;
    return QCommonStyle::styleHint(hint, option, widget, returnData);
}

SceneView::SceneView(QWidget* parent)
    : QGraphicsView(parent)
{
    setInteractive(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setDragMode(QGraphicsView::RubberBandDrag);
    setAcceptDrops(true);
    setFrameStyle(0);

    QPalette pal;
    // No base brush, so the view does not fill its background with the palette's colour.
    pal.setBrush(QPalette::Base, Qt::NoBrush);
    setPalette(pal);

    m_style = new RubberBandStyle;
    // setStyle() does not take ownership, so the destructor has to delete the style.
    viewport()->setStyle(m_style);

    auto* paste = new QAction(tr("Paste"), this);
    paste->setShortcut(QKeySequence(tr("CTRL+V")));
    connect(paste, &QAction::triggered, this, &SceneView::slotPasteActionTriggered);
    addAction(paste);

    setCacheMode(QGraphicsView::CacheBackground);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

SceneView::~SceneView()
{
    delete m_shadowTile;
    // Detached before it is deleted, so that the viewport does not keep a pointer to a dead style.
    viewport()->setStyle(nullptr);
    delete m_style;
}

void SceneView::setScene(AbstractScene* scene)
{
    if (scene == m_abstractScene)
        return;
    // Otherwise signals of the former scene would still change the layout and transform of this
    // view.
    if (m_abstractScene)
        disconnect(m_abstractScene, nullptr, this, nullptr);
    m_abstractScene = scene;
    QGraphicsView::setScene(scene);
    if (!scene)
        return;
    connect(scene, &QObject::destroyed, this, &SceneView::slotSceneDestroyed);
    connect(scene, &AbstractScene::sceneSizeChanged, this, &SceneView::slotLayoutScene);
    connect(scene, &AbstractScene::scenePerspectiveChanged, this, &SceneView::slotUpdateViewTransform);
    connect(scene, &AbstractScene::sceneRotationChanged, this, &SceneView::slotUpdateViewTransform);
    slotLayoutScene();
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
}

AbstractScene* SceneView::scene() const
{
    return m_abstractScene;
}

// Releases the scene without deleting it; the caller gets the pointer, or null when none was set.
AbstractScene* SceneView::takeScene()
{
    AbstractScene* taken = m_abstractScene;
    setScene(nullptr);
    return taken;
}

double SceneView::viewScale() const
{
    return m_viewScale;
}

void SceneView::setViewScale(double scale)
{
    if (scale == m_viewScale)
        return;
    // Values close to 1 snap to exactly 1, so 1.01 becomes 1.0. slotUpdateViewTransform() then
    // leaves out the scaling.
    m_viewScale = (scale > 0.98 && scale < 1.02) ? 1.0 : scale;
    slotUpdateViewTransform();
    emit viewScaleChanged();
}

void SceneView::slotLayoutScene()
{
    if (!m_abstractScene)
        return;
    m_abstractScene->resize(viewport()->contentsRect().size());

    QSize needed = m_abstractScene->sceneSize();
    if (!transform().isIdentity()) {
        const QRectF mapped = transform().mapRect(m_abstractScene->sceneRect());
        needed = QSize(qRound(mapped.width()), qRound(mapped.height()));
    }
    // Measured against the view's own size, not the viewport's, which shrinks when scroll bars
    // appear. Otherwise showing the bars could change the answer.
    const bool tooBig = needed.width() > width() || needed.height() > height();
    const Qt::ScrollBarPolicy policy = tooBig ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Changing a policy can resize the viewport and lead back here through resizeEvent(); setting
    // it only when it differs ends that loop.
    if (horizontalScrollBarPolicy() != policy)
        setHorizontalScrollBarPolicy(policy);
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);

    if (m_abstractScene->sceneSelectable())
        setDragMode(QGraphicsView::RubberBandDrag);
    else
        setDragMode(tooBig ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
    update();
}

void SceneView::slotUpdateViewTransform()
{
    // The call made last acts on a point first: the scene's centre moves to the origin, is tilted
    // and turned there, moves back, and the scale comes at the end. With scale 2 a centre at (50,
    // 40) lands on (100, 80).
    QTransform t;
    if (m_viewScale != 1.0)
        t.scale(m_viewScale, m_viewScale);
    if (m_abstractScene) {
        const QPointF c = m_abstractScene->sceneRect().center();
        t.translate(c.x(), c.y());
        if (m_abstractScene->rotation() != 0)
            t.rotate(m_abstractScene->rotation());
        const QPointF perspective = m_abstractScene->perspective();
        if (perspective.x() != 0 || perspective.y() != 0) {
            t.rotate(perspective.y(), Qt::XAxis);
            t.rotate(perspective.x(), Qt::YAxis);
        }
        t.translate(-c.x(), -c.y());
    }
    setTransform(t, false);
    slotLayoutScene();
}

void SceneView::slotPasteActionTriggered()
{
    if (m_abstractScene)
        m_abstractScene->pasteFromClipboard();
}

void SceneView::slotSceneDestroyed(QObject* object)
{
    if (object == m_abstractScene)
        m_abstractScene = nullptr;
}

void SceneView::wheelEvent(QWheelEvent* event)
{
    // The wheel does not change the scale here. It emits one step down or up, as long as the scale
    // is above 0.1 or below 15, and the event is accepted even at the limits so that the view does
    // not scroll instead.
    if (m_abstractScene && m_abstractScene->sceneSelectable()) {
        const int delta = event->angleDelta().y();
        if (delta < 0 && m_viewScale > 0.1)
            emit ZoomSliderChange(-1);
        else if (delta > 0 && m_viewScale < 15)
            emit ZoomSliderChange(1);
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

void SceneView::paintEvent(QPaintEvent* event)
{
    m_paintClock.start();
    QGraphicsView::paintEvent(event);
    // One paint of 99 ms or less starts the count again, so only slow paints in a row add up.
    if (m_paintClock.elapsed() <= 99) {
        m_heavyCounter = 0;
        return;
    }
    // Counting from 0, the seventh slow paint in a row creates the timer. Each further slow paint
    // restarts it, so heavyRepaint comes one second after the last of them.
    if (m_heavyCounter++ >= 6) {
        m_heavyCounter = -100;
        if (!m_heavyTimer) {
            m_heavyTimer = new QTimer(this);
            m_heavyTimer->setSingleShot(true);
            connect(m_heavyTimer, &QTimer::timeout, this, &SceneView::heavyRepaint);
        }
    }
    if (m_heavyTimer)
        m_heavyTimer->start(1000);
}

void SceneView::resizeEvent(QResizeEvent* event)
{
    // The viewport's resize events arrive here too, also when the scroll
    // bars come and go because the zoom changed. Only a change of the view's
    // own size is announced: a new zoom fit then would undo the user's zoom.
    if (size() != m_announcedSize) {
        m_announcedSize = size();
        emit SceneResized(size());
    }
    QGraphicsView::resizeEvent(event);
    slotLayoutScene();
}

void SceneView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QGraphicsView::drawForeground(painter, rect);
    // Built at the first drawing and then reused; the gradient fades from dark at the top to clear
    // at 8 pixels.
    if (!m_shadowTile) {
        m_shadowTile = new QPixmap(64, 8);
        m_shadowTile->fill(Qt::transparent);
        QLinearGradient gradient(0, 0, 0, 8);
        gradient.setColorAt(0.0, QColor(0, 0, 0, 64));
        gradient.setColorAt(0.4, QColor(0, 0, 0, 16));
        gradient.setColorAt(0.7, QColor(0, 0, 0, 5));
        gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
        QPainter tilePainter(m_shadowTile);
        tilePainter.fillRect(0, 0, 64, 8, gradient);
    }
    if (!transform().isIdentity()) {
        // With a transform the strip is drawn in viewport pixels, so it is not scaled or turned
        // with the scene.
        painter->resetTransform();
        const QRect contents = viewport()->contentsRect();
        painter->drawTiledPixmap(QRect(contents.left(), contents.top(), contents.width(), 8), *m_shadowTile);
        return;
    }
    const int y = int(mapToScene(QPoint(0, 0)).y());
    // Skipped when the area to be painted starts below the strip.
    if (rect.top() < y + 8)
        painter->drawTiledPixmap(QRect(int(rect.left()), y, int(rect.width()), 8), *m_shadowTile);
}
