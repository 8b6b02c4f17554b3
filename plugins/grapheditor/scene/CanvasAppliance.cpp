/*
 * Runs the tool panels around one Canvas and keeps the per-side designs in its article map. That
 * map is the shared state: an entry of its SIDES list can carry a snapshot of that side's design
 * under CURRENT_CA. Content changes, image export and a change of side write the live canvas into
 * the entry at m_currentSide. A change of side then has the Workflow load the new side's snapshot,
 * or start a canvas if there is none. Print sizes come from the same SIDES entries. The canvas is
 * not deleted here, so takeCanvas() has to be called before destruction.
 */
#include "CanvasAppliance.h"
#include "MapKey.h"

#include "Canvas.h"
#include "CanvasModeInfo.h"
#include "CanvasViewContent.h"
#include "GraphEditorResources.h"
#include "GraphicFile.h"
#include "Workflow.h"
#include "App.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QStandardPaths>

namespace {

// The largest thumbnail of a rendered side.
const QSize MAX_ICON_SIZE(191, 191);


bool present(const QVariant& value)
{
    // A missing key gives an invalid variant, while a JSON null gives a valid one that is null, so
    // both tests are needed. An empty list still counts as present, and callers that care check
    // for it themselves.
    return value.isValid() && !value.isNull();
}

Workflow* workflow()
{
    // The cast gives null when no workflow is set or the object has another class, so callers test
    // the result before using it.
    return qobject_cast<Workflow*>(App::workflow);
}

} // namespace

// Fills the controls from the article map before connecting their signals, then attaches the
// canvas and takes the print size from the current side. A null canvas is accepted and leaves the
// option and side controls hidden.
CanvasAppliance::CanvasAppliance(Canvas* canvas, QObject* parent, int side)
    : QObject(parent)
    , m_canvas(canvas)
    , m_panelRoot(new QWidget())
{
    initGraphEditorResources();
    ui.setupUi(m_panelRoot.get());
    // Kept separately because the boxes may be moved to another parent by topbarAddWidget(), where
    // deleting m_panelRoot would no longer reach them.
    m_boxes = { ui.addContentBox, ui.propertiesBox, ui.canvasPropertiesBox, ui.canvasOptionBox, ui.fileBox };

    ui.cbOption_2->clear();
    ui.cbSide->clear();
    QList<QWidget*> filled { ui.cbOption, ui.cbOption_2, ui.cbSide, ui.lbOption, ui.lbOption_2, ui.lbSide };
    for (QWidget* widget : filled)
        widget->hide();
    ui.optionColumn->setContentsMargins(0, 0, 0, 0);
    ui.option2Column->setContentsMargins(0, 0, 0, 0);
    ui.sideColumn->setContentsMargins(0, 0, 0, 0);
    ui.canvasOptionBox->collapse();
    for (QWidget* widget : filled)
        widget->setUpdatesEnabled(false);

    const QVariantMap artikel = m_canvas ? m_canvas->GetArtikel() : QVariantMap();

    const QVariant optionValue = artikel.value(key("MAINOPTION"));
    if (present(optionValue)) {
        const QVariantMap option = optionValue.toMap();
        const QVariant name = option.value(key("BEZEICHNUNG"));
        if (!present(name)) {
            ui.lbOption->setText(tr("Option:"));
        } else {
            ui.lbOption->setText(name.toString() + QLatin1Char(':'));
            const QVariant items = option.value(key("ITEMS"));
            if (option.value(key("TYP")).toString() == key("Combo") && present(items)) {
                const QVariant selected = option.value(key("ITEM_SELECTED"));
                const QVariantMap map = items.toMap();
                // A QVariantMap iterates in string order of its keys, so items keyed 1, 2 and 10
                // are listed as 1, 10, 2. The key is stored as item data, and the entry just added
                // sits at count() - 1, which is how the saved selection is restored.
                for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                    ui.cbOption->addItem(it.value().toString(), it.key());
                    if (present(selected) && selected.toString() == it.key())
                        ui.cbOption->setCurrentIndex(ui.cbOption->count() - 1);
                }
                ui.cbOption->show();
                ui.lbOption->show();
                ui.optionColumn->setContentsMargins(9, 9, 9, 9);
            }
        }
        ui.canvasOptionBox->expand();
    }

    const QVariant sidesValue = artikel.value(key("SIDES"));
    const QVariantList sides = present(sidesValue) ? sidesValue.toList() : QVariantList();
    // With fewer than two sides there is nothing to choose, so the combo stays hidden and
    // sizeSide() falls back to m_currentSide.
    if (sides.size() >= 2) {
        for (const QVariant& entry : sides)
            ui.cbSide->addItem(entry.toMap().value(key("BEZEICHNUNG")).toString());
        if (side >= 0 && side < ui.cbSide->count()) {
            ui.cbSide->setCurrentIndex(side);
            m_currentSide = side;
        }
        ui.cbSide->show();
        ui.lbSide->show();
        ui.sideColumn->setContentsMargins(9, 9, 9, 9);
        ui.canvasOptionBox->expand();
    }

    for (QWidget* widget : filled)
        widget->setUpdatesEnabled(true);

    connect(ui.bText, &QAbstractButton::clicked, this, &CanvasAppliance::slotAddText);
    // Connected only after the combos are filled: adding the first item moves the index from -1 to
    // 0, which would otherwise save and switch sides during construction.
    connect(ui.cbSide, &QComboBox::currentIndexChanged, this, &CanvasAppliance::on_cbSide_currentIndexChanged);
    connect(ui.cbOption, &QComboBox::currentIndexChanged, this, &CanvasAppliance::on_cbOption_currentIndexChanged);
    ui.propertiesBox->collapse();
    connect(ui.saveButton, &QAbstractButton::clicked, this, &CanvasAppliance::slotFileSave);
    connect(ui.loadButton, &QAbstractButton::clicked, this, &CanvasAppliance::slotFileLoad);
    connect(ui.projectCombo, &QComboBox::activated, this, &CanvasAppliance::slotProjectComboActivated);

    if (m_canvas) {
        windowTitleSet(m_canvas->prettyBaseName());
        sceneSet(m_canvas);
    }
    topbarAddWidget(ui.addContentBox, false, -1);
    topbarAddWidget(ui.canvasOptionBox, false, -1);
    topbarAddWidget(ui.propertiesBox, false, -1);
    topbarAddWidget(ui.fileBox, true, -1);

    if (m_canvas) {
        connect(m_canvas, &Canvas::requestContentEditing, this, &CanvasAppliance::slotEditContent);
        connect(m_canvas, &Canvas::showPropertiesWidget, this, &CanvasAppliance::slotShowPropertiesWidget);
        connect(m_canvas, &Canvas::filePathChanged, this, &CanvasAppliance::slotFilePathChanged);
        connect(m_canvas, &Canvas::createContentSignal, this, &CanvasAppliance::delete_createContentSlot);
        connect(m_canvas, &Canvas::deleteContentSignal, this, &CanvasAppliance::delete_createContentSlot);
    }

    // mkdir() creates a single level, so the data folder itself has to exist before its subfolders
    // are made.
    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!data.exists())
        data.mkpath(key("."));
    for (const char* name : { "Sides", "MediumThumbnails", "Images" }) {
        if (!data.exists(key(name)))
            data.mkdir(key(name));
    }
    m_sidesFolder = QDir(data.filePath(key("Sides")));
    m_thumbnailsFolder = QDir(data.filePath(key("MediumThumbnails")));
    m_picturesFolder = QDir(data.filePath(key("Images")));

    if (m_canvas) {
        // The first call takes the size from the side entry. The second is a plain call with no
        // signal behind it, so sender() is null and a fixed size that was just set is kept.
        setExactSizeProject(false);
        slotProjectComboActivated(m_canvas->modeInfo()->projectMode() == CanvasModeInfo::ExactSizeProject ? 1 : 0);
    }
}

// A canvas that is still attached only causes a warning; it is not deleted.
CanvasAppliance::~CanvasAppliance()
{
    if (m_canvas)
        qWarning("CanvasAppliance::~CanvasAppliance: we still have a Canvas. take it before deleting this");
    // The container may have taken the boxes into its layouts; a box it
    // deleted with itself is gone here.
    for (const QPointer<QWidget>& box : std::as_const(m_boxes))
        delete box.data();
    m_panelRoot.reset();
}

// Gives the canvas back to the caller and cuts its signals to this object. Afterwards m_canvas is
// null, so the slots that need it return early and a second call returns null.
Canvas* CanvasAppliance::takeCanvas()
{
    Canvas* canvas = m_canvas;
    if (canvas)
        disconnect(canvas, nullptr, this, nullptr);
    m_canvas = nullptr;
    sceneClear();
    return canvas;
}

QString CanvasAppliance::applianceName() const
{
    return tr("Canvas");
}

// Counts the sides whose saved snapshot has content, not the sides of the product. With three
// sides, one without CURRENT_CA, one with an empty content list and one with two items, the result
// is 1. Unsaved edits are not seen, so save first.
int CanvasAppliance::applianceSides() const
{
    if (!m_canvas)
        return 0;
    const QVariant sides = m_canvas->GetArtikel().value(key("SIDES"));
    if (!present(sides))
        return 0;
    int count = 0;
    const QVariantList list = sides.toList();
    for (const QVariant& entry : list) {
        const QVariant stored = entry.toMap().value(key("CURRENT_CA"));
        if (!present(stored))
            continue;
        const QVariant content = stored.toMap().value(key("content"));
        if (present(content) && !content.toList().isEmpty())
            ++count;
    }
    return count;
}

bool CanvasAppliance::appliancePendingChanges() const
{
    return m_canvas && m_canvas->pendingChanges();
}

// An empty path asks GraphicFile for a target, starting from the canvas's current path. If that
// gives none, nothing is written and the result is false.
bool CanvasAppliance::applianceSave(const QString& path)
{
    if (!m_canvas)
        return false;
    QString target = path;
    if (target.isEmpty())
        target = GraphicFile::getSaveGraphicFile(m_canvas->filePath());
    if (target.isEmpty())
        return false;
    return GraphicFile::saveV2(target, m_canvas);
}

QVariantMap CanvasAppliance::applianceSaveToMap(bool withSideContents)
{
    if (!m_canvas)
        return QVariantMap();
    QVariantMap map = GraphicFile::saveToMap(m_canvas);
    // saveCurrentAppliance() stores this map as one side's CURRENT_CA. If the copied sides kept
    // their own snapshots, each save would nest the earlier ones and the map would keep growing.
    // Only copies are stripped, so the canvas's own article map keeps its snapshots.
    if (!withSideContents) {
        QVariantMap artikel = map.value(key("Artikel")).toMap();
        const QVariant sides = artikel.value(key("SIDES"));
        if (present(sides)) {
            QVariantList stripped;
            const QVariantList list = sides.toList();
            for (const QVariant& entry : list) {
                QVariantMap side = entry.toMap();
                side.remove(key("CURRENT_CA"));
                stripped.append(side);
            }
            artikel.insert(key("SIDES"), stripped);
        }
        map.insert(key("Artikel"), artikel);
    }
    return map;
}

// Renders the canvas at its print size in pixels with the tools hidden, then writes the picture
// and a thumbnail under fixed names that the next call overwrites. The current side is saved to
// the article map even when there is no print size.
void CanvasAppliance::saveImage()
{
    if (!m_canvas)
        return;
    const QString target = m_picturesFolder.filePath(key("temp.jpg"));
    const QSize size = m_canvas->modeInfo()->fixedPrinterPixels();
    if (size.isEmpty()) {
        // A canvas without a print size has nothing to render.
        qDebug() << tr("Error rendering to the file '%1'").arg(target);
        saveCurrentAppliance();
        return;
    }
    const QImage image = m_canvas->renderedImage(size, Qt::IgnoreAspectRatio, true);
    if (!image.save(target, "JPG", 100) && QFileInfo::exists(target)) {
        qDebug() << tr("Error rendering to the file '%1'").arg(target);
    } else {
        const QString small = m_thumbnailsFolder.filePath(key("temp.jpg"));
        // Keeps the proportions inside the icon limit: an image of 400 by 200 becomes 191 by 95.
        const QImage thumbnail = image.scaled(MAX_ICON_SIZE, Qt::KeepAspectRatio, Qt::FastTransformation);
        if (!thumbnail.save(small, "JPG", 100) && QFileInfo::exists(small))
            qDebug() << tr("Error rendering to the smallfile '%1'").arg(small);
    }
    saveCurrentAppliance();
}

void CanvasAppliance::slotAddText()
{
    if (!m_canvas)
        return;
    m_canvas->addTextContent();
    setFocusToScene();
}

void CanvasAppliance::slotProjectComboActivated(int index)
{
    if (!m_canvas)
        return;
    // A choice made in the combo passes false, so the size is read again from the side entry. A
    // direct call, as in the constructor, passes true and keeps a fixed size that is already set.
    if (index == 1)
        setExactSizeProject(sender() != ui.projectCombo);
    else if (index == 0)
        setFreeProject();
}

bool CanvasAppliance::slotFileSave()
{
    return applianceSave(QString());
}

bool CanvasAppliance::slotFileLoad()
{
    Workflow* flow = workflow();
    return flow && flow->loadCanvas_A(QString(), true, false, QString());
}

// Acts only on content that is itself an embedded canvas, which the Workflow then opens for
// editing. Other content is ignored.
void CanvasAppliance::slotEditContent(AbstractContent* content)
{
    if (!content)
        return;
    auto* embedded = qobject_cast<CanvasViewContent*>(content);
    Workflow* flow = workflow();
    if (embedded && flow)
        flow->stackSlaveCanvas_A(embedded);
}

void CanvasAppliance::slotShowPropertiesWidget(QWidget* panel)
{
    // takeAt() hands over the layout item but not the deletion of its widget, so both are deleted
    // here. The old panel is gone at once, and its pointer must not be used afterwards.
    if (QLayoutItem* item = ui.propLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (ui.propLayout->count() > 0)
        qWarning("CanvasAppliance::slotShowPropertiesWidget: problem in the properties layout: not empty (%d)",
                 int(ui.propLayout->count()));
    if (!panel) {
        ui.propertiesBox->collapse();
        return;
    }
    panel->setParent(ui.propertiesBox);
    ui.propLayout->addWidget(panel);
    ui.propertiesBox->setTitle(panel->windowTitle());
    ui.propertiesBox->expand();
}

void CanvasAppliance::slotFilePathChanged()
{
    if (m_canvas)
        windowTitleSet(m_canvas->prettyBaseName());
}

void CanvasAppliance::on_cbSide_currentIndexChanged(int index)
{
    if (!m_canvas)
        return;
    // Has to run first, while m_currentSide still names the side being left; otherwise the old
    // design would be stored under the new side.
    saveCurrentAppliance();
    Workflow* flow = workflow();
    if (flow)
        flow->SetSide(index);
    // Reads the new side's size although m_currentSide is still the old one, because sizeSide()
    // prefers the index of the visible combo.
    setExactSizeProject(false);
    m_canvas->SetArtikelImage(QString());
    m_currentSide = index;

    const QVariant sides = m_canvas->GetArtikel().value(key("SIDES"));
    if (!present(sides) || !flow)
        return;
    const QVariantList list = sides.toList();
    const QVariant entry = index >= 0 && index < list.size() ? list.at(index) : QVariant();
    const QVariant stored = present(entry) ? entry.toMap().value(key("CURRENT_CA")) : QVariant();
    if (!present(stored))
        flow->startCanvas_A();
    else
        flow->loadCanvas_A(stored.toMap(), false, false);
}

// Stores the key of the chosen item, not its label, as ITEM_SELECTED. Both maps are copies, so the
// inner one is inserted back into the article map and that is set on the canvas again.
void CanvasAppliance::on_cbOption_currentIndexChanged(int)
{
    if (!m_canvas)
        return;
    QVariantMap artikel = m_canvas->GetArtikel();
    const QVariant option = artikel.value(key("MAINOPTION"));
    if (present(option)) {
        QVariantMap map = option.toMap();
        map.insert(key("ITEM_SELECTED"), ui.cbOption->currentData());
        artikel.insert(key("MAINOPTION"), map);
    }
    m_canvas->SetArtikel(artikel);
}

void CanvasAppliance::delete_createContentSlot()
{
    // The count comes from the saved snapshots, so saving must come before it or the signal would
    // report the state before this change.
    saveCurrentAppliance();
    emit AdditionalSideSignal(applianceSides());
}

// Needs a canvas, which callers check. With keepSize a fixed size already set stays; otherwise
// landscape, resolution and size are read from the side entry before the mode is switched and the
// scene resized.
void CanvasAppliance::setExactSizeProject(bool keepSize)
{
    CanvasModeInfo* mode = m_canvas->modeInfo();
    if (!keepSize || !mode->fixedSize()) {
        const QVariant sidesValue = m_canvas->GetArtikel().value(key("SIDES"));
        const QVariantList sides = present(sidesValue) ? sidesValue.toList() : QVariantList();
        if (sides.isEmpty()) {
            // Without sides there is no size to take.
            setFreeProject();
            return;
        }
        // Keeps the index inside the list: an empty combo selection of -1 becomes 0, and 4 with
        // three sides becomes 2.
        const int index = qBound(0, sizeSide(), int(sides.size()) - 1);
        const QVariantMap side = sides.at(index).toMap();
        mode->setPrintLandscape(side.value(key("landscape")).toBool());
        // The fraction is dropped, so 300.7 becomes 300.
        mode->setPrintDpi(float(int(side.value(key("dpi")).toDouble())));
        // Dividing by 2.54 turns centimetres into inches: a width of 21 gives about 8.27.
        mode->setFixedSizeInches(QSizeF(side.value(key("w")).toDouble() / 2.54, side.value(key("h")).toDouble() / 2.54));
    }
    mode->setProjectMode(CanvasModeInfo::ExactSizeProject);
    m_canvas->adjustSceneSize();
}

// Needs a canvas, like setExactSizeProject(), which falls back to this when the article has no
// sides. The size of -1 by -1 is an invalid QSizeF and replaces any earlier print size.
void CanvasAppliance::setFreeProject()
{
    CanvasModeInfo* mode = m_canvas->modeInfo();
    mode->setFixedSizeInches(QSizeF(-1, -1));
    mode->setProjectMode(CanvasModeInfo::NormalProject);
    m_canvas->adjustSceneSize();
}

int CanvasAppliance::sizeSide() const
{
    // isVisible() is also false while a parent widget is hidden, so a filled combo on a panel not
    // yet shown still leads to m_currentSide.
    if (ui.cbSide->isVisible() && ui.cbSide->count() > 0)
        return ui.cbSide->currentIndex();
    return m_currentSide;
}

// Writes the live canvas into the article map as the snapshot of m_currentSide, replacing the
// previous one and leaving the entry's other values alone.
void CanvasAppliance::saveCurrentAppliance()
{
    if (!m_canvas)
        return;
    const QVariantMap content = applianceSaveToMap(false);
    QVariantMap artikel = m_canvas->GetArtikel();
    QVariantList sides;
    const QVariant value = artikel.value(key("SIDES"));
    if (present(value)) {
        sides = value.toList();
        // With two sides and m_currentSide 1 the second entry is updated. An index outside the
        // list, such as 0 with an empty list, appends an entry holding only the snapshot.
        if (m_currentSide >= 0 && m_currentSide < sides.size()) {
            QVariantMap entry = sides.at(m_currentSide).toMap();
            entry.insert(key("CURRENT_CA"), content);
            sides.replace(m_currentSide, entry);
        } else {
            sides.append(QVariantMap { { key("CURRENT_CA"), content } });
        }
    }
    // If SIDES was missing, an empty list is stored, which setExactSizeProject() treats as having
    // no sides.
    artikel.insert(key("SIDES"), sides);
    m_canvas->SetArtikel(artikel);
}
