#pragma once

#include "AbstractAppliance.h"
#include "ui_CanvasApplianceElements.h"

#include <QDir>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class AbstractContent;
class Canvas;

// Edits one canvas: one print side of the product, or a canvas embedded in
// an item. Publishes the canvas and four boxes of its side panel (insert,
// options and sides, the selection's properties, file) on the container,
// stores the side's design in the article map after every change, switches
// sides and renders the side for the order.
class CanvasAppliance : public QObject, public PlugGui::AbstractAppliance
{
    Q_OBJECT
    Q_INTERFACES(PlugGui::AbstractAppliance)

public:
    // The canvas stays the caller's; take it back with takeCanvas() before
    // deleting the appliance.
    CanvasAppliance(Canvas* canvas, QObject* parent, int side);
    ~CanvasAppliance() override;

    Canvas* takeCanvas();
    Canvas* canvas() const { return m_canvas; }
    int currentSide() const { return m_currentSide; }
    // The side panel's widgets.
    Ui_CanvasApplianceElements& form() { return ui; }

    QString applianceName() const override;
    // The print sides whose stored design holds at least one item.
    int applianceSides() const override;
    bool appliancePendingChanges() const override;
    // An empty path asks for a file name; false when none was given or the
    // file could not be written.
    bool applianceSave(const QString& path) override;
    // The canvas's project document; without side contents every side of
    // "Artikel" lacks "CURRENT_CA".
    QVariantMap applianceSaveToMap(bool withSideContents) override;
    // "temp.jpg" at print size in "Images" and as thumbnail in
    // "MediumThumbnails"; then stores the side.
    void saveImage() override;

signals:
    void AdditionalSideSignal(int sides);

public slots:
    void slotAddText();
    void slotProjectComboActivated(int index);
    bool slotFileSave();
    bool slotFileLoad();
    void slotEditContent(AbstractContent* content);
    void slotShowPropertiesWidget(QWidget* panel);
    void slotFilePathChanged();
    void on_cbSide_currentIndexChanged(int index);
    void on_cbOption_currentIndexChanged(int index);
    void delete_createContentSlot();

private:
    void setExactSizeProject(bool keepSize);
    void setFreeProject();
    // The side whose size the canvas takes: the chosen side while the combo
    // is on screen, else the side the canvas was made for.
    int sizeSide() const;
    void saveCurrentAppliance();

    Ui_CanvasApplianceElements ui;
    Canvas* m_canvas;
    std::unique_ptr<QWidget> m_panelRoot;
    QDir m_sidesFolder;
    int m_currentSide = 0;
    QDir m_thumbnailsFolder;
    QDir m_picturesFolder;
    // The boxes the container may take into its own layouts.
    QList<QPointer<QWidget>> m_boxes;
};
