/*
 * Shows the library as a grid and exports the selected pictures. The list is filled with grey
 * placeholders after the first show; scans started by scrolling, resizing and filling then request
 * thumbnails just for cells near the visible area. Pressing the accept button switches the dialog
 * to exporting: scans stop, the controls are disabled and an Exporter reports into the progress
 * bar. Its finished signal closes the dialog, accepted if at least one file was written. Items are
 * found by their asset id, which links list, loader and exporter.
 */
#include "PhotosPickerDialog.h"

#include "MacPhotos.h"
#include "PhotosExporter.h"
#include "PhotosThumbLoader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kIconEdge = 168;
constexpr int kIdRole = Qt::UserRole; // 256
// Pixels above and below the visible area for which thumbnails are requested ahead of scrolling.
constexpr int kScanMargin = 600;
} // namespace

PhotosPickerDialog::PhotosPickerDialog(QWidget* parent, QString exportFolder)
    : QDialog(parent)
    , m_exportFolder(std::move(exportFolder))
{
    setWindowTitle(tr("Fotos aus der Mediathek wählen"));
    resize(940, 680);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(tr("Lade Fotos-Mediathek…"), this);
    layout->addWidget(m_status, 0);

    m_list = new QListWidget(this);
    m_list->setViewMode(QListView::IconMode);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets the view reuse the size of one item for the whole list, which matters with large
    // libraries.
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(kIconEdge, kIconEdge));
    m_list->setGridSize(QSize(180, 180));
    m_list->setSpacing(4);
    m_list->setWordWrap(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_list, 1);

    m_progress = new QProgressBar(this);
    m_progress->hide();
    layout->addWidget(m_progress, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(tr("Abbrechen"), this);
    m_accept = new QPushButton(tr("Übernehmen"), this);
    m_accept->setDefault(true);
    m_accept->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_accept);
    layout->addLayout(buttons);

    // Starting a running timer restarts it, so steady scrolling leads to one scan 60 ms after the
    // last movement instead of one per event.
    m_scanTimer = new QTimer(this);
    m_scanTimer->setSingleShot(true);
    m_scanTimer->setInterval(60);

    m_loader = new MacPhotosKit::ThumbLoader(this);
    // The edge is rounded to device pixels and then doubled: a ratio of 2 gives 336 and then 672.
    m_loader->setEdgePixels(int(devicePixelRatioF() * kIconEdge + 0.5) * 2);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &PhotosPickerDialog::startExport);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &PhotosPickerDialog::selectionChanged);
    connect(m_scanTimer, &QTimer::timeout, this, &PhotosPickerDialog::scanThumbs);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &PhotosPickerDialog::scheduleThumbScan);
    connect(m_loader, &MacPhotosKit::ThumbLoader::ready, this, &PhotosPickerDialog::onThumb);
}

PhotosPickerDialog::~PhotosPickerDialog() = default;

void PhotosPickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Filling is put off to the event loop so that showing the dialog does not wait for it. The
    // flag is needed besides the count, because an empty library leaves the count at 0 and each
    // further show would fill again.
    if (m_list->count() == 0 && !m_populateScheduled) {
        m_populateScheduled = true;
        QTimer::singleShot(0, this, &PhotosPickerDialog::populate);
    }
}

void PhotosPickerDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    scheduleThumbScan();
}

// reject() ends up here too. The exporter is disconnected first so that a late signal cannot reach
// a dialog that is already closed, and exportedFiles() stays empty if the export was cut short.
// deleteLater is required because the finished handler calls reject() while the exporter is still
// emitting.
void PhotosPickerDialog::done(int result)
{
    if (result == QDialog::Rejected && m_exporter) {
        MacPhotosKit::Exporter* exporter = m_exporter;
        m_exporter = nullptr;
        exporter->disconnect(this);
        exporter->deleteLater();
    }
    QDialog::done(result);
}

void PhotosPickerDialog::populate()
{
    const QList<MacPhotosKit::AssetInfo> assets = MacPhotosKit::fetchImageAssets(0);
    QPixmap placeholder(kIconEdge, kIconEdge);
    placeholder.fill(QColor(230, 230, 230));
    const QIcon placeholderIcon(placeholder);
    for (const MacPhotosKit::AssetInfo& asset : assets) {
        auto* item = new QListWidgetItem(placeholderIcon, QString(), m_list);
        item->setData(kIdRole, asset.localId);
        const QString date =
            asset.created.isValid() ? QLocale().toString(asset.created, QLocale::ShortFormat) : QString();
        item->setToolTip(QStringLiteral("%1\n%2 · %3×%4")
                             .arg(asset.filename, date)
                             .arg(asset.pixelWidth)
                             .arg(asset.pixelHeight));
        item->setSizeHint(QSize(176, 176));
        // Lets onThumb find the item of an asset without searching the list.
        m_items.insert(asset.localId, item);
    }
    if (!assets.isEmpty())
        m_status->setText(tr("%n Foto(s) in der Mediathek. Auswählen und „Übernehmen“.", nullptr, int(assets.size())));
    else
        m_status->setText(tr("Die Fotos-Mediathek enthält keine Bilder – oder der Zugriff wurde auf eine leere "
                             "Auswahl beschränkt."));
    if (!m_exporting)
        m_scanTimer->start();
}

void PhotosPickerDialog::scheduleThumbScan()
{
    if (!m_exporting)
        m_scanTimer->start();
}

// Requests each asset at most once, since m_requested is never cleared. It walks through the whole
// list, which is why the timer limits how often it runs.
void PhotosPickerDialog::scanThumbs()
{
    if (m_exporting || m_list->count() == 0)
        return;
    const QRect viewport = m_list->viewport()->rect();
    // Item rectangles are relative to the viewport, so the band starts above it: with a height of
    // 500 it begins at -600 and is 1700 high.
    const QRect band(0, -kScanMargin, viewport.width(), viewport.height() + 2 * kScanMargin);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const QString localId = item->data(kIdRole).toString();
        if (m_requested.contains(localId))
            continue;
        const QRect rect = m_list->visualItemRect(item);
        if (!rect.isNull() && rect.intersects(band)) {
            m_requested.insert(localId);
            m_loader->request(localId);
        }
    }
}

void PhotosPickerDialog::onThumb(const QString& localId, const QImage& img)
{
    QListWidgetItem* item = m_items.value(localId);
    if (!item || img.isNull())
        return;
    QPixmap pixmap = QPixmap::fromImage(img);
    // The image was requested in device pixels; without the ratio it would count as larger than it
    // is on a high-resolution screen.
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    item->setData(Qt::DecorationRole, QIcon(pixmap));
}

void PhotosPickerDialog::selectionChanged()
{
    const int count = int(m_list->selectedItems().size());
    if (count == 0) {
        m_accept->setEnabled(false);
        m_accept->setText(tr("Übernehmen"));
        return;
    }
    // A change of selection must not enable the button again during an export.
    m_accept->setEnabled(!m_exporting);
    m_accept->setText(tr("Übernehmen (%1)").arg(count));
}

void PhotosPickerDialog::startExport()
{
    QStringList ids;
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    for (QListWidgetItem* item : selected)
        ids.append(item->data(kIdRole).toString());
    if (ids.isEmpty())
        return;

    // Nothing sets this back: a dialog object serves one export and closes after it.
    m_exporting = true;
    m_loader->cancelAll();
    m_list->setEnabled(false);
    // Escape and the window's close button still work and abandon the export through done().
    m_cancel->setEnabled(false);
    m_accept->setEnabled(false);
    m_progress->setRange(0, int(ids.size()));
    m_progress->setValue(0);
    m_progress->show();
    m_status->setText(tr("Fotos werden in voller Auflösung geladen…"));

    m_exporter = new MacPhotosKit::Exporter(this);
    connect(m_exporter, &MacPhotosKit::Exporter::progress, this, [this](int done, int total, const QString& name) {
        m_progress->setRange(0, total);
        m_progress->setValue(done);
        // done counts finished pictures while the text names the current one: progress(0, 12)
        // leaves the bar at 0 and shows 1/12.
        m_status->setText(tr("Lade %1 (%2/%3)…").arg(name).arg(done + 1).arg(total));
    });
    connect(m_exporter, &MacPhotosKit::Exporter::finished, this,
            [this](const QStringList& filePaths, const QStringList& errors) {
                m_exportedFiles = filePaths;
                // The last progress signal stops at one below the total, so the bar is filled
                // here.
                m_progress->setValue(m_progress->maximum());
                // One written file is enough to accept, even if other pictures failed.
                if (!filePaths.isEmpty()) {
                    accept();
                    return;
                }
                if (errors.isEmpty())
                    m_status->setText(tr("Keine Fotos übernommen."));
                else
                    m_status->setText(tr("Übernahme fehlgeschlagen (%1).").arg(errors.size()));
                reject();
            });
    m_exporter->run(ids, m_exportFolder);
}
