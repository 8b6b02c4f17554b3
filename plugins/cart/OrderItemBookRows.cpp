// Rows of a photo-book order: the page lines with their quantities, the set
// price of book and cover, the paper option, the cost of the pages beyond
// those included in the set, and the parents' albums ordered with the book.
#include "OrderItemWidget.h"
#include "ui_OrderItemWidget.h"

#include "ProductTemplates.h"

#include <QDebug>
#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace {

// "INCPAGES" of a product settings map: the pages a set includes, 16 when
// the key is missing or no number.
int includedPages(const QVariantMap& settings)
{
    // ok turns false for a missing key as well as for a text that is no number, so both give 16; a
    // stored 0 is a number and stays 0.
    bool ok = false;
    const int pages = settings.value(QStringLiteral("INCPAGES")).toInt(&ok);
    return ok ? pages : 16;
}

// A missing key, or a value that is no map, turns into an empty map and then an empty string, so
// callers may look up an empty article number.
QString selectedItem(const QVariantMap& fbmap, const QString& key)
{
    return fbmap.value(key).toMap().value(QStringLiteral("ITEM_SELECTED")).toString();
}

} // namespace

// Works in two passes: the order lines become page rows that show quantities only, then the
// settings of the book's article give the prices as set, options, extra pages and albums. Without
// such settings the page rows stand alone and the total stays 0.
void OrderItemWidget::ReadItemsBook(CartOrderStruct entry, bool recompute)
{
    Q_UNUSED(recompute)
    showTitle(entry.OrderTitel);
    rowEstimate = 24;

    // Page lines, grouped by article, frame, correction, options and surface.
    QStringList keys;
    // keys, mengen and mengeLabels run in parallel: one index means the same page row in all
    // three, so they must be appended to together.
    QList<int> mengen;
    QList<QLabel*> mengeLabels;
    for (const OrderItem& line : std::as_const(entry.orders)) {
        // Overwritten by each line, so the entry ends up with the values of its last line.
        aid = line.AID;
        warengruppe = line.Artikel.Warengruppe;
        // Lines share a row only when the whole key is equal. Article "A1" with WR, one option
        // tagged "X" and surface "matt" gives "A1_WR_Xmatt"; without WR it is "A1_Xmatt" and gets
        // its own row.
        QString key = line.Artikel.ArtNr;
        if (line.WR)
            key += QStringLiteral("_WR");
        if (line.DSC)
            key += QStringLiteral("_DSC");
        for (const QVariant& item : line.SelectedVariantList)
            key += QLatin1Char('_') + item.toMap().value(QStringLiteral("TAG")).toString();
        key += line.CurrentOberflaeche;

        // Runs before the grouping, so a line merged into an existing row still hands in its
        // additional articles.
        collectAdditional(line.Artikel);

        const int index = keys.indexOf(key);
        if (index < 0) {
            QString suffix;
            if (line.WR)
                suffix = QStringLiteral(" mit weißen Schmuckrand");
            if (line.DSC)
                suffix += suffix.isEmpty() ? QStringLiteral(" mit DSC Autokorrektur") : QStringLiteral(",DSC Autokorrektur");
            // The price cells stay empty because pages are charged through the set and the
            // extra-pages row below.
            addRow(QString::number(keys.size()),
                   QStringLiteral("- ") + line.Artikel.Bezeichnung + suffix + QLatin1Char(' ') + line.CurrentOberflaeche,
                   QString::number(line.Menge) + QStringLiteral(" Stück"), QString(), QString());
            keys.append(key);
            mengen.append(line.Menge);
            // The last three labels of a new row are quantity, unit price and total, so the
            // quantity is third from the end. Fetch it before another row is added, or the offset
            // points elsewhere.
            mengeLabels.append(rowLabels.at(rowLabels.size() - 3));
        } else {
            // Lines of 2 and 3 pieces with the same key leave one row reading "5 Stück".
            mengen[index] += line.Menge;
            mengeLabels.at(index)->setText(QString::number(mengen.at(index)) + QStringLiteral(" Stück"));
        }
    }
    int pageCount = 0;
    for (int menge : std::as_const(mengen))
        pageCount += menge;

    float total = 0.0f;
    const QString bookNr = entry.FBMAP.value(QStringLiteral("ARTIKELNUMMER")).toString();
    const QVariantMap settings = ProductTemplates::load(bookNr);
    qDebug() << "OrderItemWidget: book settings" << bookNr << settings;
    if (!settings.isEmpty()) {
        const QString prev = ProductTemplates::imagePath(settings.value(QStringLiteral("PREV")).toString());
        if (!prev.isEmpty()) {
            const QImage picture(prev);
            if (!picture.isNull())
                ui->ImageLabel->setPixmap(
                    QPixmap::fromImage(picture.scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }

        // The settings are found through the number in FBMAP, but the book is priced by the
        // article number that the settings themselves name.
        const double bookPrice = price(lookup(settings.value(QStringLiteral("ARTIKELNUMMER")).toString()));
        const double pagePrice = price(lookup(settings.value(QStringLiteral("DEFAULTARTIKEL")).toString()));
        double optionPrice = 0.0;
        QString optionName;
        if (entry.FBMAP.contains(QStringLiteral("SUBOPTION"))) {
            const ArtikelStruct option = lookup(selectedItem(entry.FBMAP, QStringLiteral("SUBOPTION")));
            // An option whose article has no Bezeichnung keeps price 0, so optionAmount stays 0
            // and no option row appears.
            if (!option.Bezeichnung.isEmpty()) {
                optionPrice = price(option);
                optionName = option.Bezeichnung;
            }
        }
        double coverPrice = 0.0;
        QString coverText;
        if (entry.FBMAP.contains(QStringLiteral("MAINOPTION"))) {
            const ArtikelStruct cover = lookup(selectedItem(entry.FBMAP, QStringLiteral("MAINOPTION")));
            coverPrice = price(cover);
            coverText = QStringLiteral("incl. ") + cover.Kurzbezeichnung + QLatin1Char(' ');
        }
        // Book and cover are shown as one amount: a book at 30.00 with a cover at 5.00 gives a set
        // row of 35.00.
        const double setPrice = coverPrice + bookPrice;
        addRow(QStringLiteral("Set"), QStringLiteral("- Setpreis - ") + bookNr + QStringLiteral(" - ") + coverText,
               QStringLiteral("1"), money(setPrice) + QLatin1Char(' '), money(setPrice) + QLatin1Char(' '));
        growTo(rowEstimate);

        const int inc = includedPages(settings);
        double pageAmount = 0.0;
        double optionAmount = 0.0;
        // Each line adds its own article price, and the first inc lines take off the default page
        // price again, so an included default page costs nothing and a dearer one only its
        // difference. With inc 16 and 20 lines at 0.50, the default also being 0.50, 16 cancel out
        // and 4 leave 2.00.
        for (int i = 0; i < entry.orders.size(); ++i) {
            pageAmount += price(entry.orders.at(i).Artikel);
            if (i < inc)
                pageAmount -= pagePrice;
            // The option is charged for included pages too; inc plays no part here.
            optionAmount += optionPrice;
        }
        if (optionAmount > 0) {
            // The unit price is worked back from the amount, so a page count of 0 needs the guard
            // against dividing by zero.
            addRow(QStringLiteral("Optionen"), QStringLiteral("- ") + optionName, QString::number(pageCount),
                   money(pageCount > 0 ? optionAmount / pageCount : 0.0), money(optionAmount));
            growTo(rowEstimate);
        }
        if (pageAmount > 0) {
            addRow(QStringLiteral("Seiten"), QStringLiteral("- zusätzliche Seitenkosten"), QStringLiteral("   "),
                   money(pageAmount), money(pageAmount));
            growTo(rowEstimate);
        }
        total = static_cast<float>(setPrice + optionAmount + pageAmount);

        // Parents' albums, numbered in key order, skipped ones counted too.
        int number = 0;
        for (auto it = entry.EBMap.cbegin(); it != entry.EBMap.cend(); ++it) {
            ++number;
            const ArtikelStruct album = lookup(it.key());
            const int count = it.value().toInt();
            // A value that is no number reads as 0 and is skipped like a stored 0.
            if (count <= 0)
                continue;
            const QVariantMap albumSettings = ProductTemplates::load(it.key());
            if (albumSettings.isEmpty())
                continue;
            const double albumPagePrice = price(lookup(albumSettings.value(QStringLiteral("DEFAULTARTIKEL")).toString()));
            const int albumInc = includedPages(albumSettings);
            // Maps the article number of a book page to the number of the matching album page.
            const QVariantMap pairing = albumSettings.value(QStringLiteral("PAIRING")).toMap();
            double albumPageAmount = 0.0;
            for (int i = 0; i < entry.orders.size(); ++i) {
                // A page without a counterpart in the album adds nothing.
                const QString pageNr = entry.orders.at(i).Artikel.ArtNr;
                if (!pairing.contains(pageNr))
                    continue;
                albumPageAmount += price(lookup(pairing.value(pageNr).toString()));
                // i is the position in the whole order, not among the paired pages: with albumInc
                // 16, the line at index 16 pays in full even if earlier lines had no counterpart.
                if (i < albumInc)
                    albumPageAmount -= albumPagePrice;
            }
            // Price of one copy, multiplied by the copies afterwards. An album at 10.00 with 18
            // paired pages at 0.40, 16 of them included at a default of 0.40, costs 10.80, and two
            // copies cost 21.60.
            const double unit = price(album) + albumPageAmount;
            const double albumTotal = unit * count;
            addRow(QStringLiteral("EB") + QString::number(number), QStringLiteral("- ") + album.Bezeichnung,
                   QString::number(count), money(unit), money(albumTotal));
            growTo(rowEstimate);
            total = static_cast<float>(total + albumTotal);
        }
    }
    // Assigned rather than added, so reading the entry again replaces the old total.
    gesamtpreis = total;

    addTotalRow();
    growTo(rowEstimate);
}
