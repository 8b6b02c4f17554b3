/*
 * Turns a price list of articles into what a tab of article trees shows. groups decides which tabs
 * there are, using offered as the test for each article; newTreePage builds a page with its tree,
 * and fillRow writes an article into a row. fillRow also stores the article in the row, and
 * articleOf reads it back from there, so a row carries its own data. followSelection reports the
 * customer's choice, and clearOtherSelections keeps the highlight to one tree.
 */
#include "ArticleListing.h"

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QLocale>
#include <QPalette>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "Promotion.h"

namespace articlelisting {

bool offered(const ArtikelStruct& article, const QString& warengruppe, const QStringList& filter)
{
    if (article.Warengruppe != warengruppe)
        return false;
    return filter.isEmpty() || filter.contains(article.ArtNr);
}

QList<QPair<QString, QString>> groups(const QList<ArtikelStruct>& articles, const QString& warengruppe,
                                      const QStringList& filter)
{
    // Two passes over the same list: the first takes every group but "0300", the second only
    // "0300". Groups numbered 0200, 0300, 0100 in the list thus come out as 0200, 0100, 0300.
    QList<QPair<QString, QString>> result;
    QStringList names;
    for (int pass = 0; pass < 2; ++pass) {
        for (const ArtikelStruct& article : articles) {
            const bool last = article.WGNummer == QLatin1String("0300");
            if (last != (pass == 1))
                continue;
            if (!offered(article, warengruppe, filter) || names.contains(article.WGName))
                continue;
            names.append(article.WGName);
            result.append(qMakePair(article.WGName, article.WGNummer));
        }
    }
    return result;
}

QString sizeText(const ArtikelStruct& article)
{
    const int smaller = qMin(article.Breite, article.Hoehe);
    const int larger = qMax(article.Breite, article.Hoehe);
    return QStringLiteral("%1 x %2 mm").arg(smaller).arg(larger);
}

void setupTree(QTreeWidget* tree)
{
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows need their own heights because fillRow writes one price line per quantity step, so a
    // row can be several lines tall.
    tree->setUniformRowHeights(false);
    tree->setColumnCount(5);
    tree->setHeaderLabels({QStringLiteral("ArtNr"), QStringLiteral("Name"), QStringLiteral("Größe"),
                           QStringLiteral("Oberflächen"), QStringLiteral("Preis")});
    tree->header()->setDefaultAlignment(Qt::AlignCenter);
    tree->setColumnWidth(0, 80);
    tree->setColumnWidth(1, 250);
    tree->setColumnWidth(2, 150);
    tree->setColumnWidth(3, 150);
    tree->setRootIsDecorated(false);
    tree->setAlternatingRowColors(true);
}

QTreeWidget* newTreePage(QWidget* owner)
{
    auto* page = new QWidget(owner);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tree = new QTreeWidget(page);
    setupTree(tree);
    layout->addWidget(tree);
    return tree;
}

void followSelection(QTreeWidget* tree, QObject* context, const bool* building,
                     const std::function<void(QTreeWidget*, QTreeWidgetItem*)>& choose)
{
    // building is read through the pointer at each signal, so the flag must live as long as the
    // connection, which ends with tree or context.
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, context, [tree, building, choose]() {
        if (*building)
            return;
        // Clearing a selection raises this signal too, while the current item may remain. Without
        // the isSelected test, a tree emptied by clearOtherSelections would report its old row as
        // a new choice.
        QTreeWidgetItem* row = tree->currentItem();
        if (row && row->isSelected())
            choose(tree, row);
    });
}

void clearOtherSelections(const QList<QTreeWidget*>& trees, const QTreeWidget* keep)
{
    for (QTreeWidget* tree : trees) {
        if (tree != keep)
            tree->clearSelection();
    }
}

void fillRow(QTreeWidgetItem* row, const ArtikelStruct& article, bool netto)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QColor textColour = QApplication::palette().color(QPalette::Text);

    row->setText(0, article.ArtNr);
    row->setTextAlignment(0, Qt::AlignHCenter);
    row->setText(1, article.Bezeichnung);
    row->setTextAlignment(1, Qt::AlignLeft);
    row->setText(2, sizeText(article));
    row->setTextAlignment(2, Qt::AlignHCenter);
    row->setText(3, article.Oberflaechen.join(QStringLiteral(",")));
    row->setTextAlignment(3, Qt::AlignHCenter);

    // A running promotion comes before quantity steps: such an article shows the promotion price
    // alone.
    if (promotionRunning(article)) {
        const double price = netto ? article.AktionPreisNetto : article.AktionPreis;
        row->setText(4, german.toString(price, 'f', 2) + QStringLiteral(" € (Aktion)"));
        row->setForeground(4, QBrush(Qt::red));
        row->setTextAlignment(4, Qt::AlignHCenter);
    } else if (article.Staffelpreise.size() < 2) {
        const double price = netto ? article.PreisNetto : article.Preis;
        row->setText(4, german.toString(price, 'f', 2) + QStringLiteral(" €"));
        // Set explicitly so that a row filled earlier with a red promotion price loses that colour
        // when it is filled again.
        row->setForeground(4, QBrush(textColour));
        row->setTextAlignment(4, Qt::AlignHCenter);
    } else {
        QStringList lines;
        // Steps from 1 at 0.20 and from 50 at 0.15 give "ab 1 Stk.: 0,20 €" and, below it, "ab 50
        // Stk.: 0,15 €".
        for (const Staffelpreis& step : article.Staffelpreise) {
            lines.append(QStringLiteral("ab %1 Stk.: %2 €")
                             .arg(step.ab)
                             .arg(german.toString(netto ? step.preisNetto : step.preis, 'f', 2)));
        }
        row->setText(4, lines.join(QStringLiteral("\n")));
        row->setForeground(4, QBrush(textColour));
        row->setTextAlignment(4, Qt::AlignLeft | Qt::AlignVCenter);
    }
    row->setData(0, Qt::UserRole, QVariant::fromValue(article));
}

ArtikelStruct articleOf(const QTreeWidgetItem* row)
{
    // No row gives a default-constructed article, so callers need no null check of their own.
    if (!row)
        return ArtikelStruct();
    return row->data(0, Qt::UserRole).value<ArtikelStruct>();
}

QStringList splitFilter(const QString& text)
{
    // Parts are not trimmed: "10, 20" gives "10" and " 20", and offered compares them exactly.
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace articlelisting
