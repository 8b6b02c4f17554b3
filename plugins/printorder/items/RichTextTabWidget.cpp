/*
 * Draws and runs tabs that are found by a UID instead of by index, since indexes shift when tabs
 * go, and takes dropped pictures. The bar keeps the UID in the tab data and shows each caption as
 * a widget on the tab's left side; a click on its button travels as a signal with the tab's
 * current index to the tab widget, which asks before it empties the order models found under that
 * page. Drops leave as StartArtikelSelector, and the last tab to go is reported by
 * AllTabsRemovedSignal. With KV_PHOTOBOOK defined the bar is hidden and UIDs and captions are
 * ignored.
 */
#include "RichTextTabWidget.h"

#include "OrderCellPainting.h"
#include "OrderItemModel.h"
#include "PictureHash.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

// ---------------------------------------------------------------- tab bar

RichTextTabBar::RichTextTabBar(QWidget* parent)
    : QTabBar(parent)
{
    ordercells::initResources();
}

void RichTextTabBar::SetTabUID(int index, unsigned int uid)
{
    // Tab data belongs to the tab, so the UID stays with it when tabs before it are removed and
    // its index changes.
    setTabData(index, QVariant::fromValue(uid));
}

int RichTextTabBar::GetTabIDX(unsigned int uid) const
{
    for (int i = 0; i < count(); ++i) {
        const QVariant d = tabData(i);
        // A tab without data is passed over explicitly: toUInt() of an invalid QVariant is 0, so
        // such a tab would otherwise answer to UID 0.
        if (d.isValid() && d.toUInt() == uid)
            return i;
    }
    return -1;
}

void RichTextTabBar::setTabText(int index, const QString& line1, const QString& line2)
{
    if (index < 0 || index >= count())
        return;
    // A tab that already has a caption only gets new label texts. Its widget and the button's
    // connection stay, so callers can update the caption as often as the quantity changes.
    if (QWidget* existing = tabButton(index, QTabBar::LeftSide)) {
        for (QLabel* label : existing->findChildren<QLabel*>(QStringLiteral("Label1")))
            label->setText(line1);
        for (QLabel* label : existing->findChildren<QLabel*>(QStringLiteral("Label2")))
            label->setText(line2);
        return;
    }

    QWidget* caption = captionAhead ? captionAhead.data() : makeCaption();
    // The caption now belongs to the tab. If the pointer were kept, dropCaptionAhead() would
    // delete a caption in use and the next new tab would take the same widget.
    captionAhead = nullptr;
    caption->findChild<QLabel*>(QStringLiteral("Label1"))->setText(line1);
    caption->findChild<QLabel*>(QStringLiteral("Label2"))->setText(line2);
    setTabButton(index, QTabBar::LeftSide, caption);
}

// Builds the widget that setTabText() puts on a tab. The object names of the labels are the only
// way back to them: setTabText() and makeCaptionAhead() look them up by name, and use the result
// without a null test, so a renamed label must be renamed there too.
QWidget* RichTextTabBar::makeCaption()
{
    auto* caption = new QWidget(this);
    // An explicitly hidden child stays hidden when its parent is shown. Without this, a caption
    // made ahead could appear in the corner of the bar before it has a tab; setTabButton() shows
    // it later.
    caption->hide();
    auto* outer = new QHBoxLayout(caption);
    outer->setObjectName(QStringLiteral("StartHLayout"));
    outer->setContentsMargins(0, 0, 0, 0);

    auto* labels = new QVBoxLayout;
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(0);
    auto* label1 = new QLabel(caption);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setAlignment(Qt::AlignCenter);
    auto* label2 = new QLabel(caption);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setAlignment(Qt::AlignCenter);
    labels->addWidget(label1);
    labels->addWidget(label2);
    outer->addLayout(labels);

    auto* buttons = new QVBoxLayout;
    auto* trash = new QPushButton(caption);
    trash->setObjectName(QStringLiteral("TabButton"));
    QIcon icon;
    const QPixmap pm = QIcon(QStringLiteral(":/icons/trash.svg")).pixmap(QSize(14, 14));
    icon.addPixmap(pm, QIcon::Normal, QIcon::On);
    icon.addPixmap(pm, QIcon::Active, QIcon::On);
    trash->setIcon(icon);
    trash->setIconSize(QSize(16, 16));
    buttons->addWidget(trash);
    // The stretch takes the spare height below the button, which keeps it in the upper corner
    // beside the two lines.
    buttons->addStretch(100);
    outer->addLayout(buttons);

    connect(trash, &QPushButton::clicked, this, &RichTextTabBar::DelButtonClicked);
    return caption;
}

void RichTextTabBar::makeCaptionAhead(const QString& line1, const QString& line2)
{
    // A caption that is still waiting is used again, so at most one exists and a repeated call
    // only changes its texts.
    if (!captionAhead) {
        captionAhead = makeCaption();
        captionAhead->ensurePolished();
    }
    // setTabText() then changes nothing when the lines are these.
    captionAhead->findChild<QLabel*>(QStringLiteral("Label1"))->setText(line1);
    captionAhead->findChild<QLabel*>(QStringLiteral("Label2"))->setText(line2);
    // The result is not needed; asking for it makes the layout measure the labels now instead of
    // when the tab appears.
    captionAhead->sizeHint();
}

void RichTextTabBar::dropCaptionAhead()
{
    // The QPointer becomes null by itself once the widget is deleted. With no caption waiting,
    // this deletes a null pointer, which does nothing.
    delete captionAhead.data();
}

void RichTextTabBar::DelButtonClicked(bool)
{
    // The button is the sender and its parent is the caption, which is compared with each tab's
    // left widget. The index is worked out at click time because it may have changed since the
    // caption was made. If nothing matches, -1 is sent; widget(-1) is null, so the tab widget then
    // does nothing.
    auto* button = qobject_cast<QWidget*>(sender());
    QWidget* caption = button ? button->parentWidget() : nullptr;
    int index = -1;
    for (int i = 0; caption && i < count(); ++i) {
        if (tabButton(i, QTabBar::LeftSide) == caption) {
            index = i;
            break;
        }
    }
    emit DelButtonClickedSignal(index);
}

void RichTextTabBar::mousePressEvent(QMouseEvent* event)
{
    // The base class selects a tab with the left button only; the lines after it make a press with
    // any other button select the tab under the pointer as well.
    QTabBar::mousePressEvent(event);
    const int idx = tabAt(event->position().toPoint());
    if (idx >= 0)
        setCurrentIndex(idx);
}

// ------------------------------------------------------------- tab widget

RichTextTabWidget::RichTextTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    ordercells::initResources();
    auto* bar = new RichTextTabBar(this);
    // The bar has to be set before the first tab is added, as QTabWidget requires. tabBar() relies
    // on it too: its static_cast is valid because this bar is the one installed here.
    setTabBar(bar);
#ifndef KV_PHOTOBOOK
    connect(bar, &RichTextTabBar::DelButtonClickedSignal, this,
            qOverload<int>(&RichTextTabWidget::DelButtonClicked));
#else
    bar->hide();
#endif
    setAcceptDrops(true);
    m_delEnabled = true;
}

RichTextTabBar* RichTextTabWidget::tabBar() const
{
    return static_cast<RichTextTabBar*>(QTabWidget::tabBar());
}

void RichTextTabWidget::SetTabUID(int index, unsigned int uid)
{
#ifndef KV_PHOTOBOOK
    tabBar()->SetTabUID(index, uid);
#else
    Q_UNUSED(index);
    Q_UNUSED(uid);
#endif
}

int RichTextTabWidget::GetTabIDX(unsigned int uid) const
{
#ifndef KV_PHOTOBOOK
    return tabBar()->GetTabIDX(uid);
#else
    Q_UNUSED(uid);
    // No UID is stored in this build, so every UID leads to the first tab.
    return 0;
#endif
}

void RichTextTabWidget::DelButtonEnable(bool enable)
{
    m_delEnabled = enable;
}

void RichTextTabWidget::SetTabTextSlot(unsigned int uid, QString line1, QString line2)
{
#ifndef KV_PHOTOBOOK
    // An unknown UID, for example of a tab removed in the meantime, is ignored.
    const int idx = GetTabIDX(uid);
    if (idx >= 0)
        tabBar()->setTabText(idx, line1, line2);
#else
    Q_UNUSED(uid);
    Q_UNUSED(line1);
    Q_UNUSED(line2);
#endif
}

QString RichTextTabWidget::deleteQuestion(int gesamtmenge, const QString& name, const QString& oberflaeche)
{
    // With 12, "10x15" and "matt" the text asks about 12 "Artikel in der Größe" 10x15 matt, with
    // the number and the size in bold.
    return QStringLiteral("Möchten sie wirklich <b>") + QString::number(gesamtmenge) + QStringLiteral("</b>")
        + QStringLiteral(" Artikel in der Größe <b>") + name + QLatin1Char(' ') + oberflaeche
        + QStringLiteral("</b> löschen ?");
}

void RichTextTabWidget::DelButtonClicked(int TabIDX)
{
    if (!m_delEnabled)
        return;
    QWidget* page = widget(TabIDX);
    if (!page)
        return;
    // The models are found because each has the page as its parent. DeleteAllOrderItems() leaves
    // the deletion of the page to the event loop, so the page is not destroyed inside that call.
    const QList<OrderItemModel*> models = page->findChildren<OrderItemModel*>();
    for (OrderItemModel* m : models) {
        QMessageBox box(QMessageBox::Question, tr("Artikel löschen ?"),
                        deleteQuestion(m->GetGesamtmenge(), m->GetOrderItemName(),
                                       m->GetOrderItemOberflaeche()),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        // Both Enter and Escape lead to Cancel, so rows are deleted only after a deliberate choice
        // of Ok.
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("Abbrechen"));
        const QPixmap question(QStringLiteral(":/icons/question"));
        if (!question.isNull())
            box.setIconPixmap(question);
        else
            box.setIcon(QMessageBox::NoIcon);
        box.setWindowIcon(QIcon(QStringLiteral(":/icons/question")));
        if (box.exec() == QMessageBox::Ok)
            m->DeleteAllOrderItems();
    }
}

void RichTextTabWidget::paintEvent(QPaintEvent* event)
{
    // Only an empty widget draws the hint where to drop pictures. For a full repaint of 400 x 300
    // the band runs from x 5 to 393 and y 5 to 104; the inner area starts at 10, and its left edge
    // moves to 60 to leave room for the 50 pixel icon.
    if (count() > 0) {
        QTabWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QPalette palette = QApplication::palette();
    painter.setPen(QPen(Qt::darkGray, 1));
    const QRect er = event->rect();
    painter.fillRect(er, palette.color(QPalette::Base));
    const QRect band(QPoint(er.left() + 5, er.top() + 5), QPoint(er.right() - 6, er.top() + 104));
    painter.fillRect(band, palette.color(QPalette::Window));
    painter.drawRect(band);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(20);
    painter.setFont(font);
    QRect inner = band.adjusted(5, 5, -5, -5);
    painter.drawPixmap(inner.topLeft(),
                       QIcon(QStringLiteral(":/icons/move-arrows.svg")).pixmap(QSize(50, 50), QIcon::Normal, QIcon::Off));
    inner.setLeft(inner.left() + 50);
    painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Bitte ziehen Sie die ausgewählten Bilder auf diese Fläche."));
}

bool RichTextTabWidget::acceptsUrls(const QList<QUrl>& urls)
{
    // The formats come without a dot, so "jpg" becomes ".jpg" and matches "Photo.JPG". One
    // matching URL is enough to accept the whole drag.
    QStringList suffixes;
    const auto formats = QImageReader::supportedImageFormats();
    for (const QByteArray& f : formats)
        suffixes << QLatin1Char('.') + QString::fromLatin1(f);
    for (const QUrl& url : urls) {
        const QString text = url.toString();
        for (const QString& s : suffixes)
            if (text.endsWith(s, Qt::CaseInsensitive))
                return true;
    }
    return false;
}

QList<QVariant> RichTextTabWidget::itemsForUrls(const QList<QUrl>& urls)
{
    QList<QVariant> items;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        // Remote URLs give an empty path and folders are no files; both are left out. The suffix
        // is not tested here, so a mixed drop also passes on its other files.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        items.append(makeItemDataEntry(path, pictureHash(path)));
    }
    return items;
}

void RichTextTabWidget::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(QLatin1String(kItemDataMimeType))) {
        // A drag that began in this widget is a move; one from elsewhere keeps the action its
        // source proposes.
        if (event->source() == this) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->acceptProposedAction();
        }
        return;
    }
    if (data->hasUrls()) {
        if (acceptsUrls(data->urls()))
            event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void RichTextTabWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // Moves arrive only after dragEnterEvent() took the drag, so the data is not looked at again.
    // One already accepted keeps its action, any other is accepted as a copy.
    if (!event->isAccepted()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void RichTextTabWidget::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    auto finish = [this, event] {
        if (event->source() == this) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->acceptProposedAction();
        }
    };
    if (data->hasFormat(QLatin1String(kItemDataMimeType))) {
        emit StartArtikelSelector(data);
        finish();
        return;
    }
    if (!data->hasUrls()) {
        event->ignore();
        return;
    }
    event->accept();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the wait cursor appear before the files are hashed, which keeps this thread busy until
    // all are done.
    QApplication::processEvents();
    const QList<QVariant> items = itemsForUrls(data->urls());
    if (!items.isEmpty()) {
        // The payload lives only until the end of this block. Receivers must read it during the
        // emit; a queued connection would get a dangling pointer.
        std::unique_ptr<QMimeData> payload(createItemMimeData(items));
        emit StartArtikelSelector(payload.get());
    }
    finish();
    QApplication::restoreOverrideCursor();
}

void RichTextTabWidget::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    // The tab is already out of the count here, so 0 means that the last one has just gone.
    if (count() == 0)
        emit AllTabsRemovedSignal();
}
