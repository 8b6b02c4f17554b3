/*
 * Creates an inner canvas from a stored map, paints it into the item's rectangle and writes it
 * back as JSON data. The canvas can be lent out through takeResource() and comes back through
 * returnResource(); in between m_canvas is null and m_taken is set. Changes in the inner scene
 * trigger a repaint of the item, and m_canvasSize remembers the last known size for the time
 * without a canvas.
 */
#include "CanvasViewContent.h"

#include "Canvas.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

CanvasViewContent::CanvasViewContent(bool spontaneous, QGraphicsScene* scene, QGraphicsItem* parent)
    : AbstractContent(scene, spontaneous, parent, QRect(-100, -75, 200, 150), 15, 16, true, QRectF(), false)
{
}

CanvasViewContent::~CanvasViewContent()
{
    if (m_taken)
        qWarning("CanvasViewContent::~CanvasViewContent: canvas still exported");
    // While the canvas is lent out this pointer is null, so the borrower's canvas is not deleted
    // here.
    delete m_canvas;
}

QString CanvasViewContent::contentName() const
{
    return tr("Canvas View");
}

// Reads "canvas" directly from the given map, that is, from the inner map that toMap() wraps under
// "embedded-canvas". The base values are applied even when a canvas exists already and false is
// returned.
bool CanvasViewContent::fromMap(QVariantMap& map, const QDir& projectDir, QString projectFilePath)
{
    AbstractContent::fromMap(map, projectDir, projectFilePath);
    if (m_canvas) {
        qWarning("CanvasViewContent::fromXml: canvas already set. skipping.");
        return false;
    }
    m_canvas = new Canvas(96, 96, this, 0, QString(), true);
    connect(m_canvas, &QGraphicsScene::changed, this, &CanvasViewContent::slotRepaintCanvas);
    m_canvas->setEmbeddedPainting(true);
    QJsonDocument doc(QJsonObject::fromVariantMap(map.value(QStringLiteral("canvas")).toMap()));
    m_canvas->loadFromJson(doc);
    m_canvas->resizeAutoFit();
    m_canvasSize = m_canvas->sceneSize();
    update();
    return true;
}

QVariantMap CanvasViewContent::toMap(const QDir& projectDir) const
{
    QVariantMap map = AbstractContent::toMap(projectDir);
    if (m_canvas) {
        QJsonDocument doc;
        m_canvas->saveToJson(doc);
        map.insert(QStringLiteral("canvas"), doc.object().toVariantMap());
    } else {
        qWarning("CanvasViewContent::toMap: can't save canvas to xml, taken or not present");
    }
    return QVariantMap { { QStringLiteral("embedded-canvas"), map } };
}

void CanvasViewContent::drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode)
{
    if (m_taken) {
        painter->fillRect(target, Qt::red);
        return;
    }
    // The scene is stretched to fill the target; the aspect ratio comes from
    // contentHeightForWidth(), not from here.
    if (m_canvas)
        m_canvas->render(painter, target, m_canvas->sceneRectangle(), Qt::IgnoreAspectRatio);
}

// Scales the width by the canvas's proportions: a 400 by 300 canvas at width 200 gives 150.
// Without a canvas the remembered size steps in, and without that the item is square.
int CanvasViewContent::contentHeightForWidth(int width) const
{
    if (m_canvas && m_canvas->sceneRectangle().width() > 0)
        return int(width * m_canvas->sceneRectangle().height() / m_canvas->sceneRectangle().width());
    if (m_canvasSize.width() > 0)
        return width * m_canvasSize.height() / m_canvasSize.width();
    return width;
}

// The void pointer is made from a Canvas*, so the receiver must cast it back to exactly that type.
// Ownership goes with it, as m_canvas is cleared.
QVariant CanvasViewContent::takeResource()
{
    if (m_taken) {
        qWarning("CanvasViewContent::takeResource: already taken");
        return QVariant();
    }
    if (m_canvas)
        m_canvas->setEmbeddedPainting(false);
    m_taken = true;
    QVariant resource = QVariant::fromValue(static_cast<void*>(m_canvas));
    m_canvas = nullptr;
    update();
    return resource;
}

void CanvasViewContent::returnResource(const QVariant& canvas)
{
    if (!m_taken)
        qWarning("CanvasViewContent::returnResource: not taken");
    if (m_canvas) {
        qWarning("CanvasViewContent::returnResource: we already have one canvas, shouldn't return one");
        delete m_canvas;
        m_canvas = nullptr;
    }
    m_canvas = static_cast<Canvas*>(canvas.value<void*>());
    if (m_canvas) {
        // Makes the item the canvas's QObject parent again, whatever parent the borrower gave it.
        m_canvas->setParent(this);
        m_canvas->setEmbeddedPainting(true);
        m_canvasSize = m_canvas->sceneSize();
    }
    m_taken = false;
    resizeContents(contentRect(), true);
    update();
}

void CanvasViewContent::slotRepaintCanvas(const QList<QRectF>&)
{
    update();
}
