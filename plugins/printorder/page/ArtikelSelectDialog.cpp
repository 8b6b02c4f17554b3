/*
 * Lets the customer choose an article with its surface, crop, quantity and options, and applies
 * the choice either to new pictures or to the lines of an existing order. SetMimeData starts the
 * first task and SetItemModel the second; each must be called again for every opening, because
 * hiding the dialog drops the task. A chosen row leads to GenerateOptions, which fills the option
 * widgets from the article and its settings file. The confirming button reads those widgets back,
 * then either emits the new order lines or rewrites the model's rows. With KV_PHOTOBOOK the crop,
 * quantity and colour choices are left out.
 */
#include "ArtikelSelectDialog.h"
#ifdef KV_PHOTOBOOK
#include "ui_ArtikelSelectDialogBuch.h"
#else
#include "ui_ArtikelSelectDialog.h"
#endif

#include "ArticleListing.h"
#include "ArticleOptions.h"
#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "PictureHash.h"
#include "PictureWork.h"
#include "PreisInterface.h"
#include "RichTextTabWidget.h"
#include "SecureRandom.h"
#include "SettingsAccess.h"
#include "SettingsGroupNames.h"

#include <QDebug>
#include <QEvent>
#include <QHeaderView>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

const QString kLastGroup = QStringLiteral("LastArtikelSelected");

// A key that was never saved gives an empty string, which callers treat as nothing remembered.
QString lastSetting(const QString& key)
{
    kvsettings::Settings settings;
    settings.beginGroup(kLastGroup);
    const QString value = settings.value(key).toString();
    settings.endGroup();
    return value;
}

// Without a price plugin the dialog opens with no articles instead of failing; confirming then
// stays disabled, since no article can be chosen.
QList<ArtikelStruct> articlesOf(PreisInterface* preis)
{
    return preis ? preis->GetArtikelListe() : QList<ArtikelStruct>();
}

} // namespace

#ifdef KV_PHOTOBOOK
ArtikelSelectDialog::ArtikelSelectDialog(QWidget* parent, PreisInterface* preis, QString warengruppe,
                                         QString artikelFilter)
    : ArticleChoiceDialog(parent, articlesOf(preis), warengruppe, articlelisting::splitFilter(artikelFilter))
#else
ArtikelSelectDialog::ArtikelSelectDialog(QWidget* parent, PreisInterface* preis, QString warengruppe)
    : ArticleChoiceDialog(parent, articlesOf(preis), warengruppe, QStringList())
#endif
    , ui(new Ui::ArtikelSelectDialog)
{
    hostWidget = parent;
    preisInterface = preis;
    // A copy of the base class's list that is handed to every OrderItem built here. pricesUpdated
    // has to renew it, or later lines would be built with the old prices.
    preisListe = artikelListe;

    ui->setupUi(this);
    addMode = false;
    changeMode = false;

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Bitte wählen Sie den gewünschten Artikel"));
#ifdef KV_PHOTOBOOK
    setFixedSize(700, 500);
#endif

    const QString dataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Goes down only as far as the folders exist: to Products/Settings, else to Products, else it
    // stays in the data folder. GenerateOptions looks there for the settings file of an article,
    // so this comes before the tabs are built.
    if (QDir(dataPath).exists()) {
        settingsDir = QDir(dataPath);
        if (settingsDir.exists(QStringLiteral("Products"))) {
            settingsDir.cd(QStringLiteral("Products"));
            if (settingsDir.exists(QStringLiteral("Settings")))
                settingsDir.cd(QStringLiteral("Settings"));
        }
    }

#ifndef KV_PHOTOBOOK
    ui->rbUnbeschnitten->setText(QStringLiteral(
        "<b>Unbeschnitten</b><br><FONT size=2>Das Bild wird auf das gewählte Format verkleinert, es "
        "entsteht evtl. ein weißer Rand an zwei Seiten.</FONT>"));
    ui->rbBeschnitten->setText(QStringLiteral(
        "<b>Beschnitten</b><br><FONT size=2>Das Bild wird auf das gewählte Format angepasst, es "
        "entsteht evtl. ein zusätzlicher Randbeschnitt.</FONT>"));
    connect(ui->groupZuschnitt, &QGroupBox::clicked, this, &ArtikelSelectDialog::GroupBoxToggeld);
#endif
    // clicked comes from the customer's action and not from setChecked. SetCheckable and
    // FormatToggled can therefore change the boxes without starting these slots, and the format
    // question does not ask itself again.
    connect(ui->groupOptionen, &QGroupBox::clicked, this, &ArtikelSelectDialog::GroupBoxToggeld);
    connect(ui->groupFormat, &QGroupBox::clicked, this, &ArtikelSelectDialog::FormatToggled);

    // Unlike the format dialog: the last article is chosen again, tabs carry their group number.
    const QString lastArtNr = lastSetting(QStringLiteral("ARTNR"));
    const QString lastWgNr = lastSetting(QStringLiteral("WGNR"));
    // Both numbers must match, so an equal article number in another group is not taken for the
    // remembered one. The strings are captured by value, which keeps them valid however long the
    // function is held. If nothing matches, the first row of the first tab stays chosen.
    GenerateWG(ui->tabWidget, true, [lastArtNr, lastWgNr](const ArtikelStruct& article) {
        return article.WGNummer == lastWgNr && article.ArtNr == lastArtNr;
    });
    // The options stay locked until the window is activated; event then releases those the article
    // allows.
    SetWidgetsEnabled(false);
    updateConfirm();
}

ArtikelSelectDialog::~ArtikelSelectDialog()
{
    delete ui;
}

void ArtikelSelectDialog::updateConfirm()
{
    // No order line without an article: confirming waits for a choice.
    ui->pushButton_2->setEnabled(!currentArtikel.ArtNr.isEmpty());
}

// Opens the dialog at a product group. The photo-book variant also accepts an article number:
// group numbers are tried first, then column 0 of each tree. If neither matches there, the tab and
// the choice stay as they were.
void ArtikelSelectDialog::SetSubGroup(QString subGroup)
{
    const int tabs = ui->tabWidget->count();
#ifdef KV_PHOTOBOOK
    for (int i = 0; i < tabs; ++i) {
        QWidget* page = ui->tabWidget->widget(i);
        if (page->property("WGNummer").toString() == subGroup) {
            ui->tabWidget->setCurrentIndex(i);
            // The group's tab chooses no row: an article chosen in another
            // tab would be added unseen, so the customer chooses anew.
            QTreeWidget* tree = page->findChild<QTreeWidget*>();
            // Example: the first row of tab one is chosen and the group of tab three is asked for.
            // Tab three has no selected row, so the choice is dropped. updateConfirm must follow,
            // since the button would otherwise stay enabled without an article.
            if (!tree || tree->selectedItems().isEmpty()) {
                clearChoice();
                updateConfirm();
            }
            return;
        }
    }
    for (int i = 0; i < tabs; ++i) {
        QTreeWidget* tree = ui->tabWidget->widget(i)->findChild<QTreeWidget*>();
        if (!tree)
            continue;
        const QList<QTreeWidgetItem*> rows = tree->findItems(subGroup, Qt::MatchExactly, 0);
        if (rows.isEmpty())
            continue;
        preselect(tree, rows.first());
        ui->tabWidget->setCurrentIndex(i);
        return;
    }
#else
    for (int i = 0; i < tabs; ++i) {
        QWidget* page = ui->tabWidget->widget(i);
        if (page->property("WGNummer").toString() != subGroup)
            continue;
        ui->tabWidget->setCurrentIndex(i);
        QTreeWidget* tree = page->findChild<QTreeWidget*>();
        if (!tree || tree->topLevelItemCount() == 0)
            return;
        // A row already selected in this tab is kept, so the customer's or the remembered choice
        // survives; otherwise the first row is taken. currentItem alone is not enough, because a
        // tree can keep a current item after its selection was cleared.
        QTreeWidgetItem* row = !tree->selectedItems().isEmpty() && tree->currentItem()
            ? tree->currentItem()
            : tree->topLevelItem(0);
        preselect(tree, row);
        return;
    }
    for (int i = 0; i < tabs; ++i) {
        QTreeWidget* tree = ui->tabWidget->widget(i)->findChild<QTreeWidget*>();
        if (!tree || tree->topLevelItemCount() == 0)
            continue;
        preselect(tree, tree->topLevelItem(0));
        ui->tabWidget->setCurrentIndex(i);
    }
#endif
}

// ---------------------------------------------------------------------------
// Modes and widget states

void ArtikelSelectDialog::SetMimeData(const QMimeData* data)
{
    // Only entries with a path and a well-formed hash survive; a hash names
    // files in the data folder.
    mimeItems = decodeItemData(data);
    addMode = true;
}

// The model is only remembered here; its rows are read and written when the customer confirms. If
// SetMimeData was called as well, adding takes precedence.
void ArtikelSelectDialog::SetItemModel(OrderItemModel* model)
{
    itemModel = model;
    changeMode = true;
}

// Switches between the two looks of the dialog. Checkable boxes let the customer pick which
// properties of existing lines to change; plain boxes always apply. The title lists must keep the
// order of boxes, since all three are read with the same index.
void ArtikelSelectDialog::SetCheckable(bool checkable)
{
#ifdef KV_PHOTOBOOK
    QList<QGroupBox*> boxes{ui->groupFormat, ui->groupOberflaeche, ui->groupOptionen};
    const QStringList changeTitles{QStringLiteral("Format ändern"), QStringLiteral("Oberfläche ändern"),
                                   QStringLiteral("Optionen ändern")};
    const QStringList plainTitles{QStringLiteral("Format"), QStringLiteral("Oberfläche"),
                                  QStringLiteral("Optionen")};
#else
    QList<QGroupBox*> boxes{ui->groupFormat, ui->groupZuschnitt, ui->groupMenge, ui->groupOberflaeche,
                            ui->groupOptionen};
    const QStringList changeTitles{QStringLiteral("Format ändern"), QStringLiteral("Zuschnitt ändern"),
                                   QStringLiteral("Menge ändern"), QStringLiteral("Oberfläche ändern"),
                                   QStringLiteral("Optionen ändern")};
    const QStringList plainTitles{QStringLiteral("Format"), QStringLiteral("Zuschnitt"),
                                  QStringLiteral("Menge"), QStringLiteral("Oberfläche"),
                                  QStringLiteral("Optionen")};
#endif
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i]->setCheckable(checkable);
        // Qt checks a group box when it becomes checkable. Unchecking it here makes sure that a
        // property changes only if the customer asks for it.
        if (checkable)
            boxes[i]->setChecked(false);
        boxes[i]->setTitle(checkable ? changeTitles.at(i) : plainTitles.at(i));
    }
    ui->InfoLabel->setVisible(checkable);
}

// Enabling is not unconditional: a widget is released only if its group is active and the chosen
// article allows it, by the can... flags that GenerateOptions sets. Passing true again is harmless
// and simply works out the states afresh, as after a click on a group box or on activation.
void ArtikelSelectDialog::SetWidgetsEnabled(bool enabled)
{
#ifdef KV_PHOTOBOOK
    if (!enabled) {
        ui->cbWR->setEnabled(false);
        ui->cbDSC->setEnabled(false);
        return;
    }
    // isChecked is false for a box that is not checkable, so that case is asked first and counts
    // as active. Without it the options would stay locked when pictures are added.
    const bool optionsActive = !ui->groupOptionen->isCheckable() || ui->groupOptionen->isChecked();
    ui->cbWR->setEnabled(optionsActive && canWR);
    ui->cbDSC->setEnabled(optionsActive && canDSC);
#else
    if (!enabled) {
        for (QWidget* w : QList<QWidget*>{ui->rbBeschnitten, ui->rbUnbeschnitten, ui->cbWR, ui->cbDSC,
                                          ui->rbFarbe, ui->rbSephia, ui->rbSW})
            w->setEnabled(false);
        return;
    }
    const bool cropActive = !ui->groupZuschnitt->isCheckable() || ui->groupZuschnitt->isChecked();
    ui->rbBeschnitten->setEnabled(cropActive && canBeschnitten);
    ui->rbUnbeschnitten->setEnabled(cropActive && canUnbeschnitten);
    const bool optionsActive = !ui->groupOptionen->isCheckable() || ui->groupOptionen->isChecked();
    ui->cbWR->setEnabled(optionsActive && canWR);
    ui->cbDSC->setEnabled(optionsActive && canDSC);
    ui->rbFarbe->setEnabled(optionsActive);
    ui->rbSephia->setEnabled(optionsActive);
    ui->rbSW->setEnabled(optionsActive);
#endif
}

void ArtikelSelectDialog::GroupBoxToggeld(bool)
{
    SetWidgetsEnabled(true);
}

void ArtikelSelectDialog::FormatToggled(bool on)
{
    if (!on || !ui->groupFormat->isChecked())
        return;
    // The count only serves the wording of the question: one row gives the singular text, any
    // other number the plural. Nothing in the model changes until the dialog is confirmed.
    const int n = itemModel ? itemModel->rowCount() : 0;
    QString text;
    if (n == 1) {
        text = QStringLiteral("Möchten sie wirklich das Format für <b>1</b> Bild ändern ?<br>")
            + QStringLiteral("Der gesetzte Ausschnitt und die Optionen werden auf Standard zurückgesetzt !");
    } else {
        text = QStringLiteral("Möchten sie wirklich das Format für <b>") + QString::number(n)
            + QStringLiteral("</b> Bilder ändern ?<br>")
            + QStringLiteral("Gesetzte Ausschnitte und Optionen werden bei allen Bildern auf Standard "
                             "zurückgesetzt !");
    }
    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("Alle Formate ändern ?"));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // Enter and Escape both cancel, because a changed format resets the crops and options of all
    // lines.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setIconPixmap(QPixmap(QStringLiteral(":/icons/question")));
    box.setWindowIcon(QIcon(QStringLiteral(":/icons/question")));
    box.setModal(true);
    if (box.exec() == QMessageBox::Ok) {
        // A new format may not offer the old surface, options or crop, so these boxes are checked
        // along with it and their values are written to the lines too. Cancelling takes back only
        // the format check mark.
        ui->groupOberflaeche->setChecked(true);
        ui->groupOptionen->setChecked(true);
#ifndef KV_PHOTOBOOK
        ui->groupZuschnitt->setChecked(true);
#endif
    } else {
        ui->groupFormat->setChecked(false);
    }
}

bool ArtikelSelectDialog::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        SetWidgetsEnabled(true);
        break;
    case QEvent::Show:
#ifndef KV_PHOTOBOOK
        positionOverHost();
#endif
        // The dialog is reused: it opens on the article it would add, not
        // on the tab the customer last looked at.
        showChosen();
        focusArticleList();
        break;
    case QEvent::Hide:
        SetWidgetsEnabled(false);
        // A spontaneous hide comes from the window system, for instance when the window is
        // minimised. The task is kept then, because the dialog comes back with the same work to
        // do.
        if (e->spontaneous())
            break;
        // A dialog closed without one of its buttons forgets its task, so
        // that no later click touches a tab that may be gone by then.
        addMode = false;
        changeMode = false;
        break;
    default:
        break;
    }
    return QDialog::event(e);
}

// Every opening starts in the list of the front tab, so that the arrow keys
// choose the article and Enter adds the pictures ("Hinzufügen" is the
// default button); the dialog is reused, and the focus must not stay on the
// button that closed it last time. Without a usable list (no articles, or
// the format locked in change mode) the focus goes to "Hinzufügen".
void ArtikelSelectDialog::focusArticleList()
{
    QWidget* page = ui->tabWidget->currentWidget();
    QTreeWidget* tree = page ? page->findChild<QTreeWidget*>() : nullptr;
    if (tree && tree->isEnabled() && tree->topLevelItemCount() > 0)
        tree->setFocus(Qt::OtherFocusReason);
    else
        ui->pushButton_2->setFocus(Qt::OtherFocusReason);
}

void ArtikelSelectDialog::positionOverHost()
{
    QWidget* host = nullptr;
    if (hostWidget && hostWidget->objectName() == QLatin1String("OrderWidget"))
        host = hostWidget->property("mainWindow").value<QWidget*>();
    if (host && host->objectName() == QLatin1String("MainWindow")) {
        if (auto* central = host->findChild<QWidget*>(QStringLiteral("centralWidget")))
            host = central;
    }
    if (host) {
        // The dialog takes 95 percent of the host and is centred on it: for a host of 1000 by 800
        // this gives 950 by 760, with offsets of 25 and 20. Without a main window it falls back to
        // 700 by 500.
        const int w = int(host->width() * 0.95);
        const int h = int(host->height() * 0.95);
        const QPoint topLeft = host->mapToGlobal(host->pos())
            + QPoint(host->width() / 2 - w / 2, host->height() / 2 - h / 2);
        setGeometry(QRect(topLeft, QSize(w, h)));
    } else {
        resize(700, 500);
    }
    setFixedSize(size());
}

// ---------------------------------------------------------------------------
// Options of the chosen article

void ArtikelSelectDialog::GenerateOptions(QTreeWidgetItem* item)
{
    const QString lastSurface = lastSetting(QStringLiteral("SUR"));
    SetWidgetsEnabled(false);
    const ArtikelStruct article = articlelisting::articleOf(item);

    ui->comboOberflaeche->clear();
    ui->comboOberflaeche->addItems(article.Oberflaechen);
    ui->groupOberflaeche->setEnabled(ui->comboOberflaeche->count() > 0);
    if (ui->comboOberflaeche->count() > 0) {
        ui->comboOberflaeche->setEnabled(true);
        // The surface confirmed last is chosen again if this article has it, with exact spelling
        // and case. Otherwise the combo stays on the first entry, which Qt selects when an empty
        // combo is filled.
        const int remembered = ui->comboOberflaeche->findText(lastSurface, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (remembered >= 0)
            ui->comboOberflaeche->setCurrentIndex(remembered);
    }

    const articleoptions::Flags flags = articleoptions::flagsOf(article);
    canBeschnitten = flags.beschnitten;
    canUnbeschnitten = flags.unbeschnitten;
    canWR = flags.wr;
    canDSC = flags.dsc;
    // An option the article lacks must also lose its check mark. Disabling alone would keep it
    // set, and the confirming slot reads the check mark whether or not the box is enabled.
    if (!canWR)
        ui->cbWR->setChecked(false);
    if (!canDSC)
        ui->cbDSC->setChecked(false);
#ifndef KV_PHOTOBOOK
    if (!canUnbeschnitten)
        ui->rbUnbeschnitten->setChecked(false);
    if (!canBeschnitten)
        ui->rbBeschnitten->setChecked(false);
#endif

    // Hidden first, so that option lists of the previous article do not remain when the new one
    // has no file, an unreadable file or fewer options. Hidden combos are also left out of
    // selectedVariants.
    ui->lbOption1->hide();
    ui->lbOption2->hide();
    ui->cbOption1->hide();
    ui->cbOption2->hide();

    QFile file(settingsDir.filePath(article.ArtNr + QStringLiteral(".json")));
    if (!article.ArtNr.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            qDebug() << "Produkteinstellungen nicht lesbar:" << file.fileName() << error.errorString();
        } else {
            const QVariantMap settings = doc.object().toVariantMap();
            bool numeric = false;
            // The version may be written as text or as a number: "1" and 1 both give 1. A missing
            // version becomes 0 and is accepted; from 2 on the options are ignored.
            int version = settings.value(QStringLiteral("VERSION")).toString().toInt(&numeric);
            if (!numeric)
                version = settings.value(QStringLiteral("VERSION")).toInt();
            if (version <= 1 && settings.contains(QStringLiteral("OPTIONS"))) {
                const QVariantList options = settings.value(QStringLiteral("OPTIONS")).toList();
                // There are two combos, so only the first two options are shown; further ones in
                // the file are passed over.
                if (!options.isEmpty())
                    fillOption(options.at(0).toMap(), 1);
                if (options.size() > 1)
                    fillOption(options.at(1).toMap(), 2);
            }
        }
    }

    SetWidgetsEnabled(true);
    updateConfirm();
}

// Fills one of the two label and combo pairs; number is 1 or 2. An option without ITEMS sets the
// label's text but leaves the pair hidden, as GenerateOptions put it.
void ArtikelSelectDialog::fillOption(const QVariantMap& option, int number)
{
    QLabel* label = number == 1 ? ui->lbOption1 : ui->lbOption2;
    QComboBox* combo = number == 1 ? ui->cbOption1 : ui->cbOption2;
    const QString caption = option.value(QStringLiteral("BEZEICHNUNG")).toString();
    label->setText(caption);
    if (!option.contains(QStringLiteral("ITEMS")))
        return;

    combo->clear();
    // Kept so that pricesUpdated can work out the entries again without reading the file. The
    // index is number - 1, so option 2 is stored at 1.
    shownOptions[number - 1] = option;
    for (const auto& [text, entry] : articleoptions::entries(option, preisInterface, netto, number == 2))
        combo->addItem(text, entry);
    label->show();
    combo->show();
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

// Renews texts and data of the entries in place instead of refilling the combos, so the customer's
// selected index stays: with the second of three entries chosen, the second is still chosen
// afterwards.
void ArtikelSelectDialog::pricesUpdated()
{
    preisListe = artikelListe;
    QComboBox* combos[2] = {ui->cbOption1, ui->cbOption2};
    for (int i = 0; i < 2; ++i) {
        QComboBox* combo = combos[i];
        if (combo->isHidden() || combo->count() == 0)
            continue;
        const auto entries = articleoptions::entries(shownOptions[i], preisInterface, netto, i == 1);
        // Entries are matched by position alone. If their number has changed, positions no longer
        // correspond, and the combo keeps its old contents.
        if (entries.size() != combo->count())
            continue;
        for (int k = 0; k < entries.size(); ++k) {
            combo->setItemText(k, entries.at(k).first);
            combo->setItemData(k, entries.at(k).second);
        }
    }
}

// Returns the data of the visible combos in the order first, second. With only the second one
// shown, the list has a single element, so a position in it does not tell which combo it came
// from.
QList<QVariant> ArtikelSelectDialog::selectedVariants() const
{
    QList<QVariant> list;
    // A hidden combo contributes nothing, whatever it still holds. The
    // dialog itself may be hidden already, so the combos' own flag counts.
    if (!ui->cbOption1->isHidden() && ui->cbOption1->count() > 0)
        list.append(ui->cbOption1->currentData());
    if (!ui->cbOption2->isHidden() && ui->cbOption2->count() > 0)
        list.append(ui->cbOption2->currentData());
    return list;
}

// ---------------------------------------------------------------------------
// Confirm and cancel

void ArtikelSelectDialog::SetDefaultCrop(std::function<OrderItem(OrderItem)> crop)
{
    pageCrop = std::move(crop);
}

OrderItem ArtikelSelectDialog::defaultCropOf(const OrderItem& line) const
{
    // The page that owns the dialog decides the default crop when it
    // offers one; otherwise the common computation is used.
    return pageCrop ? pageCrop(line) : picturework::defaultCrop(line);
}

// Saves the choice first, then carries out the task that was set. Without a task nothing more
// happens. Each branch clears its own flag before working, so a second click cannot run the same
// task twice.
void ArtikelSelectDialog::on_pushButton_2_clicked()
{
    {
        kvsettings::nameGroup(kLastGroup, tr("der zuletzt gewählte Artikel"));
        kvsettings::Settings settings;
        settings.beginGroup(kLastGroup);
        // These keys are read back on the next use: ARTNR and WGNR preselect the row in the
        // constructor, SUR the surface in GenerateOptions.
        settings.setValue(QStringLiteral("ARTNR"), currentArtikel.ArtNr);
        settings.setValue(QStringLiteral("SUR"), ui->comboOberflaeche->currentText());
        settings.setValue(QStringLiteral("WGNR"), currentArtikel.WGNummer);
        settings.endGroup();
    }

    if (addMode) {
        // No order line without an article.
        if (currentArtikel.ArtNr.isEmpty())
            return;
        addMode = false;
        QList<OrderItem> lines;
        SecureRandom random;
        for (const QVariant& element : qAsConst(mimeItems)) {
            const QVariantMap map = element.toMap();
            OrderItem line(preisListe);
            line.Artikel = currentArtikel;
            line.FilePath = map.value(QStringLiteral("FilePath")).toString();
            line.Hash = map.value(QStringLiteral("Hash")).toString();
            // An entry without a valid hash is skipped and the others are still added, so fewer
            // lines than dropped pictures can result, even none.
            if (!isValidPictureHash(line.Hash))
                continue;
            line.CurrentOberflaeche = ui->comboOberflaeche->currentText();
            line.DSC = ui->cbDSC->isChecked();
            line.WR = ui->cbWR->isChecked();
#ifdef KV_PHOTOBOOK
            // The photo-book dialog offers neither quantity nor crop, so each line gets one copy
            // with the crop on.
            line.Menge = 1;
            line.Ausschnitt = true;
            line.Vollbild = false;
#else
            line.Menge = ui->comboMenge->value();
            line.Ausschnitt = ui->rbBeschnitten->isChecked();
            line.Vollbild = ui->rbUnbeschnitten->isChecked();
            if (ui->rbFarbe->isChecked())
                line.CFX = QStringLiteral("");
            else if (ui->rbSephia->isChecked())
                line.CFX = QStringLiteral("sephia");
            else if (ui->rbSW->isChecked())
                line.CFX = QStringLiteral("grey");
#endif
            line.SelectedVariantList = selectedVariants();
            line.id = unsigned(random.getInt(1000, 9999));
            lines.append(line);
        }
        // Closing hides the dialog, which clears both mode flags. Emitting afterwards means that a
        // receiver may set a new task at once without this close wiping it out.
        close();
        emit ArtikelSelected(lines);
        return;
    }

    if (changeMode) {
        changeMode = false;
        OrderItemModel* model = itemModel.data();
        // Without a model there is nothing to change; the dialog closes and sends no signal.
        if (!model) {
            close();
            return;
        }
        for (int i = 0; i < model->rowCount(); ++i) {
            OrderItem line(preisListe);
            // The stored line is read first and only the properties with a checked box are
            // overwritten, so everything else survives the change.
            line.fromVariant(model->data(model->index(i, 0), OrderItemRole));
            if (ui->groupFormat->isChecked() && !currentArtikel.ArtNr.isEmpty()) {
                line.Artikel = currentArtikel;
                // The old rectangle was cut for the former format. It is emptied, and the new
                // article is already set, before the default crop is computed from the line.
                line.AusschnittRect = QRect();
                line = defaultCropOf(line);
            }
#ifndef KV_PHOTOBOOK
            if (ui->groupMenge->isChecked()) {
                line.Menge = ui->comboMenge->value();
                emit MengeChange(line.Menge);
            }
            if (ui->groupZuschnitt->isChecked()) {
                line.Ausschnitt = ui->rbBeschnitten->isChecked();
                line.Vollbild = ui->rbUnbeschnitten->isChecked();
            }
#endif
            if (ui->groupOptionen->isChecked()) {
                line.DSC = ui->cbDSC->isChecked();
                line.WR = ui->cbWR->isChecked();
                line.SelectedVariantList = selectedVariants();
#ifndef KV_PHOTOBOOK
                if (ui->rbFarbe->isChecked())
                    line.CFX = QStringLiteral("Farbe");
                else if (ui->rbSephia->isChecked())
                    line.CFX = QStringLiteral("sephia");
                else if (ui->rbSW->isChecked())
                    line.CFX = QStringLiteral("grey");
#endif
            }
            if (ui->groupOberflaeche->isChecked())
                line.CurrentOberflaeche = ui->comboOberflaeche->currentText();
            model->setData(model->index(i, 0), line.toVariant(), OrderItemRole);
            // The quantity is also written under its own role, besides being part of the line, so
            // that both give the same value.
            model->setData(model->index(i, 0), line.Menge, MengeRole);
        }
        emit FormatWechselSignal(-1, model);
        close();
    }
}

// Cancelling drops the task without saving the choice as the last article. The rows of the model
// are untouched, since they are written only on confirming.
void ArtikelSelectDialog::on_pushButton_clicked()
{
    addMode = false;
    changeMode = false;
    close();
}
