#include "Vorschix.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "PictureHash.h"
#include "VorschixRoles.h"

using namespace vorschix;

namespace {

// The list hands dragged pictures over in the item format of the order tabs.
class ThumbList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(kItemDataMimeType)}; }

    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        QList<QListWidgetItem*> ordered = items;
        std::sort(ordered.begin(), ordered.end(), [this](QListWidgetItem* a, QListWidgetItem* b) {
            return row(a) < row(b);
        });
        QList<QVariant> entries;
        for (QListWidgetItem* item : ordered) {
            const QString path = item->data(PathRole).toString();
            if (QFileInfo::exists(path))
                entries << makeItemDataEntry(path);
        }
        if (entries.isEmpty())
            return nullptr; // nothing left to drag
        return createItemMimeData(entries);
    }
};

QStringList pictureNameFilters()
{
    QStringList filters;
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats)
        filters << QStringLiteral("*.") + QString::fromLatin1(format);
    return filters;
}

// Decodes a picture directly at thumbnail size where the format allows it.
QImage makeThumbnail(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > kThumbSize || full.height() > kThumbSize))
        reader.setScaledSize(full.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (image.width() > kThumbSize || image.height() > kThumbSize)
        image = image.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QPixmap placeholder(bool broken)
{
    QPixmap pixmap(kThumbSize, kThumbSize * 3 / 4);
    pixmap.fill(broken ? QColor(250, 225, 225) : QColor(235, 235, 235));
    QPainter painter(&pixmap);
    painter.setPen(QPen(broken ? QColor(190, 60, 60) : QColor(180, 180, 180), 2));
    painter.drawRect(pixmap.rect().adjusted(1, 1, -2, -2));
    if (broken) {
        painter.drawLine(pixmap.rect().topLeft() + QPoint(12, 12), pixmap.rect().bottomRight() - QPoint(12, 12));
        painter.drawLine(pixmap.rect().topRight() + QPoint(-12, 12), pixmap.rect().bottomLeft() + QPoint(12, -12));
    }
    return pixmap;
}

// The thumbnail with a green check in its lower right corner.
QPixmap withCheck(const QPixmap& base)
{
    QPixmap pixmap = base;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int d = std::max(18, std::min(pixmap.width(), pixmap.height()) / 4);
    const QRectF circle(pixmap.width() - d - 3, pixmap.height() - d - 3, d, d);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(40, 160, 70));
    painter.drawEllipse(circle);
    QPainterPath check;
    check.moveTo(circle.left() + d * 0.25, circle.top() + d * 0.52);
    check.lineTo(circle.left() + d * 0.43, circle.top() + d * 0.70);
    check.lineTo(circle.left() + d * 0.76, circle.top() + d * 0.32);
    painter.setPen(QPen(Qt::white, std::max(2.0, d / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    return pixmap;
}

} // namespace

Vorschix::Vorschix(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vorschix"));

    m_folderLabel = new QLabel(this);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setText(tr("Bitte wählen Sie einen Ordner."));

    m_list = new ThumbList(this);
    m_list->setObjectName(QStringLiteral("thumbnailList"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setIconSize(QSize(kThumbSize, kThumbSize));
    m_list->setGridSize(QSize(kThumbSize + 24, kThumbSize + 40));
    m_list->setSpacing(4);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);

    m_chooseButton = new QPushButton(tr("Auswahl übernehmen"), this);
    m_chooseButton->setObjectName(QStringLiteral("chooseButton"));
    m_chooseButton->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(m_chooseButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_folderLabel);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // Only child objects are senders here: the main window removes every
    // connection whose sender is this object before each editor start.
    connect(m_chooseButton, &QPushButton::clicked, m_list, [this] { chooseSelection(); });
    connect(m_list, &QListWidget::itemActivated, m_list, [this] { chooseSelection(); });
    connect(m_list, &QListWidget::itemSelectionChanged, m_list,
            [this] { m_chooseButton->setEnabled(!m_list->selectedItems().isEmpty()); });
}

Vorschix::~Vorschix()
{
    stopThumbnails();
}

void Vorschix::CloseEvent(QCloseEvent* event)
{
    Q_UNUSED(event); // the main window decides about the event itself
    stopThumbnails();
}

QObject* Vorschix::getObject()
{
    return this;
}

QWidget* Vorschix::GetWidget()
{
    return this;
}

void Vorschix::stopThumbnails()
{
    if (m_cancel)
        m_cancel->store(true);
    m_future.waitForFinished();
    m_cancel.reset();
    ++m_generation; // results still queued for the old folder are dropped
}

void Vorschix::LeseVerzeichnisSlot(QDir dir)
{
    stopThumbnails();
    m_list->clear();
    m_folder = dir.absolutePath();

    if (!dir.exists()) {
        m_folderLabel->setText(tr("Ordner nicht gefunden: %1").arg(QDir::toNativeSeparators(m_folder)));
        emit SendDebugLog(QStringLiteral("vorschix"), QStringLiteral("folder not found: ") + m_folder);
        return;
    }

    dir.setNameFilters(pictureNameFilters());
    dir.setFilter(QDir::Files | QDir::Readable);
    dir.setSorting(QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    const QFileInfoList files = dir.entryInfoList();

    QStringList paths;
    const QPixmap waiting = placeholder(false);
    for (const QFileInfo& info : files) {
        const QString path = info.absoluteFilePath();
        auto* item = new QListWidgetItem(info.fileName());
        item->setToolTip(QDir::toNativeSeparators(path));
        item->setData(PathRole, path);
        item->setData(ThumbStateRole, ThumbPending);
        item->setData(MarkedRole, false);
        item->setData(BasePixmapRole, waiting);
        item->setIcon(QIcon(waiting));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        m_list->addItem(item);
        updateMark(item);
        paths << path;
    }
    updateStatus();
    if (!paths.isEmpty())
        startThumbnails(paths);
}

void Vorschix::startThumbnails(const QStringList& paths)
{
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    const quint64 generation = m_generation;
    m_future = QtConcurrent::run([this, paths, cancel, generation] {
        for (int row = 0; row < paths.size(); ++row) {
            if (cancel->load())
                return;
            const QString path = paths.at(row);
            const QByteArray hash = pictureHash(path);
            const QImage image = makeThumbnail(path);
            if (cancel->load())
                return;
            // Delivered on the GUI thread; the view waits for this task
            // before it goes away, and queued calls die with it.
            QMetaObject::invokeMethod(
                this, [this, generation, row, path, hash, image] {
                    applyThumbnail(generation, row, path, hash, image);
                },
                Qt::QueuedConnection);
        }
    });
}

void Vorschix::applyThumbnail(quint64 generation, int row, const QString& path, const QByteArray& hash,
                              const QImage& image)
{
    if (generation != m_generation)
        return;
    QListWidgetItem* item = m_list->item(row);
    if (!item || item->data(PathRole).toString() != path)
        return;
    item->setData(HashRole, hash);
    if (image.isNull()) {
        item->setData(ThumbStateRole, ThumbUnreadable);
        item->setData(BasePixmapRole, placeholder(true));
        item->setToolTip(tr("%1\nDas Bild kann nicht gelesen werden.").arg(QDir::toNativeSeparators(path)));
        emit SendDebugLog(QStringLiteral("vorschix"), QStringLiteral("picture not readable: ") + path);
    } else {
        item->setData(ThumbStateRole, ThumbReady);
        item->setData(BasePixmapRole, QPixmap::fromImage(image));
    }
    updateMark(item);
}

bool Vorschix::isInOrder(const QString& path, const QByteArray& hash) const
{
    return m_orderPaths.contains(path) || (!hash.isEmpty() && m_orderHashes.contains(hash));
}

void Vorschix::updateMark(QListWidgetItem* item)
{
    const QString path = item->data(PathRole).toString();
    const QByteArray hash = item->data(HashRole).toByteArray();
    const bool marked = isInOrder(path, hash);
    const QPixmap base = item->data(BasePixmapRole).value<QPixmap>();
    item->setData(MarkedRole, marked);
    item->setIcon(QIcon(marked ? withCheck(base) : base));
}

void Vorschix::AddOrderItem(QString text)
{
    if (text.isEmpty())
        return;
    if (isValidPictureHash(text))
        m_orderHashes.insert(text.toLatin1());
    else
        m_orderPaths.insert(QFileInfo(text).absoluteFilePath());
    for (int row = 0; row < m_list->count(); ++row)
        updateMark(m_list->item(row));
}

void Vorschix::RemoveOrderItem(QString text)
{
    if (text.isEmpty())
        return;
    if (isValidPictureHash(text))
        m_orderHashes.remove(text.toLatin1());
    else
        m_orderPaths.remove(QFileInfo(text).absoluteFilePath());
    for (int row = 0; row < m_list->count(); ++row)
        updateMark(m_list->item(row));
}

void Vorschix::chooseSelection()
{
    QList<QListWidgetItem*> selected = m_list->selectedItems();
    std::sort(selected.begin(), selected.end(),
              [this](QListWidgetItem* a, QListWidgetItem* b) { return m_list->row(a) < m_list->row(b); });
    QList<QVariant> entries;
    for (QListWidgetItem* item : selected) {
        const QString path = item->data(PathRole).toString();
        if (!QFileInfo::exists(path)) {
            emit SendDebugLog(QStringLiteral("vorschix"), QStringLiteral("picture vanished: ") + path);
            continue;
        }
        // Hashed now: a file touched since the folder was read gets its new hash.
        entries << makeItemDataEntry(path);
    }
    if (entries.isEmpty())
        return;
    // The receivers read the data during the call and do not keep it.
    std::unique_ptr<QMimeData> mime(createItemMimeData(entries));
    emit SendSelection(mime.get());
}

void Vorschix::updateStatus()
{
    const QString folder = QDir::toNativeSeparators(m_folder);
    if (m_list->count() == 0)
        m_folderLabel->setText(tr("%1 – keine Bilder").arg(folder));
    else
        m_folderLabel->setText(tr("%1 – %n Bild(er)", nullptr, m_list->count()).arg(folder));
    m_folderLabel->setToolTip(folder);
}
