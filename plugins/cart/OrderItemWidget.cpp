/*
 * Shows one cart entry as a row block and keeps its title, total and additional article numbers in
 * step with what is displayed. The constructor prepares the form, and StartRead then passes the
 * entry to ReadItems. The row helpers record every label in rowLabels and add its height to
 * rowEstimate, from which growTo sets the widget's height. OrderUpdate reprices the stored lines,
 * retires the recorded labels and runs ReadItems again. Deleting, renaming and editing end in
 * signals, so the receivers carry them out.
 */
#include "OrderItemWidget.h"

#include "ElidingLabel.h"
#include "ui_OrderItemWidget.h"

#include "PreisInterface.h"
#include "SettingsAccess.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Opens the settings anew on each call, so a changed choice is picked up by the next OrderUpdate.
// Without a stored value, gross prices apply.
bool readNetto()
{
    kvsettings::Settings settings;
    return settings.value(QStringLiteral("Userdata/netto"), false).toBool();
}

} // namespace

// The parameter entry hides the member of the same name and has been moved from by the time the
// body runs, so the body must read this->entry.
OrderItemWidget::OrderItemWidget(QWidget* parent, CartOrderStruct entry, PreisInterface* preis,
                                 int labelWidth)
    : QWidget(parent)
    , ui(new Ui::OrderItemWidget)
    , entry(std::move(entry))
    , preis(preis)
    , labelWidth(labelWidth)
{
    ui->setupUi(this);
    additionalArtikel.clear();
    additionalVersandArtikel.clear();

    // The sheet is set before the title label is polished and measured further down, so its rules
    // count in that size. If the resource cannot be opened, the widget keeps the inherited style.
    QFile css(QStringLiteral(":/qss/korbix.css"));
    if (css.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromLatin1(css.readAll()));

    netto = readNetto();

    for (QWidget* w : {static_cast<QWidget*>(ui->lineEdit), static_cast<QWidget*>(ui->labelBezeichnung),
                       static_cast<QWidget*>(ui->lblGesamtMenge), static_cast<QWidget*>(ui->lbEPreis),
                       static_cast<QWidget*>(ui->lbGPreis)}) {
        QFont font = w->font();
        font.setPointSize(9);
        w->setFont(font);
    }
    // Minimum and maximum are both labelWidth, the width addRow gives its number columns, so
    // captions and figures stay aligned.
    for (QLabel* label : {ui->lblGesamtMenge, ui->lbEPreis, ui->lbGPreis}) {
        label->setMinimumWidth(labelWidth);
        label->setMaximumWidth(labelWidth);
    }
    // For a box layout, -1 means no spacing of its own: the parent layout or the style decides.
    ui->horizontalLayout_6->setSpacing(-1);
    // "Bezeichnung" and "(optional)" both show whole, however the entries
    // are squeezed: the label is at least as high as its two lines.
    ui->labelBezeichnung->ensurePolished();
    ui->labelBezeichnung->setMinimumHeight(qMax(22, ui->labelBezeichnung->sizeHint().height()));

    // An entry without lines still answers to its file's name, so that it
    // can be deleted like any other; lines that name an order id win.
    if (!this->entry.OrderFile.isEmpty())
        aid = QFileInfo(this->entry.OrderFile).baseName();
}

OrderItemWidget::~OrderItemWidget()
{
    // Frees only the structure of pointers; the form's widgets are children of this widget and go
    // with it.
    delete ui;
}

void OrderItemWidget::StartRead()
{
    ReadItems(entry, false);
}

void OrderItemWidget::SetBGColor(QColor colour)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(colour, Qt::SolidPattern));
    // A child widget does not paint its own background by default, so without this the new Window
    // colour would not show.
    setAutoFillBackground(true);
    setPalette(pal);
}

// Asks first and then only emits the signal; the entry stays until the receiver acts. An
// unreadable entry is named by its file, since its title could not be read from there.
void OrderItemWidget::on_delButton_clicked()
{
    const QString iconPath = QStringLiteral(":/icons/question");
    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setIconPixmap(QIcon(iconPath).pixmap(QSize(64, 64)));
    box.setWindowIcon(QIcon(iconPath));
    box.setWindowTitle(tr("Auftrag aus dem Warenkorb löschen ?"));
    // The text is rich text, which is why the title is escaped: a title such as "A<b" would
    // otherwise be taken for markup.
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<p align='center'>Möchten sie den Auftrag mit der Bezeichnung:<br><b>")
                + (entry.unreadable ? QFileInfo(entry.OrderFile).fileName() : entry.OrderTitel).toHtmlEscaped()
                + QStringLiteral("</b><br>")
                + QStringLiteral("wirklich löschen ?</p>"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so neither Enter nor closing the box by
    // accident deletes an order.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    if (box.exec() == QMessageBox::Ok)
        emit OrderItemDeletedSignal(this);
}

void OrderItemWidget::showTitle(const QString& title)
{
    ui->lineEdit->setText(title);
    fitTitleField();
}

void OrderItemWidget::fitTitleField()
{
    QLineEdit* field = ui->lineEdit;
    const QString title = field->text();
    field->setToolTip(title);
    field->ensurePolished();
    // QLineEdit's size hint, the field's usual width, counts kHintLetters
    // "x" for the text beside the frame, the style's padding and the
    // margins; the title takes the place of the "x", followed by the
    // cursor. A title longer than twice the usual width scrolls in the
    // field; the tool tip shows it whole.
    constexpr int kHintLetters = 17;
    const QFontMetricsF metrics(field->font());
    const int usual = field->sizeHint().width();
    const int around = usual - QFontMetrics(field->font()).horizontalAdvance(QLatin1Char('x')) * kHintLetters;
    const int text = int(std::ceil(metrics.horizontalAdvance(title)))
        + field->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, field);
    // Example: with a usual width of 150 and an "x" of 6 pixels, around is 150 - 17 * 6 = 48. A
    // text of 121 gives 169; one of 41 gives 89 and is raised to 150; one of 301 gives 349 and is
    // cut to 300.
    field->setMinimumWidth(qBound(usual, around + text, 2 * usual));
}

void OrderItemWidget::on_lineEdit_editingFinished()
{
    fitTitleField();
    // The entry takes the new title before the signal goes out, so a receiver that calls GetStrukt
    // already sees it.
    entry.OrderTitel = ui->lineEdit->text();
    emit OrderItemUpdateSignal(this);
}

void OrderItemWidget::takeBackTitle(const QString& stored)
{
    // Setting the text from code does not emit editingFinished, so taking a title back does not
    // trigger another update.
    entry.OrderTitel = stored;
    showTitle(stored);
}

void OrderItemWidget::on_editButton_clicked()
{
    emit EditOrderSignal(aid, warengruppe);
}

// The old total is saved before the rows are rebuilt, because the signal carries both: a change
// from 12.50 to 15.00 lets a receiver correct its sum by 2.50. The two lists are emptied first,
// since collectAdditional only appends.
void OrderItemWidget::OrderUpdate()
{
    const float oldGesamtpreis = gesamtpreis;
    // The lines are changed in the member itself, because ReadItems works on a copy taken at the
    // call. Just the two prices are replaced; the rest of the stored article stays as ordered.
    for (OrderItem& line : entry.orders) {
        const ArtikelStruct current = lookup(line.Artikel.ArtNr);
        line.Artikel.Preis = current.Preis;
        line.Artikel.PreisNetto = current.PreisNetto;
    }
    netto = readNetto();
    retireRows();
    additionalArtikel.clear();
    additionalVersandArtikel.clear();
    ReadItems(entry, true);
    emit GesamtPreisUpdate(oldGesamtpreis, gesamtpreis, additionalVersandArtikel);
}

QLabel* OrderItemWidget::addRowLabel(QVBoxLayout* column, const QString& objectName,
                                     const QString& text, bool centred, int fixedWidth)
{
    // The article column takes the room the row leaves; a text longer than
    // that is elided and shown whole as tool tip. The other columns have
    // their width.
    QLabel* label = fixedWidth > 0 || centred ? new QLabel(text, this) : new ElidingLabel(text, this);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    label->setFixedHeight(20);
    if (centred)
        label->setAlignment(Qt::AlignCenter);
    if (fixedWidth > 0)
        label->setFixedWidth(fixedWidth);
    column->addWidget(label);
    // retireRows finds the labels through this list. It holds guarded pointers, so a label
    // destroyed elsewhere reads as null.
    rowLabels << label;
    return label;
}

void OrderItemWidget::addRow(const QString& suffix, const QString& artikel, const QString& menge,
                             const QString& ePreis, const QString& gPreis)
{
    QLabel* artikelLabel =
        addRowLabel(ui->verticalArtikelList, QStringLiteral("ArtikelLabel_") + suffix, artikel, false);
    addRowLabel(ui->verticalMengeList, QStringLiteral("MengeLabel_") + suffix, menge, true, labelWidth);
    addRowLabel(ui->verticalEPreis, QStringLiteral("EPreisLabel_") + suffix, ePreis, true, labelWidth);
    addRowLabel(ui->verticalGPreis, QStringLiteral("GPreisLabel_") + suffix, gPreis, true, labelWidth);
    // The four labels stand side by side, so one of them is enough for the row's height.
    rowEstimate += artikelLabel->sizeHint().height();
}

void OrderItemWidget::addTotalRow()
{
    // Remembers where the new row begins, so that exactly its labels turn bold. The article label
    // is at this index because addRow creates it first; changing that order would align the wrong
    // label.
    const int first = rowLabels.size();
    addRow(QStringLiteral("Gesamt"), QStringLiteral("   "), QStringLiteral("   "),
           QStringLiteral("Gesamt:"), money(gesamtpreis));
    for (int i = first; i < rowLabels.size(); ++i) {
        QLabel* label = rowLabels.at(i);
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        label->setFont(font);
    }
    rowLabels.at(first)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void OrderItemWidget::showUnreadable()
{
    showTitle(tr("Auftragsdatei nicht lesbar"));
    ui->lineEdit->setReadOnly(true);
    ui->editButton->setEnabled(false);
    gesamtpreis = 0.0f;
    const QString file = QDir::toNativeSeparators(entry.OrderFile);
    // The image folder is taken as a sibling of the order file's folder: a file in data/Orders
    // gives data/Orders/../Images, which cleanPath shortens to data/Images.
    const QString images =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(entry.OrderFile).dir().filePath(QStringLiteral("../Images"))));
    // Both values go into one arg call, which replaces them in a single pass; a file name
    // containing "%2" is therefore left as it is.
    auto* note = new QLabel(
        tr("Die Auftragsdatei „%1“ kann nicht gelesen werden: Sie wurde nicht vollständig gespeichert, oder das "
           "Programm darf sie nicht lesen. Dieser Auftrag kann weder angezeigt noch bestellt werden; wenn Sie die "
           "übrigen Aufträge bestellen, bleibt die Datei unverändert im Warenkorb. Solange die Datei im Warenkorb "
           "liegt, entfernt das Programm keine Arbeitskopien von Bildern (Ordner „%2“), auch keine, die "
           "nicht mehr gebraucht werden. Löschen Sie diesen Eintrag, wenn Sie den Auftrag nicht mehr brauchen; sonst "
           "geben Sie dem Programm das Recht, die Datei zu lesen.")
            .arg(file, images),
        this);
    note->setObjectName(QStringLiteral("UnreadableNote"));
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    QFont font = note->font();
    font.setPointSize(9);
    note->setFont(font);
    ui->verticalArtikelList->addWidget(note);
    rowLabels << note;
    // Before the first layout pass the column may have hardly any width, and wrapped text would
    // then seem very tall; 200 is the least width assumed. The estimate is set, not added to, as
    // the note stands in place of rows.
    rowEstimate = 24 + note->heightForWidth(std::max(200, ui->verticalArtikelList->geometry().width()));
    growTo(rowEstimate);
}

void OrderItemWidget::showAsideNote()
{
    if (entry.asideNote.isEmpty())
        return;
    auto* note = new QLabel(entry.asideNote, this);
    note->setObjectName(QStringLiteral("AsideNote"));
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    QFont font = note->font();
    font.setPointSize(9);
    font.setWeight(QFont::Bold);
    note->setFont(font);
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    note->setPalette(pal);
    ui->verticalArtikelList->addWidget(note);
    rowLabels << note;
    // Adds to the rows' estimate, so the note has to come after the rows, which also puts it below
    // them in the column.
    rowEstimate += 8 + note->heightForWidth(std::max(200, ui->verticalArtikelList->geometry().width()));
    growTo(rowEstimate);
}

void OrderItemWidget::retireRows()
{
    // The new rows are looked up by name while the old ones still wait for
    // the event loop: the old ones lose their names and leave the layouts.
    for (const QPointer<QLabel>& label : std::as_const(rowLabels)) {
        if (!label)
            continue;
        label->hide();
        label->setObjectName(QString());
        // A label sits in one of the four columns, and which one is not recorded; removing it from
        // the others does nothing.
        for (QVBoxLayout* column : {ui->verticalArtikelList, ui->verticalMengeList,
                                    ui->verticalEPreis, ui->verticalGPreis})
            column->removeWidget(label);
        label->deleteLater();
    }
    rowLabels.clear();
}

void OrderItemWidget::growTo(int estimate)
{
    // The rows' estimate leaves out the spacing between them: the entry is
    // at least as high as its layout needs, so that the last row shows whole.
    if (QLayout* box = layout()) {
        // Activating the layout first makes its minimum size include labels added just now.
        // Example: at height 60, with an estimate of 80 and a layout minimum of 100, the estimate
        // becomes 95 and the fixed height 100. A widget that is already higher is never shrunk
        // here.
        box->activate();
        estimate = std::max(estimate, box->minimumSize().height() - 5);
    }
    if (height() < estimate)
        setFixedHeight(estimate + 5);
}

ArtikelStruct OrderItemWidget::lookup(const QString& artNr) const
{
    return preis ? preis->GetArtikel(artNr) : ArtikelStruct();
}

void OrderItemWidget::collectAdditional(const ArtikelStruct& lineArticle)
{
    const QString& number = lineArticle.Zusatzartikel;
    if (number.isEmpty() || additionalArtikel.contains(number))
        return;
    // An empty article number in the returned record marks an unknown article. Without a price
    // plugin every lookup is empty, so the list stays empty too.
    if (lookup(number).ArtNr.isEmpty()) {
        qDebug() << "Unbekannter Zusatzartikel übergangen:" << number << "von" << lineArticle.ArtNr;
        return;
    }
    additionalArtikel.append(number);
}

double OrderItemWidget::price(const ArtikelStruct& article) const
{
    return netto ? article.PreisNetto : article.Preis;
}

QString OrderItemWidget::money(double amount) const
{
    // The German locale is fixed whatever the system uses: 1234.5 becomes "1.234,50 €".
    return QLocale(QLocale::German, QLocale::Germany).toString(amount, 'f', 2) + QStringLiteral(" €");
}
