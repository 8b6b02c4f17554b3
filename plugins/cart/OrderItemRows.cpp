// Rows of print, wall-picture, set and gift orders: one row per article
// group with its options, quantity step prices, the entry's additional
// articles and the total row.
#include "OrderItemWidget.h"
#include "ui_OrderItemWidget.h"

#include "UnitPrice.h"

#include <QDebug>
#include <QLabel>
#include <QPixmap>

namespace {

// Running state of one article row. The label pointers let later lines with the same key rewrite
// the row in place instead of adding another.
struct Group
{
    QString key;
    int menge = 0;
    double surcharge = 0.0; // sum of the add-on prices of the group's options
    float unitAmount = 0.0f; // quantity-step price plus option surcharge
    float total = 0.0f;
    QLabel* mengeLabel = nullptr;
    QLabel* ePreisLabel = nullptr;
    QLabel* gPreisLabel = nullptr;
    // Total label of each option row with the add-on price it multiplies.
    QList<QPair<QLabel*, double>> optionTotals;
};

// The first part brings its own leading words, later ones are joined with a comma: WR, DSC and
// "grey" together give " mit weißen Schmuckrand,DSC Autokorrektur,S/W".
QString articleSuffix(const OrderItem& line)
{
    QString suffix;
    if (line.WR)
        suffix = QStringLiteral(" mit weißen Schmuckrand");
    if (line.DSC)
        suffix += suffix.isEmpty() ? QStringLiteral(" mit DSC Autokorrektur") : QStringLiteral(",DSC Autokorrektur");
    if (line.CFX == QLatin1String("sephia"))
        suffix += suffix.isEmpty() ? QStringLiteral(" Sephia") : QStringLiteral(",Sephia");
    else if (line.CFX == QLatin1String("grey"))
        suffix += suffix.isEmpty() ? QStringLiteral(" S/W") : QStringLiteral(",S/W");
    return suffix;
}

QString stueck(int menge)
{
    return QString::number(menge) + QStringLiteral(" Stück");
}

} // namespace

// Picks the way an entry is shown: unreadable file, photo book, or the grouped rows built here.
// Lines with an equal key are merged and priced by their joint quantity; after them come the
// additional articles, the total and the collage.
void OrderItemWidget::ReadItems(CartOrderStruct entry, bool recompute)
{
    // Must come first: such an entry has no lines and would otherwise pass for an empty order with
    // a total of 0.
    if (entry.unreadable) {
        showUnreadable();
        return;
    }
    // A filled FBMAP is what marks a photo book; print, set and gift entries leave it empty.
    if (!entry.FBMAP.isEmpty()) {
        ReadItemsBook(entry, recompute);
        showAsideNote();
        return;
    }

    showTitle(entry.OrderTitel);
    rowEstimate = 24;
    QList<Group> groups;
    QList<QPair<QString, QString>> collage;

    for (const OrderItem& line : std::as_const(entry.orders)) {
        // Collected per line and before merging, so pictures whose lines share one row still reach
        // the collage.
        collage.append(qMakePair(line.Hash, line.CFX));
        aid = line.AID;
        warengruppe = line.Artikel.Warengruppe;

        QString optionKey;
        if (line.WR)
            optionKey += QStringLiteral("_WR");
        if (line.DSC)
            optionKey += QStringLiteral("_DSC");
        optionKey += line.CFX;
        for (const QVariant& item : line.SelectedVariantList)
            optionKey += QLatin1Char('_') + item.toMap().value(QStringLiteral("TAG")).toString();
        // Everything that makes a separate row goes into the key: article "A1" with DSC, effect
        // "grey", an option tagged "X" and surface "matt" gives "A1_DSCgrey_Xmatt".
        const QString key = line.Artikel.ArtNr + optionKey + line.CurrentOberflaeche;

        collectAdditional(line.Artikel);

        const bool hasSteps = line.Artikel.Staffelpreise.size() > 1;
        const QString stepTip = tr("Mengenstaffel - Preis fuer %1 Stück");
        int index = -1;
        for (int i = 0; i < groups.size(); ++i) {
            if (groups.at(i).key == key) {
                index = i;
                break;
            }
        }

        if (index < 0) {
            Group group;
            group.key = key;
            group.menge = line.Menge;
            // The number of groups so far is the index this group gets when it is appended below;
            // option rows extend it, such as "0_1" for the second option of the first group.
            const QString suffix = QString::number(groups.size());
            const double unit = unitPrice(line.Artikel, line.Menge, netto);
            addRow(suffix,
                   QStringLiteral("- ") + line.Artikel.Bezeichnung + articleSuffix(line) + QLatin1Char(' ')
                       + line.CurrentOberflaeche,
                   stueck(line.Menge), money(unit), money(unit * line.Menge));
            const int n = rowLabels.size();
            // Taken right after addRow, while the row's quantity, unit price and total are still
            // the last three labels; the option rows below append more.
            group.mengeLabel = rowLabels.at(n - 3);
            group.ePreisLabel = rowLabels.at(n - 2);
            group.gPreisLabel = rowLabels.at(n - 1);
            if (hasSteps)
                group.ePreisLabel->setToolTip(stepTip.arg(line.Menge));

            for (int k = 0; k < line.SelectedVariantList.size(); ++k) {
                const QVariantMap item = line.SelectedVariantList.at(k).toMap();
                const QString optionSuffix = suffix + QLatin1Char('_') + QString::number(k);
                QString ePreis;
                QString gPreis;
                double addPrice = 0.0;
                // An option without "ADD" is shown with empty price cells and is not kept in
                // optionTotals, so a later merge leaves those cells empty.
                const bool hasAdd = item.contains(QStringLiteral("ADD"));
                if (hasAdd) {
                    addPrice = price(lookup(item.value(QStringLiteral("ADD")).toString()));
                    ePreis = money(addPrice);
                    gPreis = money(addPrice * line.Menge);
                    group.surcharge += addPrice;
                }
                QLabel* artikelLabel = addRowLabel(ui->verticalArtikelList, QStringLiteral("OptionArtikel_") + optionSuffix,
                                                   QStringLiteral("       ") + item.value(QStringLiteral("BEZEICHNUNG")).toString(),
                                                   false);
                addRowLabel(ui->verticalMengeList, QStringLiteral("OptionMenge_") + optionSuffix, QString(), true, labelWidth);
                addRowLabel(ui->verticalEPreis, QStringLiteral("OptionEPreis_") + optionSuffix, ePreis, true, labelWidth);
                QLabel* total = addRowLabel(ui->verticalGPreis, QStringLiteral("OptionGPreis_") + optionSuffix, gPreis, true,
                                            labelWidth);
                // The four labels just added for this option, one per column, are set in italics
                // to tell them from article rows.
                for (int i = rowLabels.size() - 4; i < rowLabels.size(); ++i) {
                    QFont font = rowLabels.at(i)->font();
                    font.setItalic(true);
                    rowLabels.at(i)->setFont(font);
                }
                if (hasAdd)
                    group.optionTotals.append(qMakePair(total, addPrice));
                // Option rows are built label by label and not through addRow, so their height is
                // added to the estimate here.
                rowEstimate += artikelLabel->sizeHint().height();
            }

            // The group total includes the options although the article row shows only its own
            // price. With a unit price of 0.20, a surcharge of 0.05 and 10 pieces, the rows show
            // 2.00 and 0.50 and the group counts 2.50.
            group.unitAmount = static_cast<float>(unit + group.surcharge);
            group.total = static_cast<float>(static_cast<double>(group.unitAmount) * line.Menge);
            groups.append(group);
        } else {
            // A reference, since the new quantity and totals have to stay in the list for later
            // lines and for the sum.
            Group& group = groups[index];
            group.menge += line.Menge;
            // Priced anew for the joint quantity, which replaces the price of the earlier pieces
            // too. If 30 pieces cost 0.20 each and 60 cost 0.15, two lines of 30 end at 60 x 0.15
            // = 9.00, not 12.00. The surcharge stays as first gathered, because equal keys mean
            // equal option tags.
            const double unit = unitPrice(line.Artikel, group.menge, netto);
            group.unitAmount = static_cast<float>(unit + group.surcharge);
            group.total = group.unitAmount * static_cast<float>(group.menge);
            qDebug() << "OrderItemWidget: merge into" << group.mengeLabel->objectName()
                     << group.ePreisLabel->objectName() << group.gPreisLabel->objectName();
            group.mengeLabel->setText(stueck(group.menge));
            group.ePreisLabel->setText(money(unit));
            if (hasSteps)
                group.ePreisLabel->setToolTip(stepTip.arg(group.menge));
            group.gPreisLabel->setText(money(unit * group.menge));
            // Option rows show their own totals, so they have to follow the new quantity as well.
            for (const auto& option : std::as_const(group.optionTotals))
                option.first->setText(money(option.second * group.menge));
        }
    }

    // Additional articles, each once per entry (unknown numbers were left
    // out when the list was built): shipping-relevant ones ("PACK") go to
    // the shipping list; every other one is charged here once.
    QList<float> extraTotals;
    // The loop walks over this copy because it removes numbers from additionalArtikel on the way.
    const QStringList numbers = additionalArtikel;
    for (const QString& number : numbers) {
        const ArtikelStruct article = lookup(number);
        if (article.Flags.contains(QStringLiteral("PACK"))) {
            // Shipping articles change lists without a row or a charge, so they do not enter the
            // sum below.
            additionalVersandArtikel.append(article.ArtNr);
            additionalArtikel.removeAll(number);
        } else if (!article.ArtNr.isEmpty()) {
            // Charged once whatever the quantities: an article at 3.00 adds 3.00 to an order of 1
            // or of 50 prints.
            const double amount = price(article);
            addRow(QStringLiteral("Zusatz_") + article.ArtNr, QStringLiteral("- ") + article.Bezeichnung,
                   QStringLiteral("    "), money(amount), money(amount));
            extraTotals.append(static_cast<float>(amount));
        }
    }

    // Group totals already hold the option surcharges, so option rows must not be added again.
    float sum = 0.0f;
    for (const Group& group : std::as_const(groups))
        sum += group.total;
    for (float amount : std::as_const(extraTotals))
        sum += amount;
    gesamtpreis = sum;

    addTotalRow();
    showAsideNote();
    growTo(rowEstimate);
    // Drawn after the loop, when the pictures of all lines have been gathered; the composer uses
    // the first four.
    ui->ImageLabel->setPixmap(QPixmap::fromImage(QuadImageComposer(collage)));
}
