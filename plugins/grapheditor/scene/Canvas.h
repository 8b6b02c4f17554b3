/*
 * Holds the editable state of one design scene and links it to the panel code around it. Edits
 * come in through slots, scene events and the create and delete calls, and signals tell the host
 * when the background, file path, contents or property panel change. A design goes out and comes
 * back as JSON or is rendered into an image, while the article map is exchanged by value. The list
 * getters return copies of the lists, but the pointers inside still refer to the live items.
 */
#pragma once

#include "AbstractScene.h"
#include "PictureEffect.h"

#include <QDir>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QVariantMap>

class AbstractContent;
class CanvasModeInfo;
class PictureContent;
class QGraphicsView;
class TextContent;

// The design surface of one product side: the product's own images around,
// under and over the printable area, the print zones, the customer's items,
// a background and an optional title. The parent workflow supplies the
// article map.
class Canvas : public AbstractScene
{
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)

public:
    enum BackMode { Transparent = 0, Black = 1, White = 2, Gradient = 3 };

    Canvas(int screenDpiX, int screenDpiY, QObject* parent, int side, QString option, bool border);
    ~Canvas() override;

    // Returns a copy, so a caller that edits the map has to pass it back through SetArtikel() for
    // the change to reach the canvas.
    QVariantMap GetArtikel() const;
    void SetArtikel(QVariantMap artikel);
    void SetArtikelImage(QString option);

    void resize(const QSize& size) override;
    void resizeEvent() override;
    void pasteFromClipboard() override;
    void SetMimeData(QMimeData* data) override;

    CanvasModeInfo* modeInfo() const { return m_modeInfo; }
    QGraphicsView* mainGraphicsView() const;

    void setBackMode(BackMode mode);
    BackMode backMode() const { return m_backMode; }
    // Only stores the flag. It requests no repaint, so the scene looks the same until something
    // else triggers drawing.
    void setEmbeddedPainting(bool on) { m_embeddedPainting = on; }
    QString title() const { return m_title; }

    bool pendingChanges() const;
    QString filePath() const;
    void setFilePath(const QString& path);
    // Gives m_filePath exactly as held, without going through filePath(), the getter behind the
    // property.
    QString storedFilePath() const { return m_filePath; }
    QString prettyBaseName() const;

    void renderVisible(QPainter* painter, const QRectF& target, const QRectF& source, Qt::AspectRatioMode mode,
                       bool hideTools);
    QImage renderedImage(const QSize& size, Qt::AspectRatioMode mode, bool hideTools);

    PictureContent* createPicture(const QPoint& pos, bool spontaneous);
    TextContent* createText(const QPoint& pos, bool spontaneous);
    void initContent(AbstractContent* content, const QPoint& pos);
    void addTextContent();
    QPoint visibleCenter() const;
    void deleteContent(AbstractContent* content);
    void clearContent();

    void saveToJson(QJsonDocument& doc) const;
    void loadFromJson(QJsonDocument& doc);

    QList<AbstractContent*> contents() const { return m_content; }
    QList<QGraphicsItem*> productImages() const { return m_productImages; }
    QList<QGraphicsItem*> editOpacityImages() const { return m_editOpacityImages; }
    QList<QPair<QRectF, int>> zones() const { return m_zones; }
    int sideIndex() const { return m_side; }
    QDir productImageFolder() const { return m_productImageFolder; }

signals:
    void backConfigChanged();
    void requestContentEditing(AbstractContent* content);
    // The receiver takes over the widget: CanvasAppliance reparents it and deletes it when the
    // next panel arrives. A null pointer closes the properties box.
    void showPropertiesWidget(QWidget* widget);
    void filePathChanged();
    // CanvasAppliance answers this signal and deleteContentSignal() by saving the canvas into its
    // article map and recounting the used sides. With a direct connection that happens during the
    // emit, so m_content must already be up to date.
    void createContentSignal();
    void deleteContentSignal();

public slots:
    void slotSelectionChanged();
    void slotConfigureContent(const QPoint& scenePoint);
    void slotEditContent();
    void slotStackContent(int op);
    void slotDeleteContent();
    void slotApplyEffect(const PictureEffect& effect, bool allPictures);
    void slotCrop();
    void slotContentSizeChanged();
    void selectionChangedSlot(bool selected);
    void setEditOpacity(bool on);
    void slotFlipHorizontally();
    void slotFlipVertically();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& exposed) override;
    void drawForeground(QPainter* painter, const QRectF& exposed) override;

private:
    QVariantMap currentSideMap() const;
    AbstractContent* createEmbeddedCanvas();
    // Creates and loads one picture per existing file from pos on.
    void placeFiles(const QStringList& paths, QPoint pos, bool processEvents, bool nextZone);
    void applyToPictures(const PictureEffect& effect, bool allPictures);

    QString m_filePath;
    QDir m_projectDir;
    CanvasModeInfo* m_modeInfo = nullptr;
    QList<AbstractContent*> m_content;
    BackMode m_backMode = White;
    int m_backRatio = 2;
    QString m_title;
    QPixmap m_checker;
    QList<QGraphicsItem*> m_productImages;
    QList<QGraphicsItem*> m_editOpacityImages;
    bool m_embeddedPainting = false;
    // Mutable so that const members can update it too.
    mutable bool m_changes = false;
    QDir m_productImageFolder;
    // Has no setter here; a change of side in CanvasAppliance goes through the Workflow instead.
    int m_side;
    QString m_option;
    QList<QPair<QRectF, int>> m_zones;
};
