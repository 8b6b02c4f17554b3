#pragma once

#include "AbstractContent.h"
#include "PictureEffect.h"

#include <QPair>
#include <QPixmap>
#include <QStringList>

class CanvasModeInfo;
class CPixmap;
class PictureProperties;

// A picture file on the canvas, with the effects applied to it and its
// entry in a stored design (including the search for a moved file).
class PictureContent : public AbstractContent
{
    Q_OBJECT
    Q_PROPERTY(bool externalEdit READ externalEdit WRITE setExternalEdit)

public:
    PictureContent(bool spontaneous, QGraphicsScene* scene, QGraphicsItem* parent, QRect rect, int snapDistance,
                   int handleSize, QRectF zone, bool oversize);
    ~PictureContent() override;

    // Loads the file (turned by its Exif orientation, white made
    // transparent); false leaves the item without picture.
    bool loadFromFile(const QString& path, bool rememberPath, bool resetRatio);
    void applyPostLoadEffects();
    void addEffect(const PictureEffect& effect);
    void crop();
    // Emits SetQualiLabel with the picture's effective print resolution.
    void QualityCheck(CanvasModeInfo* mode);

    CPixmap* picture() const { return m_picture; }
    QStringList pictureUrls() const { return m_pictureUrls; }
    QRectF pictureZone() const { return m_pictureZone; }
    bool externalEdit() const { return m_externalEdit; }
    void setExternalEdit(bool on) { m_externalEdit = on; }

    QString contentName() const override;
    bool fromMap(QVariantMap& map, const QDir& projectDir, QString projectFilePath) override;
    QVariantMap toMap(const QDir& projectDir) const override;
    void drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode mode) override;
    QPixmap toPixmap(const QSize& size, Qt::AspectRatioMode mode) override;
    int contentHeightForWidth(int width) const override;
    int contentWidthForHeight(int height) const override;
    bool contentOpaque() const override;
    ContentProperties* createPropertyWidget(ContentProperties* panel = nullptr) override;

signals:
    void requestCrop();
    void applyEffect(const PictureEffect& effect, bool all);
    void SetQualiLabel(int dpi, int printDPI);

public slots:
    void on_btFarbe_clicked();
    void on_btSephia_clicked();
    void on_btSW_clicked();

    // True from a mouse press on the item until the next release on it.
    bool isPressed() const { return m_pressed; }

protected:
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool loadCandidate(const QString& path);
    // loadFromFile() with the file's picture already in hand; takes it.
    bool loadPicture(CPixmap* picture, const QString& path, bool rememberPath, bool resetRatio);
    // The zone's top-left corner relative to the item's.
    QPointF zoneOffset() const;
    // Cuts the painting to clip, turned back against the item's rotation.
    void setZoneClip(QPainter* painter, const QRectF& clip) const;

    CPixmap* m_picture = nullptr;
    QString m_relativeFilePath;
    QStringList m_pictureUrls;
    QPixmap m_cachedPixmap;
    bool m_opaque = false;
    QList<PictureEffect> m_pendingEffects;
    QRectF m_pictureZone;
    bool m_externalEdit = false;
    bool m_pressed = false;
};
