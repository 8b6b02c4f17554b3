/*
 * Shows one row of an order table's model with a picture preview and writes the user's choices
 * back to that row. Slots that change a line first reload it from the model into currentItem, then
 * write the changed line back. A pool task produces the preview and hands it over in previewImage
 * under a mutex; SetImageSignal then has SetImageSlot paint it in the GUI thread. Exif data must
 * be read before a preview starts, because the orientation goes into the task. Stepping, closing
 * and destruction wait for that task.
 */
#include "EditDialog.h"

#include "ExifReader.h"
#include "ui_EditDialog.h"

#include "ArticleOptions.h"
#include "ImageFilter.h"
#include "OrderCellPainting.h"
#include "OrderItemModel.h"
#include "PictureHash.h"
#include "PicturePool.h"
#include "PreisInterface.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>


#include <algorithm>

namespace {

// Used in the constructor's initialiser list, where a null price interface has to yield an empty
// list instead of a call through the pointer.
QList<ArtikelStruct> articleList(PreisInterface* preis)
{
    return preis ? preis->GetArtikelListe() : QList<ArtikelStruct>();
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole string.
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// ------------------------------------------------------------ helpers

QRect EditDialog::defaultCrop(const QSize& picture, int breiteMm, int hoeheMm)
{
    // Picture 4000 x 3000, article 100 x 150 mm: the orientations differ, so r = 150/100 = 1.5.
    // 4000/1.5 = 2666 is less than 3000, so the crop is 4000 x 2666. It starts at left 0, top 1499
    // - 1332 = 167 and ends at (3999, 2832).
    const int W = picture.width();
    const int H = picture.height();
    if (W <= 0 || H <= 0 || breiteMm <= 0 || hoeheMm <= 0)
        return QRect();
    // A square counts as upright here, for the picture as well as for the article, since the
    // comparison is strictly greater.
    const bool match = (W > H) == (breiteMm > hoeheMm);
    const float r = match ? float(breiteMm) / float(hoeheMm) : float(hoeheMm) / float(breiteMm);
    int cw, ch;
    // The picture is taller than the ratio needs, so the full width is kept and height is cut;
    // otherwise the full height is kept. Truncating to int keeps the crop inside the picture.
    if (H > W / r) {
        cw = W;
        ch = int(W / r);
    } else {
        cw = int(r * H);
        ch = H;
    }
    const int left = (W - 1) / 2 - (cw - 1) / 2;
    const int top = (H - 1) / 2 - (ch - 1) / 2;
    // QRect's corner constructor takes the last pixel inside the rectangle, hence the - 1.
    return QRect(QPoint(left, top), QPoint(left + cw - 1, top + ch - 1));
}

PictureQuality EditDialog::qualityOf(const QRect& crop, const ArtikelStruct& artikel)
{
    // QRect's right and bottom are inclusive, so + 1 gives the pixel count; a default QRect yields
    // 0 x 0.
    const QSize area(crop.right() - crop.left() + 1, crop.bottom() - crop.top() + 1);
    return pictureQuality::rate(area, artikel);
}

QImage EditDialog::readPreview(const QString& filePath, int orientation)
{
    QImageReader reader(filePath);
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setQuality(100);
    // The size comes from the header before decoding, so the reader can deliver the reduced
    // picture directly: 6000 x 4000 becomes 1500 x 1000. If the header gives no size, the picture
    // is read unscaled.
    const QSize size = reader.size();
    if (size.isValid() && size != QSize(1500, 1500))
        reader.setScaledSize(size.scaled(1500, 1500, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        qDebug() << "ImageDefekt";
        return image;
    }
    // QImageReader does not apply the orientation unless told to, so the turn happens here, on the
    // already reduced image. Values other than 3, 6 and 8 leave the picture as read.
    QTransform turn;
    switch (orientation) {
    case 3: turn.rotate(180); break;
    case 6: turn.rotate(90); break;
    case 8: turn.rotate(270); break;
    default: return image;
    }
    return image.transformed(turn, Qt::FastTransformation);
}

void EditDialog::trimPreviewCache(const QDir& dir, int maxFiles)
{
    int failures = 0;
    for (;;) {
        // QDir::Time puts the newest first, so the last entry is the oldest by modification time;
        // merely loading a preview does not make it younger. The folder is listed again each
        // round, and a file that cannot be removed comes up last again. The failure count ends the
        // loop in that case.
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
        if (files.size() <= maxFiles || failures >= 3)
            return;
        if (!QFile::remove(files.last().absoluteFilePath()))
            ++failures;
    }
}

void EditDialog::readExif(const QString& path, QString* date, int* orient)
{
    // Both outputs are set on each path: orientation falls back to 1, and the date is cleared
    // before the early return, so values of a previous picture cannot linger.
    const exifreader::ExifFacts facts = exifreader::read(path);
    *orient = facts.hasOrientation ? facts.orientation : 1;
    date->clear();
    const QString text = facts.captureDate.trimmed();
    if (text.isEmpty())
        return;
    // ISO text is tried first, then the Exif notation with colons in the date: "2021:05:04
    // 10:20:30" comes out as "04.05.2021 10:20:30". Text that fits neither leaves the date empty.
    QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        when = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd hh:mm:ss"));
    if (when.isValid())
        *date = when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// -------------------------------------------------------------- opening

EditDialog::EditDialog(QWidget* parent, QDialog* formatChooser,
                       std::function<void(const OrderItem&)> preselect, OrderItemModel* model_,
                       int row_, PreisInterface* preis)
    : QDialog(parent)
    , ui(std::make_unique<Ui::EditDialog>())
    , model(model_)
    , row(row_)
    , formatDialog(formatChooser)
    , preselectFormat(std::move(preselect))
    , currentItem(articleList(preis))
    , savedItem(currentItem)
    , savedRow(row_)
    , shownItemCopy(currentItem)
    , preisInterface(preis)
{
    ordercells::initResources();
    // The generated setupUi also connects slots named on_<object>_<signal>, which is why the
    // button handlers have no connect call below. Renaming such a slot or its widget breaks the
    // link without a compile error.
    ui->setupUi(this);
#ifdef KV_PHOTOBOOK
    // The photo book has no crop-mode, effect or quantity controls.
    delete ui->groupBox_2;
    // The pointers are nulled after deletion, and code that touches these controls is compiled
    // only without KV_PHOTOBOOK. New uses need the same guard.
    delete ui->groupBox_4;
    delete ui->label;
    delete ui->spinBoxMenge;
    ui->groupBox_2 = nullptr;
    ui->groupBox_4 = nullptr;
    ui->label = nullptr;
    ui->spinBoxMenge = nullptr;
    ui->rbBeschnitten = ui->rbUnbeschnitten = nullptr;
    ui->rbFarbe = ui->rbSephia = ui->rbSW = nullptr;
#endif
    // The dialog destroys itself on closing, so owners must not keep a plain pointer to it past
    // that moment.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
#ifndef KV_PHOTOBOOK
    imageFilter = std::make_unique<ImageFilter>();
#endif

    // These connections come before startPreview, so that the watcher's signals switch the pages
    // for the first preview too.
    connect(&previewWatcher, &QFutureWatcher<void>::started, this, &EditDialog::handleStarted);
    connect(&previewWatcher, &QFutureWatcher<void>::finished, this, &EditDialog::handleFinished);
    // With the default connection type, an emit from the pool thread is queued to the GUI thread,
    // while an emit from the GUI thread runs the slot at once. A direct connection would touch
    // widgets from the worker.
    connect(this, &EditDialog::SetImageSignal, this, &EditDialog::SetImageSlot);
    if (formatDialog)
        connect(formatDialog, SIGNAL(OrderItemSelected(OrderItem)), this, SLOT(SlotGetOrderItem(OrderItem)));

    // The item built in the initialiser list has no order data yet. The line is loaded here, and
    // only then are the copies for cancelling taken.
    readShownLine();
    savedItem = currentItem;
    shownItemCopy = currentItem;

    netto = articleoptions::nettoPrices();

    // Runs before the radio buttons are connected below, so the initial check does not write to
    // the model.
    showCropMode(currentItem);

    // Descends into Products and then Settings as far as they exist. Where no option file is found
    // later, GenerateOptions leaves the option boxes hidden.
    settingsDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (settingsDir.exists() && settingsDir.exists(QStringLiteral("Products"))) {
        settingsDir.cd(QStringLiteral("Products"));
        if (settingsDir.exists(QStringLiteral("Settings")))
            settingsDir.cd(QStringLiteral("Settings"));
    }

    // Needs settingsDir and netto from above. SetOrderItem then fills the allow flags that
    // SetWidgetsEnabled combines with its argument.
    GenerateOptions(currentItem);
    SetOrderItem(currentItem);

#ifndef KV_PHOTOBOOK
    connect(ui->rbBeschnitten, &QRadioButton::toggled, this, &EditDialog::RadioButtonToggle);
    connect(ui->rbUnbeschnitten, &QRadioButton::toggled, this, &EditDialog::RadioButtonToggle);
#endif
    connect(ui->cbDSC, &QCheckBox::toggled, this, &EditDialog::OptionButtonToggle);
    connect(ui->cbWR, &QCheckBox::toggled, this, &EditDialog::OptionButtonToggle);
#ifndef KV_PHOTOBOOK
    connect(ui->rbFarbe, &QRadioButton::toggled, this, &EditDialog::EffektButtonToggle);
    connect(ui->rbSephia, &QRadioButton::toggled, this, &EditDialog::EffektButtonToggle);
    connect(ui->rbSW, &QRadioButton::toggled, this, &EditDialog::EffektButtonToggle);
#endif
    connect(ui->EditThumb, &EditLabel::AusschnittGesetzt, this, &EditDialog::SlotSetQualityIcon);

    setWindowTitle(QStringLiteral("Bildvorschau: ") + fileNameOf(currentItem.FilePath));
    placeDialog(parent);

#ifndef KV_PHOTOBOOK
    ui->rbUnbeschnitten->setText(QStringLiteral(
        "<b>Unbeschnitten</b><br><FONT size=2>Das Bild wird auf das gewählte Format verkleinert, es "
        "entsteht evtl. ein weißer Rand an zwei Seiten.</FONT>"));
    ui->rbBeschnitten->setText(QStringLiteral(
        "<b>Beschnitten</b><br><FONT size=2>Das Bild wird auf das gewählte Format angepasst, es "
        "entsteht evtl. ein zusätzlicher Randbeschnitt.</FONT>"));
#endif

    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!data.exists())
        data.mkpath(QStringLiteral("."));
    if (!data.exists(QStringLiteral("BigThumbnails")))
        data.mkdir(QStringLiteral("BigThumbnails"));
    // Must be set before startPreview, because the worker reads thumbDir.
    thumbDir = QDir(data.filePath(QStringLiteral("BigThumbnails")));
    ui->stackedWidget->setCurrentIndex(0);
    SetButtonsEnabled();

    // Fills orientation from the Exif data, which startPreview passes to the worker; the other way
    // round, the picture would be turned by a stale value.
    showFileInfo();

    startPreview();
    // The controls stay locked until the window is activated; event() releases them then.
    SetWidgetsEnabled(false);
}

EditDialog::~EditDialog()
{
    // GenerateThumb runs on this object, so the members must outlive the task.
    CancelPreviewThread();
}

// Climbs the parent chain to a widget named centralWidget and takes 80 % of its size: 1200 x 900
// gives 960 x 720. Without such a widget the dialog becomes 800 x 600 and its position is not set
// here.
void EditDialog::placeDialog(QWidget* parent)
{
    QWidget* reference = nullptr;
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (w->parentWidget() && w->objectName() == QLatin1String("centralWidget")) {
            reference = w;
            break;
        }
    }
    if (!reference) {
        resize(800, 600);
        return;
    }
    const QSize size(int(reference->width() * 0.8), int(reference->height() * 0.8));
    resize(size);
    const QPoint global = reference->mapToGlobal(reference->pos());
    move(global.x() + reference->width() / 2 - size.width() / 2,
         global.y() + reference->height() / 2 - size.height() / 2);
}

// ------------------------------------------------------ model access

void EditDialog::readShownLine()
{
    // The model is held in a QPointer, so it turns null when the table is deleted. For an invalid
    // row currentItem keeps its last content, and the slots carry on with that.
    if (!model || row < 0 || row >= model->rowCount())
        return;
    currentItem.fromVariant(model->data(model->index(row, 0), OrderItemRole));
}

void EditDialog::writeShownLine()
{
    if (!model || row < 0 || row >= model->rowCount())
        return;
    // Writes the complete line. Callers reload it first with readShownLine, or a stale currentItem
    // would overwrite changes made elsewhere.
    model->setData(model->index(row, 0), currentItem.toVariant(), OrderItemRole);
}

int EditDialog::quantityValue() const
{
#ifndef KV_PHOTOBOOK
    return ui->spinBoxMenge->value();
#else
    return currentItem.Menge;
#endif
}

void EditDialog::writeQuantity()
{
#ifndef KV_PHOTOBOOK
    if (!model || row < 0 || row >= model->rowCount())
        return;
    // The quantity has a role of its own and is written in addition to the Menge inside the full
    // line.
    model->setData(model->index(row, 0), ui->spinBoxMenge->value(), MengeRole);
#endif
}

// Rows shift when lines move to other tables, so a row number alone does not identify a line. Id,
// path and hash must agree before restoreOnCancel overwrites anything.
bool EditDialog::rowHolds(int r, const OrderItem& line) const
{
    if (!model || r < 0 || r >= model->rowCount())
        return false;
    const QVariantMap map = model->data(model->index(r, 0), OrderItemRole).toMap();
    return map.value(QStringLiteral("id")).toUInt() == line.id
        && map.value(QStringLiteral("FilePath")).toString() == line.FilePath
        && map.value(QStringLiteral("Hash")).toString() == line.Hash;
}

void EditDialog::restoreOnCancel()
{
    if (!model)
        return;
    // A line whose new format was chosen but not yet filed again goes back
    // to the state it had when it was shown, so it never stays in a table
    // of another article.
    if (formatChanged && row != savedRow && rowHolds(row, shownItemCopy)) {
        // Skipped when the shown row is the one the dialog was opened on, since the block below
        // deals with that row.
        model->setData(model->index(row, 0), shownItemCopy.toVariant(), OrderItemRole);
        model->setData(model->index(row, 0), shownItemCopy.Menge, MengeRole);
    }
    // The line the dialog was opened on, only where it still stands.
    if (rowHolds(savedRow, savedItem)) {
        model->setData(model->index(savedRow, 0), savedItem.toVariant(), OrderItemRole);
        model->setData(model->index(savedRow, 0), savedItem.Menge, MengeRole);
    }
}

// --------------------------------------------------- loading a line

void EditDialog::SetOrderItem(OrderItem item)
{
    // Filling the controls must not look like user input: without the blockers the toggle slots
    // would write half-loaded values to the model. The blockers last until the function returns.
    QList<QObject*> loaded{ui->cbDSC, ui->cbWR};
#ifndef KV_PHOTOBOOK
    loaded << ui->rbFarbe << ui->rbSephia << ui->rbSW << ui->spinBoxMenge << ui->rbBeschnitten
           << ui->rbUnbeschnitten;
#endif
    // QSignalBlocker cannot be copied, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* o : loaded)
        blockers.push_back(std::make_unique<QSignalBlocker>(o));

    ui->FormatLabel->setText(item.Artikel.Bezeichnung + QLatin1Char(' ') + item.CurrentOberflaeche);
    ui->cbDSC->setChecked(item.DSC);
    ui->cbWR->setChecked(item.WR);
#ifndef KV_PHOTOBOOK
    if (item.CFX == QLatin1String("grey"))
        ui->rbSW->setChecked(true);
    else if (item.CFX == QLatin1String("sephia"))
        ui->rbSephia->setChecked(true);
    else
        ui->rbFarbe->setChecked(true);
    ui->spinBoxMenge->setValue(item.Menge);
#endif

    // The article decides which choices are open. The flags are kept as members, because
    // SetWidgetsEnabled needs them each time the controls are released again.
    const articleoptions::Flags flags = articleoptions::flagsOf(item.Artikel);
    allowBeschnitten = flags.beschnitten;
    allowUnbeschnitten = flags.unbeschnitten;
    allowWR = flags.wr;
    allowDSC = flags.dsc;
    if (flags.noResize)
        qDebug() << "NoRESIZE";
    // Clears the box on screen only; nothing is written to the model here.
    if (!allowWR)
        ui->cbWR->setChecked(false);
    if (!allowDSC)
        ui->cbDSC->setChecked(false);
#ifndef KV_PHOTOBOOK
    if (!allowUnbeschnitten)
        ui->rbUnbeschnitten->setChecked(false);
    if (!allowBeschnitten)
        ui->rbBeschnitten->setChecked(false);
#endif
}

// Enabling never goes beyond what the article allows; disabling applies whatever the flags say.
void EditDialog::SetWidgetsEnabled(bool on)
{
#ifndef KV_PHOTOBOOK
    ui->rbBeschnitten->setEnabled(on && allowBeschnitten);
    ui->rbUnbeschnitten->setEnabled(on && allowUnbeschnitten);
#endif
    ui->cbWR->setEnabled(on && allowWR);
    ui->cbDSC->setEnabled(on && allowDSC);
}

void EditDialog::SetButtonsEnabled()
{
    const int count = model ? model->rowCount() : 0;
    // Row 0 has no predecessor and the last row no successor, so a table with a single line
    // disables both arrows.
    ui->btArtikelPrev->setEnabled(row != 0);
    ui->btArtikelNext->setEnabled(count != row + 1);
}

bool EditDialog::event(QEvent* e)
{
    // Activation also occurs when the user returns from another window, so the controls are
    // released again each time, within the article's limits.
    if (e->type() == QEvent::WindowActivate)
        SetWidgetsEnabled(true);
    else if (e->type() == QEvent::Hide)
        SetWidgetsEnabled(false);
    return QDialog::event(e);
}

// ------------------------------------------------------ option panel

QList<QVariant> EditDialog::selectedOptions() const
{
    // isHidden() reports an explicit hide() on the box itself, whereas isVisible() would also be
    // false while the dialog is not on screen. Boxes hidden by GenerateOptions thus contribute
    // nothing, even if they still contain old entries.
    QList<QVariant> choice;
    for (QComboBox* box : {ui->cbOption1, ui->cbOption2})
        if (!box->isHidden() && box->count() > 0)
            choice.append(box->currentData(Qt::UserRole));
    return choice;
}

void EditDialog::GenerateOptions(OrderItem item)
{
    QLabel* labels[2] = {ui->lbOption1, ui->lbOption2};
    QComboBox* boxes[2] = {ui->cbOption1, ui->cbOption2};
    // The present choices are noted before the boxes are refilled. Both boxes are hidden first, so
    // each early return below leaves the panel without options.
    QString previousTag[2];
    for (int i = 0; i < 2; ++i) {
        labels[i]->hide();
        boxes[i]->hide();
        if (boxes[i]->count() > 0)
            previousTag[i] = boxes[i]->currentData(Qt::UserRole).toMap().value(QStringLiteral("Tag")).toString();
    }

    // Option files are named after the article number; an empty number is turned away before the
    // file is opened.
    QFile file(settingsDir.filePath(item.Artikel.ArtNr + QStringLiteral(".json")));
    if (item.Artikel.ArtNr.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << error.errorString();
        return;
    }
    const QVariantMap top = doc.toVariant().toMap();
    // A file without VERSION reads as 0 and is accepted; anything above 1 is ignored.
    if (top.value(QStringLiteral("VERSION")).toInt() > 1)
        return;
    if (!top.contains(QStringLiteral("OPTIONS")))
        return;
    const QVariantList options = top.value(QStringLiteral("OPTIONS")).toList();
    if (options.isEmpty())
        return;

    // The panel has two boxes, so further options in the file are not shown.
    for (int i = 0; i < 2 && i < options.size(); ++i) {
        const QVariantMap option = options.at(i).toMap();
        const QString caption = option.value(QStringLiteral("BEZEICHNUNG")).toString();
        labels[i]->setText(caption);
        // The label already has its new caption but stays hidden along with its box.
        if (!option.contains(QStringLiteral("ITEMS")))
            continue;
        QComboBox* box = boxes[i];
        box->clear();
        for (const auto& [text, entry] : articleoptions::entries(option, preisInterface, netto, i == 1)) {
            box->addItem(text, entry);
            if (entry.value(QStringLiteral("Tag")).toString() == previousTag[i])
                box->setCurrentIndex(box->count() - 1);
        }
        // Runs after the list is complete, so a match with a variant stored in the line overrides
        // the index set while filling. The search ends at the first entry that matches.
        bool found = false;
        for (int e = 0; e < box->count() && !found; ++e) {
            const QString tag = box->itemData(e, Qt::UserRole).toMap().value(QStringLiteral("TAG")).toString();
            for (const QVariant& stored : item.SelectedVariantList) {
                if (stored.toMap().value(QStringLiteral("TAG")).toString() == tag) {
                    box->setCurrentIndex(e);
                    found = true;
                    break;
                }
            }
        }
        labels[i]->show();
        box->show();
    }
}

void EditDialog::OptionButtonToggle()
{
    // Reloading first keeps fields this slot does not own, such as crop and rotation, as the model
    // has them.
    readShownLine();
    currentItem.DSC = ui->cbDSC->isChecked();
    currentItem.WR = ui->cbWR->isChecked();
#ifndef KV_PHOTOBOOK
    currentItem.Menge = ui->spinBoxMenge->value();
    // Black and white is "grey", sepia is "sephia" and colour is the empty string. SetOrderItem
    // and SetImageSlot compare against the same spellings.
    currentItem.CFX = ui->rbSW->isChecked() ? QStringLiteral("grey")
                    : ui->rbSephia->isChecked() ? QStringLiteral("sephia") : QString();
#endif
    writeShownLine();
    writeQuantity();
}

// -------------------------------------------------- changing a line

#ifndef KV_PHOTOBOOK
void EditDialog::RadioButtonToggle()
{
    // Both radio buttons are connected here, so one switch can call this twice. The state is taken
    // from the buttons and not from the sender, so a second call writes the same values.
    readShownLine();
    if (ui->rbBeschnitten->isChecked()) {
        ui->EditThumb->SetBeschnitten();
        currentItem.Ausschnitt = true;
        currentItem.Vollbild = false;
    } else if (ui->rbUnbeschnitten->isChecked()) {
        ui->EditThumb->SetVollbild();
        currentItem.Ausschnitt = false;
        currentItem.Vollbild = true;
    }
    writeShownLine();
}

void EditDialog::EffektButtonToggle()
{
    readShownLine();
    currentItem.CFX = ui->rbSW->isChecked() ? QStringLiteral("grey")
                    : ui->rbSephia->isChecked() ? QStringLiteral("sephia") : QString();
    // The frame in EditThumb may hold changes the model does not know yet. They are saved before
    // SetImageSignal, because SetImageSlot reloads the line and sets the frame from it.
    currentItem.AusschnittRect = ui->EditThumb->GetAusschnitt();
    currentItem.Rotate = ui->EditThumb->GetRotate();
    currentItem.Editiert = ui->EditThumb->GetEditiert();
    writeShownLine();
    writeQuantity();
    emit SetImageSignal();
}
#endif

// Gathers what is still held in the widgets alone, such as the frame and the option choices, and
// stores it before the signal goes out. A receiver may move the line to another table, so callers
// must check the row count and row again afterwards.
void EditDialog::storeShownLine()
{
    readShownLine();
    currentItem.AusschnittRect = ui->EditThumb->GetAusschnitt();
    currentItem.Rotate = ui->EditThumb->GetRotate();
    currentItem.Editiert = ui->EditThumb->GetEditiert();
    currentItem.Menge = quantityValue();
    currentItem.SelectedVariantList = selectedOptions();
    writeShownLine();
    writeQuantity();
    emit FormatWechselSignal(row, model);
}

void EditDialog::showLine()
{
    // The old task finishes before the line changes. The copy for cancelling is then taken from
    // the freshly read line, before any edit.
    waitForPreview();
    readShownLine();
    shownItemCopy = currentItem;
    showFileInfo();
    ui->stackedWidget->setCurrentIndex(0);
    startPreview();
    GenerateOptions(currentItem);
    SetOrderItem(currentItem);
}

void EditDialog::showFileInfo()
{
    // Besides the date shown below, this updates the orientation for the next startPreview.
    GetExif(currentItem.FilePath);
    ui->lbDatei->setText(QStringLiteral("<b>Datei:</b> ") + currentItem.FilePath);
    ui->lbDatum->setText(QStringLiteral("<b>Aufnahmedatum (Exif):</b> ") + exifDate);
}

void EditDialog::showCropMode(const OrderItem& line)
{
#ifndef KV_PHOTOBOOK
    if (line.Vollbild)
        ui->rbUnbeschnitten->setChecked(true);
    else
        ui->rbBeschnitten->setChecked(true);
#else
    Q_UNUSED(line)
#endif
}

void EditDialog::showStepDone()
{
    showCropMode(currentItem);
    SetButtonsEnabled();
    setWindowTitle(QStringLiteral("Bildvorschau: ") + fileNameOf(currentItem.FilePath));
}

void EditDialog::on_btArtikelPrev_clicked()
{
    // Remembered before storing, because formatChanged is cleared right after while the case of
    // row 0 still depends on it.
    const bool lineLeft = formatChanged;
    storeShownLine();
    formatChanged = false;
    if (!model || model->rowCount() == 0) {
        // The last line has moved away and nothing is left to show. closingDone keeps the reject()
        // that follows from close() from restoring anything.
        closingDone = true;
        close();
        return;
    }
    // A line that leaves does not shift the rows before it: from row 3 the predecessor is row 2 in
    // either case.
    if (row > 0) {
        --row;
        showLine();
    } else if (lineLeft) {
        // The stored line has left this table; its successor now stands here.
        row = std::min(row, model->rowCount() - 1);
        showLine();
    }
    showStepDone();
}

void EditDialog::on_btArtikelNext_clicked()
{
    const bool lineLeft = formatChanged;
    storeShownLine();
    if (!model || model->rowCount() == 0) {
        closingDone = true;
        close();
        return;
    }
    // A line that left pulls its successors up by one. At row 2 of 5, row becomes 1 and is then
    // raised to 2, where the former row 3 now stands.
    if (formatChanged)
        --row;
    formatChanged = false;
    if (row < model->rowCount() - 1) {
        ++row;
        showLine();
    } else if (lineLeft) {
        // Reached when the last line left: from row 4 of 5 the decrement gives 3, the new last
        // row. The clamp also catches -1.
        row = std::clamp(row, 0, model->rowCount() - 1);
        showLine();
    }
    showStepDone();
}

void EditDialog::on_pushButton_2_clicked()
{
    // Stored while the dialog is still fully alive, since accept() leads to its deletion.
    storeShownLine();
    closingDone = true;
    CancelPreviewThread();
    accept();
}

void EditDialog::on_pushButton_3_clicked()
{
    // Restores unconditionally, unlike reject(), and calls the base class directly so that the
    // override is not run as well.
    restoreOnCancel();
    closingDone = true;
    CancelPreviewThread();
    QDialog::reject();
}

void EditDialog::reject()
{
    // Escape and the window's close button: after a format choice that was
    // not filed yet, put things back as "Abbrechen" does.
    if (!closingDone) {
        // Set before restoring, so a repeated call does not restore twice. Edits other than a
        // pending format choice stay in the model on this path.
        closingDone = true;
        if (formatChanged)
            restoreOnCancel();
    }
    CancelPreviewThread();
    QDialog::reject();
}

void EditDialog::on_pushButton_clicked()
{
    readShownLine();
    SetWidgetsEnabled(false);
    if (formatDialog) {
        if (preselectFormat)
            preselectFormat(currentItem);
        // exec() blocks in its own event loop; a choice made meanwhile arrives in SlotGetOrderItem
        // before this call returns.
        formatDialog->exec();
    }
    SetWidgetsEnabled(true);
}

void EditDialog::SlotGetOrderItem(OrderItem orderitem)
{
    readShownLine();
    qDebug() << "SlotGetOrderItem" << currentItem.Artikel.ArtNr << currentItem.Artikel.Bezeichnung;

    // Whether the line no longer fits the table it stands in: it will be
    // filed into another table when it is stored.
    const OrderItem table = model ? model->GetOrderItem() : currentItem;
    // Compared with the article and surface of the table, not of the line, so choosing the table's
    // own format again clears the flag.
    formatChanged = !(orderitem.Artikel.ArtNr == table.Artikel.ArtNr
                      && orderitem.CurrentOberflaeche == table.CurrentOberflaeche);

    // The chooser supplies article and surface; what belongs to the picture and the line's
    // identity is carried over. rowHolds relies on id, path and hash staying the same.
    orderitem.AufnahmeDatum = currentItem.AufnahmeDatum;
    orderitem.ExifOrientation = currentItem.ExifOrientation;
    orderitem.FilePath = currentItem.FilePath;
    orderitem.Hash = currentItem.Hash;
    orderitem.ImageSize = currentItem.ImageSize;
    orderitem.id = currentItem.id;
    orderitem.Vollbild = currentItem.Vollbild;
    orderitem.Ausschnitt = currentItem.Ausschnitt;
#ifndef KV_PHOTOBOOK
    orderitem.Menge = ui->spinBoxMenge->value();
#else
    orderitem.Menge = 1;
#endif

    const QRect& c = orderitem.AusschnittRect;
    // True for a rectangle with zero width and zero height, such as a default QRect (left 0, right
    // -1). An existing crop is kept; otherwise one is computed for the new article, unless picture
    // or article has no size.
    if (c.right() + 1 == c.left() && c.bottom() + 1 == c.top()) {
        const QRect crop = defaultCrop(orderitem.ImageSize, orderitem.Artikel.Breite, orderitem.Artikel.Hoehe);
        if (!crop.isNull()) {
            orderitem.AusschnittRect = crop;
            orderitem.AusschnittRectOriginal = crop;
        }
    }

    if (model && row >= 0 && row < model->rowCount()) {
        // Written before the display is updated: SetImageSlot, and RadioButtonToggle if
        // showCropMode switches a button, read the line back from the model.
        model->setData(model->index(row, 0), orderitem.toVariant(), OrderItemRole);
#ifndef KV_PHOTOBOOK
        model->setData(model->index(row, 0), ui->spinBoxMenge->value(), MengeRole);
#endif
    }
    showCropMode(orderitem);
    GenerateOptions(orderitem);
    SetOrderItem(orderitem);
    emit SetImageSignal();
}

// ------------------------------------------------- preview and quality

void EditDialog::waitForPreview()
{
    previewFuture.waitForFinished();
}

void EditDialog::CancelPreviewThread()
{
    // A QtConcurrent::run task that has already begun cannot be cancelled, so the wait is what
    // guarantees that the worker no longer uses this object. It can block until the picture is
    // read.
    previewFuture.cancel();
    previewFuture.waitForFinished();
}

QImage EditDialog::currentPreview() const
{
    // QImage shares its data and detaches on writing, so the returned copy stays intact when the
    // worker later changes previewImage.
    QMutexLocker lock(&previewMutex);
    return previewImage;
}

void EditDialog::startPreview()
{
    // One task at a time: the worker shares previewImage and the cache folder with its successor.
    previewFuture.waitForFinished();
    QString hash = currentItem.Hash;
    if (!isValidPictureHash(hash)) {
        // A hash from outside names a cache file only when it is well formed.
        const QByteArray fresh = QFileInfo(currentItem.FilePath).isFile() ? pictureHash(currentItem.FilePath)
                                                                          : QByteArray();
        // With an empty hash the preview is still produced, but neither looked up in the cache nor
        // saved there.
        hash = isValidPictureHash(fresh) ? QString::fromLatin1(fresh) : QString();
    }
    // Path, hash and orientation are passed as values, so the worker does not read currentItem
    // while the GUI changes it.
    previewFuture = QtConcurrent::run(picturePool(), &EditDialog::GenerateThumb, this,
                                      currentItem.FilePath, hash, orientation);
    previewWatcher.setFuture(previewFuture);
}

// Runs in the pool thread and must not touch widgets. The lock is taken only for the short
// accesses to previewImage, so the GUI is not held up while a picture is decoded.
void EditDialog::GenerateThumb(QString filePath, QString hash, int orient)
{
    {
        QMutexLocker lock(&previewMutex);
        // Whites out the previous picture, so that it is not painted for the new line while
        // loading.
        previewImage.fill(Qt::white);
    }
    trimPreviewCache(thumbDir, MaxCachedPreviews);

    const QString cacheFile = hash.isEmpty() ? QString() : thumbDir.filePath(hash + QStringLiteral(".jpg"));
    QImage image;
    if (!cacheFile.isEmpty() && QFileInfo::exists(cacheFile)) {
        // Cached files were saved after turning, so the orientation is not applied again.
        image.load(cacheFile);
    } else {
        image = readPreview(filePath, orient);
        if (!image.isNull() && !cacheFile.isEmpty())
            image.save(cacheFile);
    }
    {
        QMutexLocker lock(&previewMutex);
        // A picture that could not be read is stored as a null image; SetImageSlot and resizeEvent
        // check for that.
        previewImage = image;
    }
    emit SetImageSignal();
}

void EditDialog::handleStarted()
{
    ui->stackedWidget->setCurrentIndex(1);
}

void EditDialog::handleFinished()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void EditDialog::SetImageSlot()
{
    // The signal may arrive queued, after other changes, so the line is read afresh instead of
    // relying on currentItem.
    readShownLine();
    const ArtikelStruct& art = currentItem.Artikel;
    const bool match = (currentItem.ImageSize.width() > currentItem.ImageSize.height()) == (art.Breite > art.Hoehe);

    const QRect& crop = currentItem.AusschnittRect;
    const int dpi = pictureQuality::effectiveDpi(
        QSize(crop.right() - crop.left() + 1, crop.bottom() - crop.top() + 1), art.Breite, art.Hoehe);
    qDebug() << "DPI: " << dpi;
    setQualityIcon(pictureQuality::rate(dpi, art.Aufloesung));

    QPixmap pixmap = QPixmap::fromImage(currentPreview());
    // Lets the layout make the label smaller than its current pixmap, which would otherwise set
    // the lower limit.
    ui->EditThumb->setMinimumSize(1, 1);
    const int m = ui->EditThumb->margin();
    const QSize target = ui->EditThumb->size() - QSize(2 * m, 2 * m);
    qDebug() << currentItem.CFX;
    if (!pixmap.isNull() && target.width() > 0 && target.height() > 0) {
#ifndef KV_PHOTOBOOK
        // Scaling comes before the effect, so the filter works on the few pixels shown and the
        // cached preview stays in colour.
        const QPixmap scaled = pixmap.scaled(target, Qt::KeepAspectRatio, Qt::FastTransformation);
        if (currentItem.CFX == QLatin1String("grey")) {
            ui->EditThumb->setPixmap(QPixmap::fromImage(imageFilter->GreyScale(scaled.toImage())));
        } else if (currentItem.CFX == QLatin1String("sephia")) {
            // Sepia is built in two steps: grey first, then a separate gamma exponent for each
            // colour channel.
            const QImage grey = imageFilter->GreyScale(scaled.toImage());
            ui->EditThumb->setPixmap(QPixmap::fromImage(imageFilter->gamma(
                grey, ImageFilter::SepiaRedExponent, ImageFilter::SepiaGreenExponent, ImageFilter::SepiaBlueExponent)));
        } else {
            ui->EditThumb->setPixmap(scaled);
        }
#else
        ui->EditThumb->setPixmap(pixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
#endif
    }

    // Trim is passed as a percentage of the side it belongs to. When picture and article differ in
    // orientation, sides and trims swap together; a side of 0 mm keeps 0 and avoids the division.
    double trimX = 0.0;
    double trimY = 0.0;
    const int xMm = match ? art.Breite : art.Hoehe;
    const int yMm = match ? art.Hoehe : art.Breite;
    if (xMm > 0)
        trimX = (match ? art.BeschnittBreite : art.BeschnittLaenge) / xMm * 100.0;
    if (yMm > 0)
        trimY = (match ? art.BeschnittLaenge : art.BeschnittBreite) / yMm * 100.0;
    ui->EditThumb->setRect(currentItem, trimX, trimY);
    if (currentItem.Vollbild)
        ui->EditThumb->SetVollbild();
    else
        ui->EditThumb->SetBeschnitten();
#ifdef KV_PHOTOBOOK
    qDebug() << "ImageSize:" << currentItem.ImageSize;
#endif
}

void EditDialog::SlotSetQualityIcon(QRect AusschnittRect)
{
    // Updates the rating for the new frame without storing it; the frame reaches the model through
    // storeShownLine or EffektButtonToggle.
    readShownLine();
    setQualityIcon(qualityOf(AusschnittRect, currentItem.Artikel));
}

void EditDialog::setQualityIcon(PictureQuality quality)
{
    // Icon and text come from the same stored value, so shownQuality() agrees with what is on
    // screen.
    m_shownQuality = pictureQuality::fromInt(int(quality));
    ui->QualiIcon->setPixmap(pictureQuality::icon(m_shownQuality).pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off));
    ui->QualiLabel->setText(pictureQuality::text(m_shownQuality));
}

void EditDialog::GetExif(QString path)
{
    readExif(path, &exifDate, &orientation);
}

void EditDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // Non-spontaneous events come from the program's own resizing, not from the window system, and
    // are skipped.
    if (!e->spontaneous())
        return;
    // Goes on if at least one side grew: 800 x 600 to 900 x 500 passes, 700 x 600 does not.
    if (e->size().width() <= e->oldSize().width() && e->size().height() <= e->oldSize().height())
        return;
    qDebug() << e->oldSize().width() << e->size().width() << e->oldSize().height() << e->size().height()
             << e->type();
    // A running task emits SetImageSignal at its end, and the picture is then scaled to the new
    // size anyway.
    if (previewFuture.isRunning())
        return;
    const QImage image = currentPreview();
    if (image.isNull())
        return;
    const int m = ui->EditThumb->margin();
    const QSize target = ui->EditThumb->size() - QSize(2 * m, 2 * m);
    if (target.width() > 0 && target.height() > 0)
        ui->EditThumb->setPixmap(QPixmap::fromImage(image).scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void EditDialog::closeEvent(QCloseEvent* e)
{
    // Done before the base class, whose handler calls reject() for a visible dialog and so begins
    // the closing.
    CancelPreviewThread();
    QDialog::closeEvent(e);
}
