// Page rules and texts of the photo book: page limits and price bases from
// the product definition, page counts, warnings and prices of a page
// table, and the progress strip.
#include "BuchWidget.h"
#include "ui_BuchWidget.h"

#include "ArtikelSelectDialog.h"
#include "ContentPaths.h"
#include "FormatSelectDialog.h"
#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "PagePrices.h"
#include "PageSupport.h"
#include "RichTextTabWidget.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace {

// A key counts as present when it holds a value; a JSON null of a product
// template does not.
bool present(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return false;
    const QVariant& value = it.value();
    // An empty string, 0 or false is a value and counts as present.
    return value.isValid() && !value.isNull() && value.typeId() != QMetaType::Nullptr;
}

int numberOr(const QVariantMap& map, const QString& key, int fallback)
{
    // The fallback stands in for a missing or null entry only. Text that is no number gives 0
    // through toInt, not the fallback.
    return present(map, key) ? map.value(key).toInt() : fallback;
}

} // namespace

double BuchWidget::priceOf(const ArtikelStruct& article) const
{
    // The same flag picks the wording in vatText, so amount and tax note agree as long as both are
    // used together.
    return netto ? article.PreisNetto : article.Preis;
}

QString BuchWidget::vatText() const
{
    return netto ? QStringLiteral("exkl. MwSt.") : QStringLiteral("inkl. MwSt.");
}

QPixmap BuchWidget::fittedPicture(const QString& file, const QLabel* label) const
{
    // Each failure, be it an empty name, a missing file or one that cannot be read as a picture,
    // ends in a null pixmap, which callers test before they set it.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QPixmap();
    QPixmap picture;
    if (!picture.load(file))
        return QPixmap();
    // The margin counts on both sides: a label of 200 x 100 with margin 5 leaves 190 x 90, and a
    // square picture becomes 90 x 90. The lower bound of 1 keeps the size positive for a label
    // smaller than its margins.
    const int w = qMax(1, label->width() - 2 * label->margin());
    const int h = qMax(1, label->height() - 2 * label->margin());
    return picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void BuchWidget::LoadArtikelinfo(QVariantMap ArtikelMap)
{
    if (!formBuilt)
        return;
    // Comes first, since everything below, readBookPrices included, reads the member and not the
    // argument.
    takeArtikelMap(ArtikelMap);
    // From here on refreshPrices may rewrite the captions of the book.
    bookLoaded = true;

    incPages = numberOr(artikelMap, QStringLiteral("INCPAGES"), 16);

    // These limits hold while no sub option is chosen.
    minPages = 12;
    maxPages = 20;
    if (present(artikelMap, QStringLiteral("SUBOPTION"))) {
        const QVariantMap sub = artikelMap.value(QStringLiteral("SUBOPTION")).toMap();
        if (present(sub, QStringLiteral("ITEM_SELECTED"))) {
            const QString selected = sub.value(QStringLiteral("ITEM_SELECTED")).toString();
            // The limits belong to the chosen sub option, whose value is the first part of the
            // key: a selection "A1" is looked up as "A1_MINPAGES" and "A1_MAXPAGES". Each falls
            // back on its own if it is missing.
            minPages = numberOr(artikelMap, selected + QStringLiteral("_MINPAGES"), 12);
            maxPages = numberOr(artikelMap, selected + QStringLiteral("_MAXPAGES"), 20);
        }
    }

    const bool hasMain = present(artikelMap, QStringLiteral("MAINOPTION"));
    const QVariantMap mainOption = artikelMap.value(QStringLiteral("MAINOPTION")).toMap();

    // Texts for a book without pages. If a page table exists, GenerateTapText replaces them
    // further down with texts that also name the remaining pages.
    ui->lbDefSeiten->setText(QStringLiteral("im Setpreis enthaltene Seitenanzahl : ") + QString::number(incPages)
                             + QStringLiteral(" Seiten"));
    ui->lbMaxSeiten->setText(QStringLiteral("maximal mögliche Seitenanzahl : ") + QString::number(maxPages)
                             + QStringLiteral(" Seiten"));
    ui->lbMinSeiten->setText(QStringLiteral("mindestens benötigte Seitenanzahl : ") + QString::number(minPages)
                             + QStringLiteral(" Seiten"));
    ui->lbMaxSeitenWarning->hide();
    ui->lbMinSeitenWarning->show();

    ui->gbFrontbild->setTitle(QStringLiteral("Frontbild"));
    // clear(): an empty text alone would keep a picture shown before.
    ui->lbFrontbild->clear();
    ui->lbFrontbildName->clear();
    if (hasMain) {
        if (present(mainOption, QStringLiteral("FB_FILENAME"))) {
            // Only a plain file name inside "Images" is shown.
            const QString file = ContentPaths::resolveInside(
                intake.imagesDir().absolutePath(), mainOption.value(QStringLiteral("FB_FILENAME")).toString());
            const QPixmap cover = fittedPicture(file, ui->lbFrontbild);
            if (!cover.isNull())
                ui->lbFrontbild->setPixmap(cover);
        }
        if (present(mainOption, QStringLiteral("FB_ORIGINAL")))
            ui->lbFrontbildName->setText(mainOption.value(QStringLiteral("FB_ORIGINAL")).toString());
        if (present(mainOption, QStringLiteral("ITEM_SELECTED")) && present(mainOption, QStringLiteral("ITEMS"))) {
            const QString selected = mainOption.value(QStringLiteral("ITEM_SELECTED")).toString();
            const QVariantMap items = mainOption.value(QStringLiteral("ITEMS")).toMap();
            // The keys of ITEMS are looked up with the price plugin and the article number found
            // is compared with the selection; the value of the matching entry is the caption.
            // Without a price plugin the plain title stays.
            for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
                if (!preisInterface)
                    break;
                if (preisInterface->GetArtikel(it.key()).ArtNr == selected)
                    ui->gbFrontbild->setTitle(QStringLiteral("Frontbild - ") + it.value().toString());
            }
        }
    }

    ui->lbAlbum->setText(present(artikelMap, QStringLiteral("ARTIKELNUMMER"))
                             ? artikelMap.value(QStringLiteral("ARTIKELNUMMER")).toString()
                             : QString());

    if (present(artikelMap, QStringLiteral("PREV"))) {
        const QString file = ContentPaths::resolveInside(productImagesDir.absolutePath(),
                                                         artikelMap.value(QStringLiteral("PREV")).toString());
        const QPixmap preview = fittedPicture(file, ui->lbAlbumbild);
        if (!preview.isNull())
            ui->lbAlbumbild->setPixmap(preview);
    } else {
        ui->lbAlbumbild->clear();
    }

    // The order matters: this sets the set price and the prices per page and writes a total
    // without pages. GenerateTapText then calculates with these values and writes the total with
    // pages.
    readBookPrices();
    for (QTableView* view : pageTables())
        GenerateTapText(qobject_cast<OrderItemModel*>(view->model()));

    // A book below its minimum must not reach the cart.
    applyPageRule();
}

void BuchWidget::readBookPrices()
{
    // Reset first, so that a book without a sub option does not keep the option price of the one
    // before.
    optionPagePrice = 0;
    ArtikelStruct book;
    ArtikelStruct defaultPage;
    if (preisInterface) {
        book = preisInterface->GetArtikel(artikelMap.value(QStringLiteral("ARTIKELNUMMER")).toString());
        defaultPage = preisInterface->GetArtikel(artikelMap.value(QStringLiteral("DEFAULTARTIKEL")).toString());
    }

    if (present(artikelMap, QStringLiteral("SUBOPTION"))) {
        const QVariantMap sub = artikelMap.value(QStringLiteral("SUBOPTION")).toMap();
        if (present(sub, QStringLiteral("ITEM_SELECTED")) && preisInterface) {
            const ArtikelStruct option = preisInterface->GetArtikel(sub.value(QStringLiteral("ITEM_SELECTED")).toString());
            // An article without a Bezeichnung is not charged; the option price stays 0.
            if (!option.Bezeichnung.isEmpty())
                optionPagePrice = priceOf(option);
        }
    }

    double mainPrice = 0;
    QString infix;
    const QVariantMap mainOption = artikelMap.value(QStringLiteral("MAINOPTION")).toMap();
    // The cover adds its price to the set price and its name to the label. Without a selected
    // cover both additions stay empty and the set price is that of the book alone.
    if (present(artikelMap, QStringLiteral("MAINOPTION")) && present(mainOption, QStringLiteral("ITEM_SELECTED"))) {
        ArtikelStruct main;
        if (preisInterface)
            main = preisInterface->GetArtikel(mainOption.value(QStringLiteral("ITEM_SELECTED")).toString());
        mainPrice = priceOf(main);
        infix = QStringLiteral("incl. ") + main.Bezeichnung + QStringLiteral(" ");
    }

    // A book at 29.90 with a cover at 5.00 gives a set price of 34.90. Both amounts are net or
    // gross by the same flag.
    setPrice = mainPrice + priceOf(book);
    defaultPagePrice = priceOf(defaultPage);
    const QString vat = vatText();
    ui->lbSetpreis->setText(QStringLiteral("Setpreis ") + infix + QStringLiteral(": ")
                            + locale.toString(setPrice, 'f', 2) + QStringLiteral(" € ( ") + vat
                            + QStringLiteral(" )"));
    // No page is counted here, so there is no surcharge and the total equals the set price. With
    // page tables present GenerateTapText has to follow, or the total would lack their surcharge.
    ui->lbOptionen->hide();
    ui->lbGesamtpreis->setText(QStringLiteral("Gesamtpreis : ") + locale.toString(setPrice, 'f', 2)
                               + QStringLiteral(" € ( ") + vat + QStringLiteral(" )"));
}

void BuchWidget::refreshPrices()
{
    if (!formBuilt || !preisInterface)
        return;
    const QList<ArtikelStruct> articles = articleList();
    // The captions only once a book's prices are known.
    std::function<void(OrderItemModel*)> caption;
    // Without a book the function object stays empty and is passed on like that. With one, the
    // base prices are read before the captions are made, because GenerateTapText takes them from
    // the members.
    if (bookLoaded) {
        readBookPrices();
        caption = [this](OrderItemModel* model) { GenerateTapText(model); };
    }
    pagesupport::showPricesOfNow(pageTables(), caption, artikelSelectDialog, formatSelectDialog, promotions,
                                 articles);
}

void BuchWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page may have been away across a change of prices.
    refreshPrices();
}

void BuchWidget::GenerateTapText(OrderItemModel* model)
{
    // Adds up the rows of one table and writes counts, warnings, surcharge and total from the
    // sums. It relies on the page limits of LoadArtikelinfo and the prices of readBookPrices, and
    // leaves the cart button to applyPageRule.
    if (!model || !formBuilt)
        return;
    int pages = 0;
    double surcharge = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        // The quantity comes from its own role in column 0, not from the stored line. It counts
        // towards the pages, while the prices below are added once per row.
        const int quantity = model->data(model->index(r, 0), MengeRole).toInt();
        const OrderItem line = lineAt(model, r);
        pages += quantity;
        surcharge += priceOf(line.Artikel);
        // A row within the included pages costs only its difference to the default page. With 16
        // included pages, a default price of 0.50 and 18 single pages at 0.50, the first 16 rows
        // add 0 and the last two 0.50 each: a surcharge of 1.00.
        if (pages <= incPages)
            surcharge -= defaultPagePrice;
        // The option is charged for the included pages too: at 0.10 the 18 rows above add another
        // 1.80.
        surcharge += optionPagePrice;
    }
    // Kept for applyPageRule, which compares it with the minimum.
    pageCount = pages;

    ui->lbMaxSeitenWarning->hide();
    ui->lbMinSeitenWarning->show();
    // The minimum warning goes as soon as the minimum is reached: 12 of 12 pages leave 0, which is
    // below 1.
    if (minPages - pages < 1)
        ui->lbMinSeitenWarning->hide();
    // Shown already when the last possible page is used, at 20 of 20, not only beyond it.
    if (maxPages - pages <= 0)
        ui->lbMaxSeitenWarning->show();

    // Stops at 0, so a book of 18 pages with 16 included shows 0 remaining and not -2.
    const auto remaining = [](int n) { return QString::number(qMax(0, n)); };
    ui->lbDefSeiten->setText(QStringLiteral("im Setpreis enthaltene Seitenanzahl : ") + QString::number(incPages)
                             + QStringLiteral(" Seiten ( ") + remaining(incPages - pages)
                             + QStringLiteral(" verbleibend )"));
    ui->lbMaxSeiten->setText(QStringLiteral("maximal mögliche Seitenanzahl : ") + QString::number(maxPages)
                             + QStringLiteral(" Seiten ( ") + remaining(maxPages - pages)
                             + QStringLiteral(" verbleibend )"));
    ui->lbMinSeiten->setText(QStringLiteral("mindestens benötigte Seitenanzahl : ") + QString::number(minPages)
                             + QStringLiteral(" Seiten ( ") + remaining(minPages - pages)
                             + QStringLiteral(" benötigt )"));

    const QString vat = vatText();
    if (surcharge > 0) {
        ui->lbOptionen->show();
        ui->lbOptionen->setText(QStringLiteral("Aufpreis durch zusätzliche Seiten oder Optionen : ")
                                + locale.toString(surcharge, 'f', 2) + QStringLiteral(" €  ( ") + vat
                                + QStringLiteral(" )"));
    } else {
        ui->lbOptionen->hide();
    }
    // The sum is added whatever its sign: pages cheaper than the default page hide the surcharge
    // line above but still lower the total.
    ui->lbGesamtpreis->setText(QStringLiteral("Gesamtpreis ( ") + QString::number(pages)
                               + QStringLiteral(" Seiten ) : ") + locale.toString(surcharge + setPrice, 'f', 2)
                               + QStringLiteral(" € ( ") + vat + QStringLiteral(" )"));
}

void BuchWidget::progressBarUpdate(int minimum, int value, int maximum)
{
    // Busy means strictly between the ends: 3 of 10 is busy, 0 of 10 and 10 of 10 are not. The
    // same flag shows the bar, picks the page of the strip and locks the tabs' delete buttons
    // while pictures are still coming in.
    const bool busy = value > minimum && value < maximum;
    ui->progressBar->setVisible(busy);
    ui->stackedWidget->setCurrentIndex(busy ? 0 : 1);
    ui->tabWidget->DelButtonEnable(!busy);
    // The range is set before the value, because QProgressBar ignores a value outside its current
    // range.
    ui->progressBar->setMinimum(minimum);
    ui->progressBar->setMaximum(maximum);
    ui->progressBar->setValue(value);
    // With no picture done the cart button and the style sheet stay as they are.
    if (value >= 1) {
        applyPageRule();
        // Set again only where it is not the page's: the pages added take
        // the style sheet as they are polished (see OrderWidget).
        if (!busy && ui->tabWidget->styleSheet() != styleSheetText)
            ui->tabWidget->setStyleSheet(styleSheetText);
    }
}

void BuchWidget::progressLabelUpdate()
{
    // The bar is known only as the sender of the signal. A direct call, or a sender of another
    // type, gives null and changes nothing.
    if (auto* bar = qobject_cast<QProgressBar*>(sender()))
        pagesupport::updateProgressLabel(bar);
}
