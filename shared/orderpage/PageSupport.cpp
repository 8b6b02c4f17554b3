/*
 * Builds and dresses the widgets of an order page with plain functions that keep no state of their
 * own: what they set up lives in the widgets passed in. The progress functions work as a pair, as
 * addProgressLabel puts a label into the bar and updateProgressLabel later finds it there by its
 * type. The folder, id, width and question helpers stand alone.
 */
#include "PageSupport.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace pagesupport {

QDir dataSubfolder(const QString& name)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir dir(base);
    // mkpath also makes missing parent folders. The mkdir below makes a single level, so the base
    // has to exist first.
    if (!dir.exists())
        QDir().mkpath(base);
    if (!dir.exists(name))
        dir.mkdir(name);
    dir.cd(name);
    return dir;
}

bool isOrderId(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Compared with the ASCII digits themselves, since Unicode knows digits of other scripts as
    // well. "1024" passes; "10/24", "-5" and "12 " do not.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

void setUpOrderTable(QTableView* view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setShowGrid(false);
    view->setFrameShape(QFrame::NoFrame);
    view->horizontalHeader()->setVisible(false);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // A header ignores widths for columns it does not have yet, so the view needs its model before
    // this call.
    view->setColumnWidth(0, kPictureColumnWidth);
    view->setColumnWidth(1, kMiddleColumnWidth);
    view->setColumnWidth(2, kEditColumnWidth);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int orderPageMinimumWidth(const QWidget* page, int otherColumns, int lastColumn)
{
    const QStyle* style = page->style();
    // The frame counts twice, for the left and the right side. With a scroll bar of 16, a frame of
    // 1 and no margins, 340 and 150 pixels of columns give 508; with a last column of 50 the sum
    // is 408 and the minimum of 420 applies.
    int around = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, page)
        + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, page);
    if (const QLayout* layout = page->layout())
        around += layout->contentsMargins().left() + layout->contentsMargins().right();
    return qMax(420, otherColumns + lastColumn + around);
}

QPushButton* addAllChangeBar(QWidget* page, QVBoxLayout* pageLayout)
{
    auto* bar = new QWidget(page);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    auto* button = new QPushButton(bar);
    button->setObjectName(QStringLiteral("TopButton"));
    button->setText(QStringLiteral("Alle ändern"));
    button->setIconSize(QSize(16, 16));
    button->setIcon(QIcon(QIcon(QStringLiteral(":/icons/repair-tools-blue.svg"))
                              .pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off)));
    barLayout->addWidget(button);
    pageLayout->addWidget(bar);
    return button;
}

QPushButton* addCartButton(QWidget* strip)
{
    // The layout installs itself on the strip, which must not have one already.
    auto* row = new QHBoxLayout(strip);
    row->setSpacing(0);
    row->setContentsMargins(0, 2, 1, 0);
    // The expanding spacer takes the spare width and so keeps the button at the right edge.
    row->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Expanding));
    auto* button = new QPushButton(strip);
    button->setObjectName(QStringLiteral("WarenkorbButton"));
    button->setMinimumWidth(250);
    button->setFixedHeight(23);
    QFont font = button->font();
    font.setWeight(QFont::Bold);
    button->setFont(font);
    button->setText(QStringLiteral(" Bestellung in den Warenkorb legen"));
    button->setIconSize(QSize(18, 18));
    button->setIcon(QIcon(QIcon(QStringLiteral(":/icons/add-to-online-cart -red.svg")).pixmap(18, 18)));
    button->setEnabled(false);
    row->addWidget(button, 0, Qt::AlignRight);
    return button;
}

bool addProgressLabel(QProgressBar* bar)
{
    // The visible text doubles as the mark that no label was added yet, so a second call cannot
    // put another one into the bar.
    if (!bar->isTextVisible())
        return false;
    bar->setTextVisible(false);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(bar);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return true;
}

void updateProgressLabel(QProgressBar* bar)
{
    const int value = bar->value();
    const int maximum = bar->maximum();
    // Whole-number division rounds down: 2 of 3 gives 66. The bar's minimum is left out, so the
    // share is right for a range that starts at 0.
    const int percent = maximum < 1 ? 0 : value * 100 / maximum;
    QString text = bar->format();
    // With value 3 and maximum 12, "%v of %m (%p%)" becomes "3 of 12 (25%)". The numbers put in
    // hold no percent sign, so no replacement disturbs a later one.
    text.replace(QStringLiteral("%p"), QString::number(percent));
    text.replace(QStringLiteral("%v"), QString::number(value));
    text.replace(QStringLiteral("%m"), QString::number(maximum));
    // Takes a label found inside the bar, so the bar should hold no other; without one nothing is
    // written.
    if (QLabel* label = bar->findChild<QLabel*>())
        label->setText(text);
}

bool askRemovePicture(QWidget* parent, const QString& fileName)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QMessageBox::tr("Bild löschen ?"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<p align='center'>Möchten sie das Bild mit der Bezeichnung:<br><b>") + fileName
                + QStringLiteral("</b><br>") + QStringLiteral("aus der Bestellung entfernen ?</p>"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // The button exists only once the standard buttons are set, so this has to follow them.
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    // Replaces the standard question icon set above.
    box.setIconPixmap(QPixmap(QStringLiteral(":/icons/question")));
    box.setWindowIcon(QIcon(QStringLiteral(":/icons/question")));
    box.setModal(true);
    // Escape and closing the window count as Cancel, so only OK gives true.
    return box.exec() == QMessageBox::Ok;
}

} // namespace pagesupport
