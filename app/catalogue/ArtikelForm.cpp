/*
 * Builds a clickable tile from an article record and the JSON template stored under its number.
 * The constructor finds the product folders, sets up labels and shadow, then calls SetArtikel,
 * which fills in the texts and loads the template into artikelMap. A failed check ends in
 * reject(), which clears `usable`; later updates, selection and mouse handling test that flag
 * first. A mouse press hands artikelMap on through SendDetailMap.
 */
#include "ArtikelForm.h"
#include "SettingsAccess.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QStandardPaths>

#include "CatalogueFormat.h"
#include "ContentPaths.h"
#include "CustomShadowEffect.h"
#include "Promotion.h"
#include "ui_ArtikelForm.h"

namespace {

const QColor kNormalColor(0, 0, 0, 50);
const QColor kHighlightColor(0, 173, 239);

} // namespace

ArtikelForm::ArtikelForm(QWidget* parent, const ArtikelStruct& artikel, QString subGroup_, QVariantMap fbMap_)
    : QWidget(parent)
    , ui(new Ui_ArtikelForm)
    , subGroup(std::move(subGroup_))
    , fbMap(std::move(fbMap_))
{
    shadow = new CustomShadowEffect(this);

    const QDir appData(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QString settingsPath = appData.filePath(QStringLiteral("Products/Settings"));
    const QString imgPath = appData.filePath(QStringLiteral("Products/img"));
    if (!appData.exists() || !QFileInfo(appData.filePath(QStringLiteral("Products"))).isDir()
        || !QFileInfo(settingsPath).isDir() || !QFileInfo(imgPath).isDir()) {
        // Leaves before setupUi, so the label pointers in ui are not set; usable stays false and
        // keeps later calls away from them.
        reject();
        return;
    }
    settingsDir = QDir(settingsPath);
    imgDir = QDir(imgPath);

    ui->setupUi(this);
    QFile css(QStringLiteral(":/qss/main.css"));
    if (css.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromLatin1(css.readAll()));

    setLook(Look::Normal);
    setGraphicsEffect(shadow);
    // Must come before SetArtikel, which returns at once while usable is false.
    usable = true;
    SetArtikel(artikel);
}

ArtikelForm::~ArtikelForm()
{
    delete ui;
}

// Deletion waits for the event loop, so the creator still holds a valid object after construction
// and can ask isUsable().
void ArtikelForm::reject()
{
    usable = false;
    deleteLater();
}

void ArtikelForm::SetArtikel(const ArtikelStruct& artikel)
{
    if (!usable)
        return;
    QPalette black = ui->bezLabel->palette();
    black.setColor(QPalette::All, QPalette::WindowText, Qt::black);
    ui->bezLabel->setPalette(black);
    ui->bezLabel->setText(artikel.Kurzbezeichnung);

    artNr = artikel.ArtNr;
    showPrice(artikel);

    // Template files are named by the article number: only plain names.
    if (!ContentPaths::isSafeName(artikel.ArtNr)) {
        reject();
        return;
    }
    QFile file(settingsDir.filePath(artikel.ArtNr + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        reject();
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        reject();
        return;
    }
    artikelMap = doc.object().toVariantMap();
    // Inserted after the template is loaded, so these two values replace JSON entries of the same
    // name.
    artikelMap.insert(QStringLiteral("Typ"), artikel.Warengruppe);
    artikelMap.insert(QStringLiteral("FBMap"), fbMap);

    // A missing or non-numeric VERSION reads as 0 and passes, as does 1; 2 is rejected.
    if (artikelMap.value(QStringLiteral("VERSION")).toInt() >= 2) {
        reject();
        return;
    }
    // The contains() test matters when subGroup is empty: a missing key would also read as an
    // empty string and match.
    if (!artikelMap.contains(QStringLiteral("SUBGROUP"))
        || artikelMap.value(QStringLiteral("SUBGROUP")).toString() != subGroup) {
        reject();
        return;
    }

    const QString prev = ContentPaths::resolveInside(imgDir.absolutePath(),
                                                     artikelMap.value(QStringLiteral("PREV")).toString());
    // The preview is optional: without a loadable picture the tile stays usable and imgLabel keeps
    // what it had.
    if (!prev.isEmpty() && QFileInfo::exists(prev)) {
        const QPixmap pixmap(prev);
        if (!pixmap.isNull())
            ui->imgLabel->setPixmap(pixmap);
    }
}

void ArtikelForm::showPrice(const ArtikelStruct& artikel)
{
    if (!usable)
        return;
    const bool netto = kvsettings::Settings().value(QStringLiteral("Userdata/netto"), false).toBool();
    const QString amount = CatalogueFormat::amount(netto ? artikel.PreisNetto : artikel.Preis);
    const bool aktion = promotionRunning(artikel);
    const QColor textColor = aktion ? QColor(Qt::red) : QColor(Qt::black);
    QPalette pal = ui->preisLabel->palette();
    pal.setColor(QPalette::All, QPalette::WindowText, textColor);
    ui->preisLabel->setPalette(pal);
    // Style sheet rules win over the palette, so the colour is set here too; red becomes
    // "#ff0000".
    ui->preisLabel->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(textColor.name()));
    ui->preisLabel->setText(amount + (aktion ? tr(" € ( Aktion )") : QStringLiteral(" €")));
}

// Each case sets all three shadow values, so a look does not depend on the one before. Blur plus
// distance is the room the shadow takes around the tile: 14 normal, 19 hovered, 16 selected.
void ArtikelForm::setLook(Look look)
{
    switch (look) {
    case Look::Normal:
        shadow->setBlurRadius(10);
        shadow->setDistance(4);
        shadow->setColor(kNormalColor);
        break;
    case Look::Hovered: {
        QColor c = kHighlightColor;
        c.setAlpha(80);
        shadow->setBlurRadius(15);
        shadow->setDistance(4);
        shadow->setColor(c);
        break;
    }
    case Look::Selected: {
        QColor c = kHighlightColor;
        c.setAlpha(100);
        shadow->setBlurRadius(10);
        shadow->setDistance(6);
        shadow->setColor(c);
        break;
    }
    }
}

void ArtikelForm::setSelectionExternTrue()
{
    if (!usable)
        return;
    selected = true;
    setLook(Look::Selected);
    emit SendDetailMap(artikelMap, subGroup);
}

// While selected, the tile ignores Enter and Leave, so hovering does not wipe out the selected
// look.
bool ArtikelForm::event(QEvent* e)
{
    if (usable) {
        if (!selected && e->type() == QEvent::Enter)
            setLook(Look::Hovered);
        else if (!selected && e->type() == QEvent::Leave)
            setLook(Look::Normal);

        if (e->type() == QEvent::MouseButtonPress) {
            // The search covers the parent's whole subtree, normally including this tile; the
            // contains() test serves a tile without a parent. This tile is selected only after the
            // loop, which deselects it too.
            QList<ArtikelForm*> tiles;
            if (QWidget* p = parentWidget())
                tiles = p->findChildren<ArtikelForm*>();
            if (!tiles.contains(this))
                tiles << this;
            for (ArtikelForm* tile : qAsConst(tiles)) {
                tile->selected = false;
                if (tile->usable)
                    tile->setLook(Look::Normal);
            }
            selected = true;
            setLook(Look::Selected);
            emit SendDetailMap(artikelMap, subGroup);
        }
    }
    return QWidget::event(e);
}
